/*
 * Serves calendars kept as folders of .ics files, one folder per calendar: it lists them, reads
 * the meetings of a time window, changes single events and watches for changes. Reading goes from
 * file text through ICalFile to LocalEvent and then to Meeting; fetch does this on a serial queue,
 * while create, update and remove work on the caller's thread. An event to be changed is searched
 * for anew by UID and start, edited in the parsed document and written back as a whole file.
 * create and update then read the stored occurrence from disk for their result.
 */
#include "calendar/local/MacCalendars.h"

#include "calendar/CalendarError.h"
#include "calendar/auth/AuthError.h"
#include "calendar/local/ICalEventConversion.h"
#include "calendar/local/ICalFile.h"
#include "platform/FileWatcher.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/RandomUUID.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "platform/ToolRun.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

namespace ovra {

namespace {

// Bounds how far fetch expands recurring series. A longer range is cut at its end, not refused.
constexpr auto longestWindow = std::chrono::seconds(126'144'000);  // 1460 days
constexpr const char* calendarGone = "That calendar is no longer on this computer.";
constexpr const char* eventGone = "That event is no longer in your calendar.";

const Log& log()
{
    static Log l("MacCalendars");
    return l;
}

// Whether this is the first time the fault of this kind is told for the file: a calendar is read
// again at every refresh, and the log would repeat itself.
bool logOnce(const std::string& path, const char* kind)
{
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard guard(lock);
    // Bounds the memory of the set: once 10000 entries are held, nothing more is reported as new,
    // so these warnings stop.
    if (told.size() >= 10000)
        return false;
    return told.insert(path + '\n' + kind).second;
}

bool isDirectory(const std::string& path)
{
    struct stat st{};
    // stat follows symbolic links, so a link to a folder counts as a calendar folder too.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The size test comes first because the unsigned subtraction would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The names in a folder, sorted; hidden entries left out.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that can't be opened looks the same as an empty one to the callers.
    if (!dir)
        return out;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // Leaves out "." and ".." along with the hidden entries.
        if (!name.empty() && name[0] != '.')
            out.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting keeps the fallback default calendar and the order in
    // which files are searched the same from call to call.
    std::sort(out.begin(), out.end());
    return out;
}

std::string firstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    // The carriage return is in the set so that a line ending in CRLF comes out clean of it.
    const char* space = " \t\r\n";
    size_t a = line.find_first_not_of(space);
    if (a == std::string::npos)
        return {};
    return line.substr(a, line.find_last_not_of(space) - a + 1);
}

// For the optional displayname and color files: one that can't be read is treated like one that
// isn't there, and the calendar is still listed.
std::optional<std::string> readSmall(const std::string& path)
{
    try {
        return readCalendarFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "#rrggbb" from a vdir colour ("#RRGGBB" or "#RRGGBBAA"); nothing for anything else.
std::optional<std::string> colourText(const std::string& text)
{
    std::string c = firstLine(text);
    if ((c.size() != 7 && c.size() != 9) || c[0] != '#')
        return std::nullopt;
    for (size_t i = 1; i < c.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(c[i])))
            return std::nullopt;
    // Seven characters keep the "#" and three colour pairs and drop the alpha pair: "#FF8800CC"
    // becomes "#ff8800".
    return text::asciiLowercased(c.substr(0, 7));
}

icu::UnicodeString lowerName(const std::string& name)
{
    // The root locale keeps the sort order independent of the user's language, whose case rules
    // may differ, as Turkish does for "I".
    return icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot());
}

std::vector<std::string> loweredAddresses(std::vector<std::string> addresses)
{
    for (auto& a : addresses) {
        a = text::asciiLowercased(a);
        if (a.rfind("mailto:", 0) == 0)
            a.erase(0, 7);
    }
    return addresses;
}

// Gives a rewritten file the permission bits it had before; the mask drops the file type that
// st_mode also holds. If the file can't be examined, the mode is one for the owner alone.
unsigned modeOf(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return 0600;
}

} // namespace

