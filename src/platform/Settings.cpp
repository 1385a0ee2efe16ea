/*
 * Keeps named sets of JSON values in files that several processes may change. A read first
 * compares the file's stamp and reloads when it differs; a write takes the lock file, reads the
 * file afresh, applies the change and saves the whole object. Keys found changed by a read wait in
 * unheard_ until a write, a removal or reloadIfChanged() passes them to the observers, after the
 * mutex is released. Defaults lie beneath the stored values and stay in memory.
 */
#include "platform/Settings.h"

#include "platform/Base64.h"
#include "platform/FileWatcher.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <set>
#include <utility>

namespace ovra {

namespace {

std::mutex registryMutex;
// Holds weak pointers, so the registry itself keeps no domain alive.
std::map<std::string, std::weak_ptr<Settings>>& registry()
{
    static std::map<std::string, std::weak_ptr<Settings>> r;
    return r;
}
std::shared_ptr<Settings>& redirected()
{
    static std::shared_ptr<Settings> s;
    return s;
}

const Log& log()
{
    static Log l("settings");
    return l;
}

} // namespace

Settings& Settings::standard()
{
    {
        // Released before domain() is called below, which locks the same non-recursive mutex.
        std::lock_guard lock(registryMutex);
        if (redirected())
            return *redirected();
    }
    static std::shared_ptr<Settings> app = domain(applicationDomain);
    return *app;
}

// A null store brings the application's own domain back.
void Settings::redirectStandard(std::shared_ptr<Settings> store)
{
    std::lock_guard lock(registryMutex);
    redirected() = std::move(store);
}

// Users of one name share one object, and with it its observers and loaded values; an expired
// entry is replaced by a new store.
std::shared_ptr<Settings> Settings::domain(const std::string& name)
{
    std::lock_guard lock(registryMutex);
    auto& weak = registry()[name];
    if (auto existing = weak.lock())
        return existing;
    auto store = std::make_shared<Settings>(name);
    weak = store;
    return store;
}

std::string Settings::pathOf(const std::string& name) { return folders::config() + "/" + name + ".json"; }

struct Settings::Values {
    Json values = Json::object();
    Json defaults = Json::object();
};

Settings::Settings(std::string name)
    : name_(std::move(name)), path_(pathOf(name_)), data_(std::make_unique<Values>())
{
    // A writer killed mid-save leaves its temporary copy; otherwise it stays until the next save.
    files::removeStaleTemporaries(files::parent(path_));
}

Settings::~Settings() = default;

// A missing file gives the empty stamp. The inode can tell a replaced file from the old one even
// when time and size agree.
Settings::Stamp Settings::stampOnDisk() const
{
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0)
        return {};
    return {st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, (long long)st.st_size, st.st_ino};
}

// Nothing means unreadable or not a JSON object; a missing or empty file is an empty object.
// mutate() relies on the difference to set a damaged file aside before it writes.
std::optional<Settings::Json> Settings::readFileLocked() const
{
    std::optional<std::string> text;
    try {
        text = files::read(path_);
    } catch (const std::exception& e) {
        log().error("Couldn't read the settings {}: {}", name_, e.what());
        return std::nullopt;
    }
    if (!text || text->empty())
        return Json::object();
    Json parsed = Json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        log().error("The settings file {} isn't a JSON object; its values are ignored.", path_);
        return std::nullopt;
    }
    return parsed;
}

void Settings::refreshLocked() const
{
    // Taken before reading: if the file changes during the read, the next stamp differs and it is
    // loaded again.
    Stamp now = stampOnDisk();
    if (now == stamp_)
        return;
    Json fresh = readFileLocked().value_or(Json::object());
    stamp_ = now;
    // Going from {a:1, b:2} to {b:3, c:4}, this queues b and c, and the next loop a. An unreadable
    // file counts as empty, so every key held is queued.
    for (auto& [key, v] : fresh.items())
        if (!data_->values.contains(key) || data_->values[key] != v)
            unheard_.push_back(key);
    for (auto& [key, v] : data_->values.items())
        if (!fresh.contains(key))
            unheard_.push_back(key);
    data_->values = std::move(fresh);
    ++revision_;
}

std::vector<std::string> Settings::takeUnheardLocked() const { return std::exchange(unheard_, {}); }

