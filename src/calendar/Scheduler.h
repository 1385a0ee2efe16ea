#pragma once
#include "calendar/CalendarSource.h"
#include "calendar/Meeting.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "platform/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ovra {

class CalendarEditor;
class Settings;
class SystemSignal;
struct EventDraft;

// The one object that knows the coming meetings and decides which of them is due for an overlay. It
// sleeps until the next moment something can become due (a meeting's start minus the lead time, a
// snooze's end, a pause's end; every 5 s while a due meeting waits to be offered) and looks again after
// each refresh, every 300 s and after a wake-up, a change of the clock or of the local calendars. It keeps
// which meetings it offered, which the user snoozed and whether overlays are paused, and derives the
// visible meetings from the user's calendar choices. Main thread only.
class Scheduler {
public:
    static constexpr Duration refreshInterval = std::chrono::seconds(300);
    // How soon a meeting that is due but couldn't be offered (refused, or behind another) is offered
    // again.
    static constexpr Duration checkInterval = std::chrono::seconds(5);
    static constexpr Duration lateCutoff = std::chrono::seconds(300);
    static constexpr double maxLeadMinutes = 1440;
    // How long before a due moment `onComingDue` is told. Long timers may fire half a second off the
    // moment; the due timer wakes this far ahead and times the moment itself with a short, exact one.
    static constexpr Duration comingDueLead = std::chrono::milliseconds(1500);

    // Reads the stored shown, snoozed and paused state and prunes it; fetches nothing.
    explicit Scheduler(CalendarSource& source);
    Scheduler(CalendarSource& source, Settings& settings, SystemSignal* wake = nullptr,
              SystemSignal* calendarsChanged = nullptr);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Starts the refresh timer, listens for wake-ups and calendar changes, and starts a first refresh.
    void start();
    // One refresh at a time; a call during one only asks for one more afterwards.
    Task<void> refresh();
    // Starts a refresh soon on the main loop and returns at once.
    void refreshInBackground();
    // The due check. A one-shot timer runs it at the next due moment (or the end of a pause); it is
    // re-armed after each check, snooze and change of the lead time (refreshes end with a check).
    void tick();
    // The earliest moment after the instant at which a meeting becomes due (its start minus the lead
    // time, or its snooze's end).
    std::optional<SystemTime> nextDueMoment(SystemTime after);
    void snooze(const Meeting& meeting, double seconds);
    // The first overlay meeting whose end is after the instant (it may be under way).
    std::optional<Meeting> nextMeeting(SystemTime at);

    // Visible meetings that may raise an overlay, in start order.
    const std::vector<Meeting>& meetings();
    // Meetings of the enabled calendars (and, with "onlyWithVideo", only those with a join link).
    const std::vector<Meeting>& visibleMeetings();
    // How many times the visible meetings were worked out anew: equal counts, equal lists.
    int visibleRevisionCount() const { return visibleRevision_; }

    bool isEnabled(const CalendarInfo& calendar) const;
    void setCalendar(const CalendarInfo& calendar, bool enabled);
    int enabledCalendarCount() const;

    std::optional<SystemTime> pausedUntil() const { return pausedUntil_; }
    void setPausedUntil(std::optional<SystemTime> until);

    // Offered the due meeting; answers whether an overlay now shows it.
    std::function<bool(const Meeting&)> onDue;
    // Told once, `comingDueLead` before a meeting's due moment (not while paused), so the overlay can be
    // made ready; `onDue` follows at the moment itself.
    std::function<void(const Meeting&)> onComingDue;
    // After every due check, and after a refresh that found no account.
    std::function<void()> onChange;