// What event() hands to update and remove. They parse `text` again instead of rereading the file,
// so the edit starts from the very content the occurrence was taken from. calendarFolder is the
// folder's name, not its path.
struct MacCalendars::Found {
    std::string path;
    std::string text;
    LocalEvent occurrence;
    std::string calendarFolder;
};

std::optional<std::string> readCalendarFile(const std::string& path) { return files::readRegular(path, maxCalendarFileBytes); }

// Collects the events of all the folder's .ics files in one list. Each file has its own try block,
// so one that can't be read or parsed is logged and skipped without losing the rest of the
// calendar.
CalendarFolderReading readCalendarFolder(const std::string& folder, SystemTime from, SystemTime to,
                                         const std::vector<std::string>& selfAddresses)
{
    CalendarFolderReading out;
    for (const auto& name : entries(folder)) {
        if (!endsWith(name, ".ics"))
            continue;
        std::string path = folder + "/" + name;
        try {
            auto text = readCalendarFile(path);
            if (!text)
                continue;
            ICalFile file(*text);
            ICalFile::Reading reading = file.occurrences(from, to, selfAddresses, out.events);
            // Counted on every reading, though logged once per file, because fetch tells the user
            // the number each time.
            out.unreadableEvents += reading.unreadableEvents;
            if (reading.unreadableEvents > 0 && logOnce(path, "start"))
                log().warning("Left out {} event(s) of the calendar file {}: no readable start", reading.unreadableEvents, path);
            // The zone name comes from the file and may be of any length, so the log gets at most
            // 80 bytes of it.
            if (!reading.unknownZones.empty() && logOnce(path, "zone"))
                log().warning("The calendar file {} names a time zone not known here ({}); its times are read in the local zone",
                              path, reading.unknownZones.front().substr(0, 80));
            if (reading.expansionCapped && logOnce(path, "cap"))
                log().warning("A series in the calendar file {} has more steps than are expanded; later occurrences are left out",
                              path);
        } catch (const std::exception& e) {
            if (logOnce(path, "file"))
                log().warning("Skipped the calendar file {}: {}", path, e.what());
        }
    }
    return out;
}

MacCalendars::MacCalendars(std::string folder, std::vector<std::string> selfAddresses)
    : folder_(std::move(folder)), selfAddresses_(loweredAddresses(std::move(selfAddresses)))
{
    // Paths are built as folder_ + "/" + name, and the watcher's callback compares its folder with
    // folder_ as text, so trailing slashes must go. The size test keeps a bare "/" whole.
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
}

MacCalendars::~MacCalendars() = default;

std::string MacCalendars::defaultFolder() { return folders::dataHome() + "/calendars"; }

MacCalendars& MacCalendars::shared()
{
    // The settings are read once, at the first call; later changes to them don't reach this
    // instance.
    static MacCalendars instance(Settings::standard().string(folderKey, defaultFolder()),
                                 Settings::standard().strings(addressesKey));
    return instance;
}

std::string MacCalendars::accessMessage(const std::string& folder)
{
    return "Ovra isn't allowed to see your calendars. Make the folder " + folder + " readable and writable for your user.";
}

// Throws unless the folder exists and can be listed, written to and entered. In a tool run it
// throws whatever the permissions are.
void MacCalendars::checkAccess() const
{
    if (isToolRun() || !isDirectory(folder_) || ::access(folder_.c_str(), R_OK | W_OK | X_OK) != 0)
        throw AuthError::server(accessMessage(folder_));
}

void MacCalendars::requestAccess()
{
    if (isToolRun())
        throw AuthError::server(accessMessage(folder_));
    // Only a missing folder is made and given a first calendar; an existing one, even if empty, is
    // left as it is.
    if (!files::exists(folder_)) {
        try {
            files::makeFolders(folder_ + "/" + defaultFolderName, 0700);
            files::writeAtomically(folder_ + "/" + defaultFolderName + "/displayname", "Personal", 0600);
        } catch (const std::exception& e) {
            // Not rethrown: the checkAccess below turns a folder that couldn't be made into the
            // error the caller gets.
            log().warning("Couldn't make the calendars folder {}: {}", folder_, e.what());
        }
    }
    checkAccess();
}

