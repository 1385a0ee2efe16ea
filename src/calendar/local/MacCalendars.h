#pragma once
#include "calendar/EventDraft.h"
#include "calendar/Meeting.h"
#include "calendar/local/LocalEvent.h"
#include "platform/Task.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra {

class FileWatcher;
class SerialQueue;
class Settings;

// The user's own calendars on this computer: a vdir tree shared with other calendar programs. Each
// folder of the root is one calendar (its "displayname" and "color" files name and colour it), each
// ".ics" file in it holds one event with its overrides. The calendar whose folder is "personal" is the
// default one (else the first folder by name). Main thread, except for the reading of a fetch.
class MacCalendars {
public:
    // Settings: the root folder (default $XDG_DATA_HOME/calendars) and the user's own addresses,
    // which mark the participants that are the user.
    static constexpr const char* folderKey = "localCalendarsFolder";
    static constexpr const char* addressesKey = "localCalendarAddresses";
    static constexpr const char* defaultFolderName = "personal";

    struct Fetched {
        std::vector<CalendarInfo> calendars;
        std::vector<Meeting> meetings;
        std::vector<std::string> errors;
    };
    struct Window {
        SystemTime start;
        SystemTime end;
    };
    using EnableTest = std::function<bool(const CalendarInfo&)>;

    MacCalendars(std::string folder, std::vector<std::string> selfAddresses);
    ~MacCalendars();
    // The instance for the standard settings, made on first use.
    static MacCalendars& shared();
    static std::string defaultFolder();

    const std::string& folder() const { return folder_; }

    // Makes a missing folder with one calendar, "Personal"; throws AuthError::server with
    // accessMessage() when the folder isn't readable and writable, or in a tool run.
    void requestAccess();
    // Every calendar, and the meetings of the enabled ones in the window (at most 1460 days long).
    Task<Fetched> fetch(std::string accountID, Window range, EnableTest isEnabled);
    std::vector<CalendarInfo> calendars(const std::string& accountID) const;

    std::optional<Meeting> create(const EventDraft& draft, const CalendarInfo& calendar);
    // A calendar or event that is gone is refused with CalendarError (status 0, provider apple).
    // Changes only the meeting's occurrence; notes are written only when they differ from the
    // meeting's description.
    std::optional<Meeting> update(const Meeting& meeting, const EventDraft& draft, const CalendarInfo& calendar);
    // Removes only the meeting's occurrence.
    void remove(const Meeting& meeting);

    // Calls back on the main loop whenever a file of the calendars changes, also by other programs.
    // Each call adds a listener; all of them hear every change.
    void watchChanges(std::function<void()> changed);

    static std::string accessMessage(const std::string& folder);

private:
    struct Found;
    void checkAccess() const;
    std::string calendarFolder(const std::string& id) const;
    Found event(const Meeting& meeting) const;
    std::optional<Meeting> readBack(const std::string& path, const std::string& uid, SystemTime start,
                                    const CalendarInfo& calendar) const;
    void watchFolders();

    std::string folder_;
    std::vector<std::string> selfAddresses_;
    std::unique_ptr<SerialQueue> reader_;
    std::unique_ptr<FileWatcher> watcher_;
    std::vector<std::function<void()>> changed_;
};

struct CalendarFolderReading {
    std::vector<LocalEvent> events;
    int unreadableEvents = 0;  // left out for a missing or malformed start
};

// One .ics file of a calendar folder, which any program of the user may have put there: only a
// regular file of at most 64 MiB is read; nothing when it is gone. Throws std::system_error for a
// FIFO, a device or a socket (never waiting on one), for a bigger file and when it can't be read.
inline constexpr std::size_t maxCalendarFileBytes = 64 * 1024 * 1024;
std::optional<std::string> readCalendarFile(const std::string& path);

// Reads every event of one calendar folder that overlaps the window; files that can't be read are
// skipped. Skipped files, left-out events, unknown zones and cut series are logged once per file
// (its name, never event text).
CalendarFolderReading readCalendarFolder(const std::string& folder, SystemTime from, SystemTime to,
                                         const std::vector<std::string>& selfAddresses);

} // namespace ovra