    const std::vector<CalendarInfo>& calendars() const { return calendars_; }
    const std::vector<Meeting>& allMeetings() const { return allMeetings_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    bool isRefreshing() const { return isRefreshing_; }
    bool isSample() const { return isSample_; }
    int settingsRevision() const { return settingsRevision_; }
    std::optional<TimeRange> loadedRange() const { return loadedRange_; }
    std::optional<TimeRange> browseRange() const { return browseRange_; }
    // The interval the calendar page shows; a refresh follows when it isn't loaded yet.
    void setBrowseRange(std::optional<TimeRange> range);
    // Visible meetings that overlap the interval (one starting at its start always counts).
    std::vector<Meeting> meetings(TimeRange range);

    // Editing from the calendar page: the own copy changes at once, then the editor is asked; its
    // version replaces the copy, a failure restores the old one and is thrown on.
    void setEditor(CalendarEditor* editor) { editor_ = editor; }
    std::optional<CalendarInfo> calendar(const Meeting& meeting) const;
    std::vector<CalendarInfo> writableCalendars() const;
    std::optional<CalendarInfo> defaultCalendar() const;
    bool accountCanEdit(const std::string& accountID) const;
    Task<void> create(EventDraft draft, CalendarInfo calendar);
    Task<void> update(Meeting meeting, EventDraft draft, bool notify);
    Task<void> remove(Meeting meeting, bool notify);
    Task<void> respond(Meeting meeting, Meeting::Response answer);

    // Ends when the scheduler goes: holders of a plain pointer to it check this first.
    Lifetime::Token lifetime() const { return life_.token(); }

    // Fills the scheduler with sample data (previews, captures); it then never fetches them.
    void loadSample(std::vector<CalendarInfo> calendars, std::vector<Meeting> meetings);

    // Named listeners that follow the lists; each gets the whole new list on every assignment.
    void setMeetingListener(const std::string& name, std::function<void(const std::vector<Meeting>&)> listener);
    void setCalendarListener(const std::string& name, std::function<void(const std::vector<CalendarInfo>&)> listener);
    // Called after an observable field changed (lists, error, refreshing, pause, revision, sample).
    Subscription observe(std::function<void()> observer);

    // The key of the shown and snoozed records: the id, "@", the start's whole seconds.
    static std::string key(const Meeting& meeting);
    // The "leadMinutes" setting, the one reader of it: minutes (fractions count) before a meeting's
    // start that its overlay is due, within 0...1440; 0 when absent or not a finite number.
    static double leadMinutes(const Settings& settings);
    // From the earlier of today's midnight and an hour ago, to midnight 15 days after today's.
    static TimeRange pollRange(SystemTime now);

private:
    struct VisibleSettings {
        std::map<std::string, bool> choices;
        std::set<std::string> settledAccounts;
        bool onlyVideo = false;
        bool operator==(const VisibleSettings&) const = default;
    };
    VisibleSettings currentVisibleSettings() const;
    static bool enabledUnder(const CalendarInfo& calendar, const VisibleSettings& settings);
    void settleChoices();
    void setCalendars(std::vector<CalendarInfo> calendars);
    void setAllMeetings(std::vector<Meeting> meetings);
    void dropVisibleCache();
    bool isDue(const Meeting& m, SystemTime now, Duration leadTime) const;
    void markShown(const Meeting& meeting);
    void pruneSaved();
    void saveShown();
    void saveSnoozed();
    void changed();
    void replace(const std::string& id, std::optional<Meeting> with);
    CalendarEditor& editor() const;
    std::map<std::string, SystemTime> readDates(const char* key) const;

    CalendarSource& source_;
    Settings& settings_;
    SystemSignal* wake_;
    SystemSignal* calendarsChanged_;
    CalendarEditor* editor_ = nullptr;
    Lifetime life_;

    std::vector<CalendarInfo> calendars_;
    std::vector<Meeting> allMeetings_;
    Signal<const std::vector<Meeting>&> meetingsAssigned_;
    Signal<const std::vector<CalendarInfo>&> calendarsAssigned_;
    std::map<std::string, Subscription> meetingListeners_;
    std::map<std::string, Subscription> calendarListeners_;
    std::optional<std::vector<Meeting>> visibleCache_;
    std::optional<std::vector<Meeting>> meetingsCache_;
    int visibleRevision_ = 0;
    std::optional<VisibleSettings> visibleSettings_;
    Subscription settingsObserver_;
    int settingsRevision_ = 0;
    std::optional<std::string> lastError_;
    bool isRefreshing_ = false;
    std::optional<TimeRange> browseRange_;
    bool isSample_ = false;
    std::optional<TimeRange> loadedRange_;
    std::unordered_map<std::string, SystemTime> shown_;
    std::unordered_map<std::string, SystemTime> snoozedUntil_;
    void armDueTimer();
    // The earliest due moment after the instant and the meeting that falls due at it.
    std::optional<std::pair<SystemTime, const Meeting*>> nextDue(SystemTime after);

    std::vector<Timer> timers_;
    Timer dueTimer_;
    bool dueWaiting_ = false;
    std::optional<SystemTime> comingDueTold_;
    bool started_ = false;
    Subscription leadObserver_;
    std::vector<Subscription> signalListens_;
    std::optional<SystemTime> pausedUntil_;
    bool refreshAgain_ = false;
    bool writingChoices_ = false;  // setCalendar counts its own change once
    Signal<> changed_;
};

} // namespace ovra
