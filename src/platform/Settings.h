#pragma once

#include "platform/Json.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

class FileWatcher;

// One settings domain: a JSON object in $XDG_CONFIG_HOME/ovra/<domain>.json, shared between processes.
// Values are JSON; data is stored as {"$data": base64} and dates as {"$date": milliseconds since 1970}.
// Every write re-reads the file under an exclusive lock and changes only its own key, so two processes
// writing different keys lose nothing. Reads see another process's writes (the file is re-read when it
// changed on disk). A file that can't be read as a JSON object is moved aside before the next write.
class Settings {
public:
    using Json = json::Value;
    using Observer = std::function<void(const std::string& key)>;

    static constexpr const char* applicationDomain = "com.quillmore.ovra";

    // The process's standard domain: the application's, or a tool run's private copy once redirected.
    static Settings& standard();
    static void redirectStandard(std::shared_ptr<Settings> store);
    // One shared store per domain name in this process.
    static std::shared_ptr<Settings> domain(const std::string& name);
    static std::string pathOf(const std::string& name);

    explicit Settings(std::string name);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }

    // The stored value, else the registered default.
    std::optional<Json> value(std::string_view key) const;
    bool contains(std::string_view key) const;
    std::string string(std::string_view key, std::string fallback = {}) const;
    double number(std::string_view key, double fallback = 0) const;
    bool boolean(std::string_view key, bool fallback = false) const;
    std::optional<std::string> data(std::string_view key) const;
    std::optional<SystemTime> date(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;
    // A number that changes whenever a value may have changed (here or, once read, in another
    // process), so that callers can keep what they decoded until it moves.
    unsigned long long revision() const;

    void set(std::string_view key, Json value);
    void setData(std::string_view key, std::string_view bytes);
    void setDate(std::string_view key, SystemTime time);
    void remove(std::string_view key);
    // Read-modify-write of one key under the file lock: the function gets the stored value (none when
    // absent) and returns the new one (none removes the key).
    void update(std::string_view key, const std::function<std::optional<Json>(std::optional<Json>)>& change);

    void registerDefaults(const Json& defaults);

    // The stored values only (no defaults), and replacing or deleting the whole domain.
    Json persistentDomain() const;
    void setPersistentDomain(const Json& values);
    void removePersistentDomain();

    // Calls the observer after a key changes, by this process or (once noticed) another. An empty key
    // observes every key. The observer stays until the subscription goes.
    Subscription observe(std::string key, Observer observer);

    // Re-reads the file if another process changed it, telling observers of the keys that changed.
    void reloadIfChanged();
    // Watches the file on the main loop so observers hear of other processes' changes promptly.
    void watchForChanges();

    static Json encodeData(std::string_view bytes);
    static Json encodeDate(SystemTime time);
    // The bytes or time of an encoded value; none for anything else (another shape, bad base64, a
    // time the clock can't hold).
    static std::optional<std::string> decodeData(const Json& value);
    static std::optional<SystemTime> decodeDate(const Json& value);

private:
    struct Stamp {
        long long mtime = 0;
        long long size = -1;
        unsigned long long inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stampOnDisk() const;
    // Loads the file into values_ when it changed, keeping the keys whose values changed until an
    // observer notification takes them (a read may load another process's change before the watcher
    // tells of it).
    void refreshLocked() const;
    std::vector<std::string> takeUnheardLocked() const;
    // The stored object (empty when there is no file); nothing when the file can't be read or isn't
    // a JSON object.
    [[nodiscard]] std::optional<Json> readFileLocked() const;
    void writeLocked(const Json& values);
    void mutate(const std::function<void(Json&)>& change, std::vector<std::string>& changedKeys);
    void notify(const std::vector<std::string>& keys);

    std::string name_;
    std::string path_;
    mutable std::recursive_mutex mutex_;
    // The stored values and the registered defaults, kept out of line so that includers don't need
    // the JSON library.
    struct Values;
    std::unique_ptr<Values> data_;
    mutable Stamp stamp_;
    mutable unsigned long long revision_ = 0;
    mutable std::vector<std::string> unheard_;
    Signal<const std::string&> changed_;
    std::unique_ptr<FileWatcher> watcher_;
};

} // namespace ovra