unsigned long long Settings::revision() const
{
    std::lock_guard lock(mutex_);
    refreshLocked();
    return revision_;
}

std::optional<Settings::Json> Settings::value(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    refreshLocked();
    std::string k(key);
    if (auto it = data_->values.find(k); it != data_->values.end())
        return *it;
    if (auto it = data_->defaults.find(k); it != data_->defaults.end())
        return *it;
    return std::nullopt;
}

// A stored value of another type gives the fallback, not the registered default, which it hides.
// number() and boolean() do the same.
std::string Settings::string(std::string_view key, std::string fallback) const
{
    auto v = value(key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

double Settings::number(std::string_view key, double fallback) const
{
    auto v = value(key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

bool Settings::contains(std::string_view key) const
{
    return value(key).has_value();
}

bool Settings::boolean(std::string_view key, bool fallback) const
{
    auto v = value(key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::optional<std::string> Settings::data(std::string_view key) const
{
    auto v = value(key);
    return v ? decodeData(*v) : std::nullopt;
}

std::optional<SystemTime> Settings::date(std::string_view key) const
{
    auto v = value(key);
    return v ? decodeDate(*v) : std::nullopt;
}

// Other elements are skipped: ["a", 1, "b"] gives a and b.
std::vector<std::string> Settings::strings(std::string_view key) const
{
    std::vector<std::string> out;
    auto v = value(key);
    if (v && v->is_array())
        for (auto& e : *v)
            if (e.is_string())
                out.push_back(e.get<std::string>());
    return out;
}

Settings::Json Settings::encodeData(std::string_view bytes) { return Json{{"$data", base64::encode(bytes)}}; }

Settings::Json Settings::encodeDate(SystemTime time)
{
    using namespace std::chrono;
    return Json{{"$date", duration_cast<duration<double, std::milli>>(time.time_since_epoch()).count()}};
}

std::optional<std::string> Settings::decodeData(const Json& value)
{
    const Json* data = json::find(value, "$data");
    if (!data || !data->is_string())
        return std::nullopt;
    return base64::decode(data->get<std::string>());
}

std::optional<SystemTime> Settings::decodeDate(const Json& value)
{
    using namespace std::chrono;
    const Json* date = json::find(value, "$date");
    if (!date || !date->is_number())
        return std::nullopt;
    // Past the clock's range the conversion would overflow.
    duration<double, std::milli> ms(date->get<double>());
    constexpr duration<double, std::milli> limit = SystemTime::duration::max();
    // NaN would slip through both comparisons, hence isfinite(). The limit itself is refused, as
    // max() may round up when turned into a double.
    if (!std::isfinite(ms.count()) || ms >= limit || ms <= -limit)
        return std::nullopt;
    return SystemTime(duration_cast<SystemTime::duration>(ms));
}

void Settings::writeLocked(const Json& values)
{
    files::makeFolders(files::parent(path_), 0700);
    files::writeAtomically(path_, values.dump(2) + "\n", 0600);
    // Keeps our own save from looking like an outside change to the next read.
    stamp_ = stampOnDisk();
}

// Both locks are held throughout: the mutex against other threads, the lock file against other
// processes. With {a:1} in memory and {a:1, b:2} on disk, setting a to 3 saves {a:3, b:2} and
// reports both keys, so another process's b survives. Keys go back through changedKeys for the
// caller to send once the locks are gone.
void Settings::mutate(const std::function<void(Json&)>& change, std::vector<std::string>& changedKeys)
{
    std::lock_guard lock(mutex_);
    files::makeFolders(files::parent(path_), 0700);
    FileLock fileLock(path_ + ".lock");
    // If a step below throws, the next read finds a differing stamp and loads the existing file
    // again.
    stamp_ = {};
    // Changes loaded by earlier reads are told with this write's own.
    for (auto& key : takeUnheardLocked())
        changedKeys.push_back(key);
    std::optional<Json> read = readFileLocked();
    bool unreadable = !read;
    Json fresh = read ? std::move(*read) : Json::object();
    if (unreadable && files::exists(path_)) {
        std::string aside = files::setAside(path_);
        log().error("Moved the unreadable settings file aside to {}.", aside);
    }
    Json before = fresh;
    change(fresh);
    // Compared with what this process last held, not with before, so that outside changes are
    // reported as well.
    for (auto& [key, v] : fresh.items())
        if (!data_->values.contains(key) || data_->values[key] != v)
            changedKeys.push_back(key);
    for (auto& [key, v] : data_->values.items())
        if (!fresh.contains(key))
            changedKeys.push_back(key);
    // An unchanged object leaves the file alone; after an unreadable one, a new file is written in
    // any case.
    if (fresh != before || unreadable)
        writeLocked(fresh);
    else
        stamp_ = stampOnDisk();
    data_->values = std::move(fresh);
    ++revision_;
}

void Settings::set(std::string_view key, Json v)
{
    update(key, [&](std::optional<Json>) { return std::optional<Json>(std::move(v)); });
}

void Settings::setData(std::string_view key, std::string_view bytes) { set(key, encodeData(bytes)); }
void Settings::setDate(std::string_view key, SystemTime time) { set(key, encodeDate(time)); }

void Settings::remove(std::string_view key)
{
    update(key, [](std::optional<Json>) { return std::optional<Json>(); });
}

// change gets the stored value, never the default, and nothing when the key isn't stored;
// returning nothing erases the key. It runs with both locks held, which makes reading and writing
// one step.
void Settings::update(std::string_view key, const std::function<std::optional<Json>(std::optional<Json>)>& change)
{
    std::string k(key);
    std::vector<std::string> changed;
    mutate(
        [&](Json& values) {
            std::optional<Json> current;
            if (auto it = values.find(k); it != values.end())
                current = *it;
            auto next = change(std::move(current));
            if (next)
                values[k] = std::move(*next);
            else
                values.erase(k);
        },
        changed);
    notify(changed);
}

// Merged key by key, a later default replacing an earlier one. The revision rises, but no observer
// is told.
void Settings::registerDefaults(const Json& defaults)
{
    if (!defaults.is_object())
        return;
    std::lock_guard lock(mutex_);
    for (auto& [key, v] : defaults.items())
        data_->defaults[key] = v;
    ++revision_;
}

Settings::Json Settings::persistentDomain() const
{
    std::lock_guard lock(mutex_);
    refreshLocked();
    return data_->values;
}

// Replaces everything: stored keys absent from values are erased and reported, and anything but an
// object empties the store.
void Settings::setPersistentDomain(const Json& values)
{
    std::vector<std::string> changed;
    mutate([&](Json& current) { current = values.is_object() ? values : Json::object(); }, changed);
    notify(changed);
}

void Settings::removePersistentDomain()
{
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        FileLock fileLock(path_ + ".lock");
        changed = takeUnheardLocked();
        for (auto& [key, v] : data_->values.items())
            changed.push_back(key);
        data_->values = Json::object();
        ++revision_;
        files::remove(path_);
        files::remove(path_ + ".lock");
        // The empty stamp is what a missing file gives, so the next read doesn't reload.
        stamp_ = {};
    }
    notify(changed);
}

// An empty key hears every change.
Subscription Settings::observe(std::string key, Observer observer)
{
    return changed_.connect([key = std::move(key), observer = std::move(observer)](const std::string& changed) {
        if (key.empty() || key == changed)
            observer(changed);
    });
}

void Settings::notify(const std::vector<std::string>& keys)
{
    // A key can be both left over from a read and changed by the write; it is sent once.
    std::set<std::string> unique(keys.begin(), keys.end());
    for (auto& key : unique)
        changed_.send(key);
}

// Also sends keys that earlier reads loaded but didn't tell, even when the file hasn't changed
// since.
void Settings::reloadIfChanged()
{
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        refreshLocked();
        changed = takeUnheardLocked();
    }
    notify(changed);
}

void Settings::watchForChanges()
{
    std::lock_guard lock(mutex_);
    if (watcher_)
        return;
    // The folder is watched because an atomic save puts a new file in place of the old, which a
    // watch on the file itself would lose. Events of other entries, such as the lock file, are
    // filtered out by name.
    std::string folder = files::parent(path_);
    files::makeFolders(folder, 0700);
    std::string file = name_ + ".json";
    watcher_ = std::make_unique<FileWatcher>([this, file](const std::string&, const std::string& entry) {
        if (entry == file)
            reloadIfChanged();
    });
    watcher_->watch(folder);
}

} // namespace ovra