std::vector<CalendarInfo> MacCalendars::calendars(const std::string& accountID) const
{
    std::vector<std::string> names;
    for (const auto& name : entries(folder_))
        if (isDirectory(folder_ + "/" + name))
            names.push_back(name);
    // The folder named defaultFolderName is the default, else the first in sorted order. With no
    // folders the name stays empty and the list comes back empty.
    std::string defaultName;
    if (std::find(names.begin(), names.end(), defaultFolderName) != names.end())
        defaultName = defaultFolderName;
    else if (!names.empty())
        defaultName = names.front();

    std::vector<CalendarInfo> out;
    for (const auto& name : names) {
        std::string path = folder_ + "/" + name;
        CalendarInfo c;
        // The folder name serves as the calendar's ID. fetch and calendarFolder put it back into a
        // path, so it must stay the exact name on disk.
        c.googleID = name;
        c.accountID = accountID;
        auto shown = readSmall(path + "/displayname");
        c.name = shown ? firstLine(*shown) : std::string();
        if (c.name.empty())
            c.name = name;
        c.isPrimary = name == defaultName;
        c.googleSelected = true;
        if (auto colour = readSmall(path + "/color"))
            c.color = colourText(*colour);
        // Adding or replacing a file needs both write and search permission on the folder itself.
        c.accessRole = ::access(path.c_str(), W_OK | X_OK) == 0 ? "writer" : "reader";
        out.push_back(std::move(c));
    }
    // The default calendar comes first, the others by name without regard to case. Being stable,
    // the sort leaves equal names in folder order.
    std::stable_sort(out.begin(), out.end(), [](const CalendarInfo& a, const CalendarInfo& b) {
        if (a.isPrimary != b.isPrimary)
            return a.isPrimary;
        return lowerName(a.name).compareCodePointOrder(lowerName(b.name)) < 0;
    });
    return out;
}

// The arguments are taken by value because the coroutine uses some after it has been suspended,
// when a caller's temporaries would be gone. Events without a readable start become messages in
// the result's errors; they don't fail the fetch.
Task<MacCalendars::Fetched> MacCalendars::fetch(std::string accountID, Window range, EnableTest isEnabled)
{
    // On first use the folder is made here, so the check below doesn't fail merely because it was
    // missing.
    if (!files::exists(folder_) && !isToolRun())
        requestAccess();
    checkAccess();
    Fetched result;
    result.calendars = calendars(accountID);
    std::vector<CalendarInfo> enabled;
    for (const auto& c : result.calendars)
        if (isEnabled(c))
            enabled.push_back(c);
    if (enabled.empty())
        co_return result;
    // When two descriptions share a folder the first wins.
    std::map<std::string, CalendarInfo> byFolder;
    for (const auto& c : enabled)
        byFolder.emplace(c.googleID, c);

    SystemTime from = range.start;
    // A range of 2000 days is read only for its first 1460.
    SystemTime to = std::min(range.end, range.start + longestWindow);
    if (!reader_)
        reader_ = MainLoop::main().makeSerialQueue("local calendars");
    // Local copies, because the lambdas below capture by value: naming folder_, selfAddresses_ or
    // reader_ in them would capture `this` and read the object's members from the queue's thread.
    std::string root = folder_;
    std::vector<std::string> self = selfAddresses_;
    SerialQueue* queue = reader_.get();
    // Named, not temporaries of the co_await expression (GCC 12 destroys those twice).
    struct Found {
        std::vector<Meeting> meetings;
        std::vector<std::pair<std::string, int>> unreadable;  // calendar name, events left out
    };
    // Started by awaitCallback. The files are read on the queue, and resolving `done` hands the
    // result to the co_await below.
    std::function<void(Resolver<Found>)> begin = [=](Resolver<Found> done) {
        queue->async([=]() mutable {
            Found found;
            for (const auto& [name, calendar] : byFolder) {
                CalendarFolderReading folder = readCalendarFolder(root + "/" + name, from, to, self);
                for (const auto& event : folder.events)
                    if (auto m = meetingFromLocalEvent(event, calendar))
                        found.meetings.push_back(std::move(*m));
                if (folder.unreadableEvents > 0)
                    found.unreadable.emplace_back(calendar.displayName(), folder.unreadableEvents);
            }
            done.resolve(std::move(found));
        });
    };
    auto reading = awaitCallback<Found>(std::move(begin));
    Found found = co_await reading;
    std::vector<Meeting>& meetings = found.meetings;
    for (const auto& [name, count] : found.unreadable)
        result.errors.push_back(count == 1 ? localized("{}: one event has no start that can be read and is left out.", name)
                                           : localized("{}: {} events have no start that can be read and are left out.",
                                                       name, count));
    // Calendars in their listed order.
    for (const auto& c : result.calendars)
        if (byFolder.count(c.googleID) && byFolder.at(c.googleID) == c)
            for (auto& m : meetings)
                if (m.calendarID == c.id())
                    result.meetings.push_back(m);
    co_return result;
}

