#pragma once

#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

class MacCalendars;

// The user's open to-dos from the local calendars folder: each folder holding a VTODO file is a
// list, titled by its "displayname" (else its name). Lists are read and to-dos ticked off on the
// calendars' reader queue; state changes and publishes on the main loop.
class RemindersSource {
public:
    enum class Access { Unknown, Allowed, Denied };
    struct Item {
        std::string id;  // a token of this source, standing for a file and a UID
        std::string title;
        std::optional<SystemTime> due;
        std::string list;
        bool done = false;
        // Due some time on the day of `due` (no time of its own).
        bool dueIsDay = false;
        bool operator==(const Item&) const = default;
    };
    // The widgets' filter: one list's title, or none for today's and overdue to-dos of every list.
    using Filter = std::optional<std::string>;

    static constexpr std::size_t itemLimit = 6;
    static constexpr double removalDelay = 1.2;

    static RemindersSource& shared();
    // `calendars` gives the root, the access request and the change watch; it must outlive the source.
    RemindersSource(MacCalendars& calendars, MainLoop& loop);
    ~RemindersSource();

    Access access() const { return access_; }
    // The folder whose calendar folders are the lists.
    const std::string& root() const { return root_; }
    const std::vector<std::string>& lists() const { return lists_; }
    // What the widgets of that filter show; never more than 6.
    std::vector<Item> items(const Filter& filter) const;
    // The sentence shown after a tick that couldn't be saved; none otherwise.
    const std::optional<std::string>& problem() const { return problem_; }

    void loadLists();
    // Makes a missing root; no prompt. After a grant: lists, a fetch and the change watch at once.
    void requestAccess();
    // A live widget of that filter appeared / went away.
    void start(const Filter& filter);
    void stop(const Filter& filter);
    void reload();
    void complete(const Item& item);
    // Called after anything published changed.
    Subscription observe(std::function<void()> observer);

    static const std::vector<Item>& samples();

    struct ScanCache;

private:
    struct Found {
        std::string path;
        std::string uid;
        Item item;
    };
    struct Shown {
        int watchers = 0;
        std::vector<Item> items;
        unsigned fetch = 0;  // the newest fetch asked for; older ones are dropped when they land
    };
    Access readAccess() const;
    void watch();
    void fetch(const Filter& filter, Shown& shown);
    void merge(Shown& shown, const std::vector<Found>& found);
    std::string token(const std::string& path, const std::string& uid);
    void setDone(const std::string& id, bool done);
    void publish();

    MacCalendars& calendars_;
    MainLoop& loop_;
    std::unique_ptr<SerialQueue> reader_;
    std::string root_;
    Access access_ = Access::Unknown;
    bool watching_ = false;
    std::vector<std::string> lists_;
    std::map<Filter, Shown> shown_;
    std::map<std::pair<std::string, std::string>, std::string> tokens_;
    std::map<std::string, std::pair<std::string, std::string>> places_;
    std::optional<std::string> problem_;
    std::shared_ptr<ScanCache> cache_;
    std::vector<Timer> removals_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
