/*
 * Shows the open to-dos of the .ics files in the calendar root's folders, one folder being one
 * list, and ticks them off in those files. Scans and writes run on a serial reader queue, on
 * copied values and the shared cache; results are posted back to the main loop, where the guarded
 * landings change the members and publish. A view calls start for a filter, reads items after each
 * change and calls stop when done. A completed to-do shows as ticked at once, before its file is
 * written, and leaves the lists after a delay or is unticked when the write fails.
 */
#include "widgets/RemindersSource.h"

#include "calendar/LocalCalendar.h"
#include "calendar/local/ICalFile.h"
#include "calendar/local/MacCalendars.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/ToolRun.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace ovra {

namespace {

namespace fs = std::filesystem;

Log& log()
{
    static Log category("reminders");
    return category;
}

struct ListFolder {
    std::string path;
    std::string title;
};

std::string titleOf(const fs::path& folder)
{
    // Only the first line of "displayname" counts. A missing, empty or unreadable one falls back
    // to the folder's own name, so a list always has a title to filter by.
    try {
        if (auto name = readCalendarFile((folder / "displayname").string())) {
            std::string title = name->substr(0, name->find('\n'));
            if (!title.empty())
                return title;
        }
    } catch (const std::system_error&) {
    }
    return folder.filename().string();
}

// Directory order is unspecified, so sorting keeps scans repeatable and equal results comparable.
// A folder that can't be opened gives no entries, as the error code replaces the exception.
std::vector<fs::path> sortedEntries(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

struct Scanned {
    std::string path;
    std::string list;
    std::vector<LocalTodo> todos;
};

} // namespace

// What the reader last read of each file, kept while the file's size and time stay; used on the
// reader queue only.
struct RemindersSource::ScanCache {
    struct Entry {
        fs::file_time_type time;
        std::uintmax_t size = 0;
        bool hasTodos = false;
        std::vector<LocalTodo> open;
    };
    std::map<std::string, Entry> files;
};

namespace {

// Every .ics file of the root's folders that holds a to-do, with its open ones. Unreadable files are
// passed over.
std::vector<Scanned> scan(const std::string& root, RemindersSource::ScanCache& cache)
{
    // Built anew by each scan and swapped in at the end, so files that have gone leave the cache
    // too.
    std::map<std::string, RemindersSource::ScanCache::Entry> seen;
    std::vector<Scanned> out;
    for (const fs::path& folder : sortedEntries(root)) {
        std::error_code error;
        if (!fs::is_directory(folder, error) || folder.filename().string().starts_with("."))
            continue;
        // Read at the first file that holds a to-do, so a folder of nothing but events never has
        // its title looked up.
        std::string title;
        for (const fs::path& file : sortedEntries(folder)) {
            if (file.extension() != ".ics")
                continue;
            std::string path = file.string();
            std::error_code timeError, sizeError;
            auto time = fs::last_write_time(file, timeError);
            auto size = fs::file_size(file, sizeError);
            auto known = cache.files.find(path);
            RemindersSource::ScanCache::Entry entry;
            // Both must match: a second write within one step of the file time is still noticed
            // when the size differs. If either couldn't be read, the file is parsed again and not
            // cached.
            if (!timeError && !sizeError && known != cache.files.end() && known->second.time == time && known->second.size == size) {
                entry = known->second;
            } else {
                try {
                    auto text = readCalendarFile(path);
                    if (!text)
                        continue;
                    ICalFile ical(*text);
                    entry.hasTodos = ical.hasTodos();
                    if (entry.hasTodos)
                        entry.open = ical.openTodos();
                } catch (const std::exception&) {
                    log().info("passed over {}: not a readable calendar file", file.filename().string());
                    // Not entered in the cache, so the file is tried again at the next scan.
                    continue;
                }
                entry.time = time;
                entry.size = size;
            }
            // Files without to-dos are remembered as well, which spares parsing every event file
            // again.
            if (!timeError && !sizeError)
                seen[path] = entry;
            if (!entry.hasTodos)
                continue;
            if (title.empty())
                title = titleOf(folder);
            // A file whose to-dos are all done is still passed on with none open, so its list
            // keeps its title in loadLists.
            out.push_back({path, title, entry.open});
        }
    }
    cache.files = std::move(seen);
    return out;
}

} // namespace

RemindersSource& RemindersSource::shared()
{
    static RemindersSource source(MacCalendars::shared(), MainLoop::main());
    return source;
}

RemindersSource::RemindersSource(MacCalendars& calendars, MainLoop& loop)
    : calendars_(calendars), loop_(loop), reader_(loop.makeSerialQueue("reminders")), root_(calendars.folder()),
      cache_(std::make_shared<ScanCache>())
{
    access_ = readAccess();
}

RemindersSource::~RemindersSource()
{
    // Ended before the queue is drained, so a result posted by the last job can't land in an
    // object that is being destroyed.
    life_.end();
    reader_->drain();
}

RemindersSource::Access RemindersSource::readAccess() const
{
    if (isToolRun())
        return Access::Denied;
    std::error_code error;
    // A root that doesn't exist is Unknown, not Denied. One that exists must be readable, writable
    // and searchable together, as completing a to-do writes below it.
    if (!fs::exists(root_, error))
        return Access::Unknown;
    if (fs::is_directory(root_, error) && ::access(root_.c_str(), R_OK | W_OK | X_OK) == 0)
        return Access::Allowed;
    return Access::Denied;
}

std::vector<RemindersSource::Item> RemindersSource::items(const Filter& filter) const
{
    auto it = shown_.find(filter);
    return it == shown_.end() ? std::vector<Item>{} : it->second.items;
}

Subscription RemindersSource::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

void RemindersSource::publish() { changed_.send(); }

void RemindersSource::loadLists()
{
    if (access_ != Access::Allowed)
        return;
    // The job gets copies and never the object itself, so it doesn't touch members that belong to
    // the main loop.
    std::string root = root_;
    MainLoop* loop = &loop_;
    auto land = life_.guard([this](std::vector<std::string> titles) {
        if (titles == lists_)
            return;
        lists_ = std::move(titles);
        publish();
    });
    reader_->async([root, loop, land, cache = cache_]() mutable {
        std::vector<std::string> titles;
        std::string last;
        for (const Scanned& s : scan(root, *cache))
            // One title per folder: a folder's files follow one another.
            if (titles.empty() || s.path.substr(0, s.path.rfind('/')) != last) {
                titles.push_back(s.list);
                last = s.path.substr(0, s.path.rfind('/'));
            }
        std::sort(titles.begin(), titles.end());
        loop->post([land, titles]() mutable { land(std::move(titles)); });
    });
}

void RemindersSource::requestAccess()
{
    if (isToolRun())
        return;
    // A failed request is passed over because the folder is looked at again just below, and that
    // alone decides the access.
    try {
        calendars_.requestAccess();
    } catch (const std::exception&) {
    }
    Access now = readAccess();
    if (now == access_)
        return;
    access_ = now;
    publish();
    if (access_ != Access::Allowed)
        return;
    loadLists();
    // Filters started while access was missing were counted but not fetched; they get their watch
    // and first fetch here.
    if (std::any_of(shown_.begin(), shown_.end(), [](const auto& s) { return s.second.watchers > 0; }))
        watch();
    reload();
}

// Registered once and kept for good. After the last stop a change still calls reload, which then
// finds no watched filter and scans nothing.
void RemindersSource::watch()
{
    if (watching_)
        return;
    watching_ = true;
    calendars_.watchChanges(life_.guard([this] { reload(); }));
}

void RemindersSource::start(const Filter& filter)
{
    Shown& shown = shown_[filter];
    // Counted before the access check, so that requestAccess can tell later which filters are
    // waiting.
    ++shown.watchers;
    if (access_ != Access::Allowed)
        return;
    watch();
    fetch(filter, shown);
}

void RemindersSource::stop(const Filter& filter)
{
    auto it = shown_.find(filter);
    // The entry and its items stay, so a filter started again has something to show before its
    // fetch lands. The floor at 0 keeps an unmatched stop from cancelling a later start.
    if (it != shown_.end())
        it->second.watchers = std::max(it->second.watchers - 1, 0);
}

void RemindersSource::reload()
{
    if (access_ != Access::Allowed)
        return;
    for (auto& [filter, shown] : shown_)
        if (shown.watchers > 0)
            fetch(filter, shown);
}

void RemindersSource::fetch(const Filter& filter, Shown& shown)
{
    // Numbers the fetches of one filter: if 4 and 5 are both under way, the landing of 4 finds 5
    // stored and drops its result.
    unsigned ticket = ++shown.fetch;
    std::optional<SystemTime> before;
    // Without a filter the view is of today: at 15:00 on a Monday the cut is Tuesday 00:00, so
    // anything due on Monday or overdue is in and undated to-dos are out. A named list takes all
    // its open ones.
    if (!filter)
        before = LocalCalendar::addDays(LocalCalendar::startOfDay(loop_.now()), 1);
    std::string root = root_;
    MainLoop* loop = &loop_;
    auto land = life_.guard([this, filter, ticket](std::vector<Scanned> scanned) {
        auto it = shown_.find(filter);
        if (it == shown_.end() || it->second.fetch != ticket)
            return;  // a newer fetch of this filter is on its way
        std::vector<Found> found;
        for (Scanned& s : scanned)
            for (LocalTodo& t : s.todos) {
                // Tokens are given out here because their maps belong to the main loop, and only
                // for to-dos that passed the cut.
                Item item{token(s.path, t.uid), t.title.empty() ? "Reminder" : t.title, t.due, s.list, false, t.dueIsDay};
                found.push_back({s.path, t.uid, std::move(item)});
            }
        merge(it->second, found);
    });
    reader_->async([root, filter, before, loop, land, cache = cache_]() mutable {
        // Sorted and cut here, off the loop: the merge needs no more than the shown limit past the
        // ticked ones, which are at most the shown limit themselves.
        std::vector<Scanned> kept;
        for (Scanned& s : scan(root, *cache)) {
            if (filter && s.list != *filter)
                continue;
            // Each kept record holds exactly one to-do, which the sort below relies on when it
            // takes the front.
            for (LocalTodo& t : s.todos)
                if (filter || (t.due && *t.due < *before))
                    kept.push_back({s.path, s.list, {std::move(t)}});
        }
        std::stable_sort(kept.begin(), kept.end(), [](const Scanned& a, const Scanned& b) {
            const auto& x = a.todos.front().due;
            const auto& y = b.todos.front().due;
            // Dated to-dos come before undated ones. Two undated ones compare as equal, so the
            // stable sort leaves them in file order.
            if (!x || !y)
                return x.has_value() && !y.has_value();
            return *x < *y;
        });
        if (kept.size() > 2 * itemLimit)
            kept.resize(2 * itemLimit);
        loop->post([land, kept]() mutable { land(std::move(kept)); });
    });
}

// Ticked items come first and stay until their removal timer, even though the files no longer list
// them as open. With r1 ticked and r1, r2 read from a scan made before the write, the result is
// the ticked r1 and then r2. An unchanged result publishes nothing.
void RemindersSource::merge(Shown& shown, const std::vector<Found>& found)
{
    std::vector<Item> fresh;
    for (const Found& f : found)
        fresh.push_back(f.item);
    std::stable_sort(fresh.begin(), fresh.end(), [](const Item& a, const Item& b) {
        if (!a.due || !b.due)
            return a.due.has_value() && !b.due.has_value();
        return *a.due < *b.due;
    });
    std::vector<Item> result;
    for (const Item& i : shown.items)
        if (i.done)
            result.push_back(i);
    for (const Item& i : fresh)
        if (std::none_of(result.begin(), result.end(), [&](const Item& t) { return t.done && t.id == i.id; }))
            result.push_back(i);
    if (result.size() > itemLimit)
        result.resize(itemLimit);
    if (result == shown.items)
        return;
    shown.items = std::move(result);
    publish();
}

// The same file and uid give the same id for as long as the source lives, so an item keeps its
// identity across fetches. Entries are never removed, which is what makes the size plus one a
// fresh number. The reverse map leads complete back to the file.
std::string RemindersSource::token(const std::string& path, const std::string& uid)
{
    auto key = std::pair{path, uid};
    auto it = tokens_.find(key);
    if (it != tokens_.end())
        return it->second;
    std::string id = "r" + std::to_string(tokens_.size() + 1);
    tokens_[key] = id;
    places_[id] = key;
    return id;
}

// One to-do can show both under its list and without a filter, so every copy is changed.
// Publishing is left to the caller.
void RemindersSource::setDone(const std::string& id, bool done)
{
    for (auto& [filter, shown] : shown_) {
        auto it = std::find_if(shown.items.begin(), shown.items.end(), [&](const Item& i) { return i.id == id && i.done != done; });
        if (it != shown.items.end())
            it->done = done;
    }
}

void RemindersSource::complete(const Item& item)
{
    if (access_ != Access::Allowed)
        return;
    // Only ids given out by token are known here, so the samples, whose ids start with "s", are
    // ignored.
    auto place = places_.find(item.id);
    if (place == places_.end())
        return;
    // Named copies, not a structured binding: clang 14 can't capture bindings in a lambda.
    std::string path = place->second.first;
    std::string uid = place->second.second;
    std::string id = item.id;
    std::string title = item.title;
    // An earlier failure is cleared together with the new tick, and one publish shows both.
    problem_.reset();
    setDone(id, true);
    publish();
    MainLoop* loop = &loop_;
    auto land = life_.guard([this, id, title](bool saved) {
        if (!saved) {
            setDone(id, false);
            problem_ = "\u201C" + title + "\u201D couldn\u2019t be marked done. Its file may have changed or be read-only.";
            publish();
            return;
        }
        // Spent timers go before a new one is added, so the collection doesn't grow with every
        // completed to-do.
        std::erase_if(removals_, [](const Timer& t) { return !t.active(); });
        removals_.push_back(loop_.after(std::chrono::duration_cast<Duration>(Seconds(removalDelay)), life_.guard([this, id] {
            bool changed = false;
            // Only copies still ticked are removed: one that was unticked in the meantime stays.
            // Every filter is swept before the single publish.
            for (auto& [filter, shown] : shown_)
                changed |= std::erase_if(shown.items, [&](const Item& i) { return i.id == id && i.done; }) > 0;
            if (changed)
                publish();
        })));
    });
    // Read again just before writing, so another program's change in between is kept.
    reader_->async([path, uid, loop, land]() mutable {
        // Turns true only once the file is written, so a missing file and any exception on the way
        // both land as a failure and undo the tick.
        bool saved = false;
        try {
            if (auto text = readCalendarFile(path)) {
                ICalFile ical(*text);
                ical.complete(uid, loop->now());
                files::writeAtomically(path, ical.text(), 0600);
                saved = true;
            }
        } catch (const std::exception& e) {
            log().warning("a to-do of {} couldn't be ticked off: {}", fs::path(path).filename().string(), e.what());
        }
        loop->post([land, saved]() mutable { land(saved); });
    });
}

const std::vector<RemindersSource::Item>& RemindersSource::samples()
{
    static const std::vector<Item> list = [] {
        // Taken at the first call and then fixed, so the due times don't move with the clock: the
        // first sample is due an hour after that call and the second was due half an hour before
        // it.
        SystemTime now = MainLoop::hasMain() ? MainLoop::main().now() : std::chrono::system_clock::now();
        using std::chrono::seconds;
        return std::vector<Item>{
            {"s1", "Send the design review notes", now + seconds(3600), "Work", false},
            {"s2", "Book a room for Thursday", now - seconds(1800), "Work", false},
            {"s3", "Reply to Nalla", std::nullopt, "Work", false},
            {"s4", "Pick up oat milk", now + seconds(18000), "Home", false},
        };
    }();
    return list;
}

} // namespace ovra