// The ID becomes part of a path, so one that could point elsewhere gives an empty result: ".." or
// "a/b", or one with a NUL, where the system would end the path early. Hidden names are refused as
// entries() leaves them out. Empty also means that the folder is gone.
std::string MacCalendars::calendarFolder(const std::string& id) const
{
    if (id.empty() || id == "." || id == ".." || id[0] == '.' || id.find('/') != std::string::npos ||
        id.find('\0') != std::string::npos)
        return {};
    std::string path = folder_ + "/" + id;
    return isDirectory(path) ? path : std::string();
}

// Searches the meeting's own calendar folder, or all calendars when that folder no longer exists.
// The first occurrence with the UID and a start less than a second from the meeting's is returned;
// finding none throws CalendarError.
MacCalendars::Found MacCalendars::event(const Meeting& meeting) const
{
    checkAccess();
    std::vector<std::string> folders;
    if (std::string own = calendarFolder(meeting.calendarGoogleID); !own.empty())
        folders.push_back(meeting.calendarGoogleID);
    else
        for (const auto& c : calendars(meeting.accountID))
            folders.push_back(c.googleID);
    std::string uid = meeting.eventID.value_or("");
    // The second on each side leaves room for the tolerance in the start comparison below. A
    // meeting from 10:00 to 10:00 gives the window 09:59:59 to 10:00:01 instead of an empty one.
    SystemTime from = meeting.start - std::chrono::seconds(1);
    // The max keeps the window from turning round when the end lies before the start.
    SystemTime to = std::max(meeting.start, meeting.end) + std::chrono::seconds(1);
    for (const auto& name : folders) {
        std::string folder = folder_ + "/" + name;
        for (const auto& file : entries(folder)) {
            if (!endsWith(file, ".ics"))
                continue;
            std::string path = folder + "/" + file;
            try {
                auto text = readCalendarFile(path);
                if (!text)
                    continue;
                ICalFile ical(*text);
                // Tested before the expansion, which is the costlier step and needed only for the
                // file with this UID.
                if (!ical.holds(uid))
                    continue;
                std::vector<LocalEvent> occurrences;
                ical.occurrences(from, to, selfAddresses_, occurrences);
                for (auto& o : occurrences)
                    if (o.uid == uid && std::chrono::abs(o.start - meeting.start) < std::chrono::seconds(1))
                        return Found{path, *text, std::move(o), name};
            } catch (const std::exception& e) {
                // The search goes on, as the event may be in a later file.
                log().warning("Skipped the calendar file {}: {}", path, e.what());
            }
        }
    }
    throw CalendarError(0, localized(eventGone), CalendarProvider::Apple);
}

// Builds the result from what is now on disk, through the same conversion as fetch, so the caller
// sees the event as the next refresh will. Nothing is returned when no occurrence matches the UID
// and start; a file that can't be parsed throws.
std::optional<Meeting> MacCalendars::readBack(const std::string& path, const std::string& uid, SystemTime start,
                                              const CalendarInfo& calendar) const
{
    auto text = readCalendarFile(path);
    if (!text)
        return std::nullopt;
    ICalFile file(*text);
    std::vector<LocalEvent> occurrences;
    file.occurrences(start - std::chrono::seconds(1), start + std::chrono::seconds(1), selfAddresses_, occurrences);
    for (auto& o : occurrences)
        if (o.uid == uid && std::chrono::abs(o.start - start) < std::chrono::seconds(1))
            return meetingFromLocalEvent(o, calendar);
    return std::nullopt;
}

std::optional<Meeting> MacCalendars::create(const EventDraft& draft, const CalendarInfo& calendar)
{
    checkAccess();
    std::string folder = calendarFolder(calendar.googleID);
    // The calendar may have been listed earlier and its folder removed since.
    if (folder.empty())
        throw CalendarError(0, localized(calendarGone), CalendarProvider::Apple);
    LocalEvent event;
    event.uid = randomUUID();
    event.calendarFolder = calendar.googleID;
    draft.apply(event, true);
    ICalFile file = ICalFile::newEvent(event);
    std::string path;
    // Draws names until one is free, so that no existing file is replaced. The file name is
    // independent of the UID; event() looks for the UID inside the files.
    do
        path = folder + "/" + randomUUID() + ".ics";
    while (files::exists(path));
    files::writeAtomically(path, file.text(), 0600);
    return readBack(path, event.uid, event.start, calendar);
}

std::optional<Meeting> MacCalendars::update(const Meeting& meeting, const EventDraft& draft, const CalendarInfo& calendar)
{
    Found found = event(meeting);
    // Notes go into the change only if the draft's differ from the meeting's raw description; a
    // missing description compares as empty.
    bool includeNotes = draft.notes != meeting.rawDescription.value_or("");
    // Starts from the occurrence as found, so whatever the draft doesn't set keeps its value.
    LocalEvent changed = found.occurrence;
    draft.apply(changed, includeNotes);
    ICalFile file(found.text);
    file.change(changed, {.notes = includeNotes});
    files::writeAtomically(found.path, file.text(), modeOf(found.path));
    // Looks for the changed start, since the draft may have moved the event away from
    // meeting.start.
    return readBack(found.path, changed.uid, changed.start, calendar);
}

void MacCalendars::remove(const Meeting& meeting)
{
    Found found = event(meeting);
    ICalFile file(found.text);
    file.remove(found.occurrence);
    // A file may hold several events. It is rewritten while some remain and deleted once the last
    // has gone.
    if (file.hasEvents())
        files::writeAtomically(found.path, file.text(), modeOf(found.path));
    else if (::unlink(found.path.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "Couldn't remove " + found.path);
}

void MacCalendars::watchChanges(std::function<void()> changed)
{
    // Added before the watcher is looked at, so a later listener is registered too, although the
    // watcher is made only once.
    changed_.push_back(std::move(changed));
    if (watcher_) {
        watchFolders();  // the folder may have been made since
        return;
    }
    watcher_ = std::make_unique<FileWatcher>([this](const std::string& folder, const std::string& name) {
        // Done before the hidden-name test, so that any change in the top folder leads to a new
        // look for calendars.
        if (folder == folder_)
            watchFolders();  // a calendar may have come or gone
        // Hidden entries are never read as calendars or events, so a change to one isn't passed
        // on. An empty name still is.
        if (!name.empty() && name[0] == '.')
            return;
        // A listener may add another while it is told.
        auto listeners = changed_;
        for (const auto& listener : listeners)
            if (listener)
                listener();
    });
    // Must follow the assignment of watcher_, as watchFolders does nothing without it.
    watchFolders();
}

// May be called again at any time: calendar folders already watched are skipped, and only new ones
// are added.
void MacCalendars::watchFolders()
{
    if (!watcher_)
        return;
    watcher_->watch(folder_);
    for (const auto& name : entries(folder_)) {
        std::string path = folder_ + "/" + name;
        if (isDirectory(path) && !watcher_->watching(path))
            watcher_->watch(path);
    }
}

} // namespace ovra
