/*
 * Fetches meetings, filters them by the user's calendar choices and offers one due meeting at a
 * time to the overlay. A refresh puts the fetched lists in calendars_ and allMeetings_, settles
 * choices for calendars new to it and ends in tick, which offers through onDue and has armDueTimer
 * set a timer for the next moment worth a look. visibleMeetings and meetings are cached filters
 * over those lists, so whatever changes a list or a choice has to call dropVisibleCache. Shown,
 * snoozed and paused state is written to the settings as it changes and read back by the
 * constructor. No due timer is armed before start has run.
 */
#include "calendar/Scheduler.h"

#include "calendar/LocalCalendar.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/SystemSignals.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ovra {

namespace {

using Json = nlohmann::json;

constexpr const char* shownKey = "shownMeetings";
constexpr const char* snoozedKey = "snoozedMeetings";
constexpr const char* pausedKey = "pausedUntil";
constexpr const char* choicesKey = "calendarChoices";
constexpr const char* settledKey = "calendarChoicesSettled";
constexpr const char* onlyVideoKey = "onlyWithVideo";
constexpr const char* leadKey = "leadMinutes";

// Turns a record map into one JSON object of key to encoded date, the shape readDates expects
// back.
Json encodeDates(const std::unordered_map<std::string, SystemTime>& map)
{
    Json out = Json::object();
    for (auto& [key, time] : map)
        out[key] = Settings::encodeDate(time);
    return out;
}

} // namespace

Scheduler::Scheduler(CalendarSource& source) : Scheduler(source, Settings::standard()) {}

Scheduler::Scheduler(CalendarSource& source, Settings& settings, SystemSignal* wake, SystemSignal* calendarsChanged)
    : source_(source), settings_(settings), wake_(wake), calendarsChanged_(calendarsChanged)
{
    for (auto& [k, t] : readDates(shownKey))
        shown_.emplace(k, t);
    for (auto& [k, t] : readDates(snoozedKey))
        snoozedUntil_.emplace(k, t);
    // Goes through the setter although the value was just read. The timer stays unarmed because
    // started_ is still false.
    setPausedUntil(settings_.date(pausedKey));
    pruneSaved();
    // Watches every key but reacts only to the three that decide visibility; an empty key counts
    // as a possible change of any of them. Until visibleMeetings has run once there is no snapshot
    // in visibleSettings_ to compare with and no filtered list to drop, so the change is ignored.
    settingsObserver_ = settings_.observe("", [this](const std::string& key) {
        if (!visibleSettings_ || writingChoices_)
            return;
        if (!key.empty() && key != choicesKey && key != settledKey && key != onlyVideoKey)
            return;
        // Compares values rather than trusting the notification, so rewriting the same choices
        // keeps the cached lists and the revision.
        if (currentVisibleSettings() != *visibleSettings_) {
            dropVisibleCache();
            ++settingsRevision_;
            changed();
        }
    });
}

Scheduler::~Scheduler()
{
    // Ends the lifetime first: the posted refreshes and due timers wrapped by life_.guard, and a
    // refresh suspended in its fetch, check it before touching members.
    life_.end();
    settingsObserver_.disconnect();
    signalListens_.clear();
}

// Reads a map written by encodeDates. It is all or nothing: a single value that doesn't decode
// yields an empty map, as does a missing or non-object setting.
std::map<std::string, SystemTime> Scheduler::readDates(const char* key) const
{
    std::map<std::string, SystemTime> out;
    auto stored = settings_.value(key);
    if (!stored || !stored->is_object())
        return out;
    for (auto& [k, v] : stored->items()) {
        auto t = Settings::decodeDate(v);
        if (!t)
            return {};
        out.emplace(k, *t);
    }
    return out;
}

void Scheduler::start()
{
    timers_.push_back(MainLoop::main().every(refreshInterval, [this] { refreshInBackground(); }));
    // Must come before any check, since armDueTimer returns at once while this is false.
    started_ = true;
    // A new lead time moves every due moment, so the timer set for the old one has to be worked
    // out again.
    leadObserver_ = settings_.observe(leadKey, [this](const std::string&) { armDueTimer(); });
    if (wake_)
        signalListens_.push_back(wake_->listen([this] { refreshInBackground(); }));
    if (calendarsChanged_)
        signalListens_.push_back(calendarsChanged_->listen([this] {
            if (source_.hasMacCalendars())
                refreshInBackground();
        }));
    refreshInBackground();
}

void Scheduler::refreshInBackground()
{
    // Posted rather than run in place, so a caller in the middle of its own work, such as refresh
    // itself, isn't re-entered. The guard drops the call if the scheduler is gone by then.
    MainLoop::main().post(life_.guard([this] { spawn(refresh()); }));
}

Task<void> Scheduler::refresh()
{
    // The running refresh may already have read the old choices or range, so a call during it
    // leaves a note that is honoured at its end. Several such calls lead to one further refresh.
    if (isRefreshing_) {
        refreshAgain_ = true;
        co_return;
    }
    if (!source_.hasAccounts()) {
        if (!allMeetings_.empty())
            setAllMeetings({});
        if (!calendars_.empty())
            setCalendars({});
        // With nothing loaded no range may count as loaded, or a later account's meetings would
        // seem to be there already.
        loadedRange_.reset();
        if (lastError_) {
            lastError_.reset();
            changed();
        }
        if (onChange)
            onChange();
        co_return;
    }
    isRefreshing_ = true;
    changed();
    TimeRange window = pollRange(systemNow());
    // Widens the polled window to take in the browsed range. The result is one unbroken interval,
    // so any gap between the two is fetched as well.
    if (browseRange_)
        window = {std::min(window.start, browseRange_->start), std::max(window.end, browseRange_->end)};

    // Taken before the wait and kept in the coroutine's own frame, so it can still be asked after
    // the scheduler has been destroyed; after the await no member may be touched until it has been
    // checked.
    Lifetime::Token alive = life_.token();
    CalendarFetch result;
    bool fetched = true;
    try {
        result = co_await source_.fetch(window, [this](const CalendarInfo& c) { return isEnabled(c); });
    } catch (...) {
        // A fetch that throws leaves both lists and loadedRange_ as they were; only the error text
        // changes, and the due check below still runs on the old meetings.
        fetched = false;
        result.failures.push_back(describe(std::current_exception()));
    }
    if (!alive)
        co_return;

    if (fetched) {
        // A source that failed this time keeps its last good meetings, so a passing outage doesn't
        // cost an overlay.
        std::unordered_set<std::string> failedAccounts(result.failedAccounts.begin(), result.failedAccounts.end());
        std::unordered_set<std::string> failedCalendars(result.failedCalendars.begin(), result.failedCalendars.end());
        if (!failedAccounts.empty() || !failedCalendars.empty()) {
            std::unordered_set<std::string> known;
            for (auto& c : result.calendars)
                known.insert(c.id());
            // A failed account's calendars are carried over unless this fetch did return them,
            // which avoids duplicates. Without them visibleMeetings would hide the kept meetings,
            // as it shows only those whose calendar is in calendars_.
            for (auto& c : calendars_)
                if (failedAccounts.count(c.accountID) && !known.count(c.id()))
                    result.calendars.push_back(c);
            std::vector<Meeting> kept;
            for (auto& m : allMeetings_)
                if (failedAccounts.count(m.accountID) || failedCalendars.count(m.calendarID))
                    kept.push_back(m);
            if (!kept.empty())
                result.meetings = mergeMeetings({std::move(result.meetings), std::move(kept)});
        }
        if (result.calendars != calendars_)
            setCalendars(std::move(result.calendars));
        // Has to follow setCalendars, because it settles the choices for what is in calendars_.
        settleChoices();
        if (result.meetings != allMeetings_)
            setAllMeetings(std::move(result.meetings));
        loadedRange_ = window;
    }
    pruneSaved();
    std::optional<std::string> error;
    // Joins the failures with line breaks: "A" and "B" become "A\nB", and no failures leave the
    // error empty, which clears an earlier one.
    for (size_t i = 0; i < result.failures.size(); ++i)
        error = (i ? *error + "\n" : std::string()) + result.failures[i];
    if (error != lastError_) {
        lastError_ = error;
        changed();
    }
    // The new list may hold a meeting that is due already, and the due timer has to be set afresh
    // from it.
    tick();
    if (refreshAgain_) {
        refreshAgain_ = false;
        // Only posts, so the next refresh begins after isRefreshing_ is cleared below and isn't
        // turned away by it.
        refreshInBackground();
    }
    isRefreshing_ = false;
    changed();
}

// Whether the meeting is due now and not offered yet: from its start minus the lead time (or its
// snooze's end) until the late cutoff after its start, or its snooze's end, before it ends.
bool Scheduler::isDue(const Meeting& m, SystemTime now, Duration leadTime) const
{
    // Cheap time tests first; the key is built only for meetings around now.
    SystemTime base = m.start - leadTime;
    // With a 10 minute lead, a meeting from 10:00 to 10:30 passes from 9:50:00 up to, but not
    // including, 10:30:00.
    if (now < base || now >= m.end)
        return false;
    std::string k = key(m);
    if (shown_.count(k))
        return false;
    auto snoozed = snoozedUntil_.find(k);
    // The cutoff applies only without a snooze. The 10:00 meeting is last due at 10:05:00, but
    // snoozed until 10:14 it is due from 10:14 until its end at 10:30.
    if (snoozed == snoozedUntil_.end() && now > m.start + lateCutoff)
        return false;
    SystemTime showTime = snoozed == snoozedUntil_.end() ? base : std::max(base, snoozed->second);
    return now >= showTime;
}

void Scheduler::tick()
{
    SystemTime now = systemNow();
    // An expired pause is lifted before the loop, so a meeting due at this very moment is offered
    // instead of being swallowed as paused.
    if (pausedUntil_ && *pausedUntil_ <= now)
        setPausedUntil(std::nullopt);
    auto leadTime = std::chrono::duration_cast<Duration>(Seconds(leadMinutes(settings_) * 60));
    // One meeting is offered per check; one still due (refused, or behind the one offered) is
    // offered again at the next check.
    bool offered = false;
    dueWaiting_ = false;
    for (const Meeting& m : meetings()) {
        if (now < m.start - leadTime)
            break; // in start order: none later is due yet
        if (!isDue(m, now, leadTime))
            continue;
        // Meetings that fall due during a pause are recorded as shown, so they don't all pop up
        // when it ends.
        if (pausedUntil_) {
            markShown(m);
            continue;
        }
        // A second due meeting waits for a later check; dueWaiting_ makes armDueTimer schedule
        // that one soon, since nextDue looks only at future moments and would miss it.
        if (offered) {
            dueWaiting_ = true;
            break;
        }
        offered = true;
        Meeting due = m;
        if (onDue && onDue(due)) {
            markShown(due);
            continue;
        }
        dueWaiting_ = true;
        break;
    }
    armDueTimer();
    if (onChange)
        onChange();
}

std::optional<SystemTime> Scheduler::nextDueMoment(SystemTime after)
{
    auto next = nextDue(after);
    return next ? std::optional(next->first) : std::nullopt;
}

// Scans for the smallest due moment strictly after the instant; on a tie the meeting listed first
// wins. The returned pointer leads into the cached list of meetings() and is good only until
// dropVisibleCache.
std::optional<std::pair<SystemTime, const Meeting*>> Scheduler::nextDue(SystemTime after)
{
    auto leadTime = std::chrono::duration_cast<Duration>(Seconds(leadMinutes(settings_) * 60));
    std::optional<SystemTime> next;
    const Meeting* meeting = nullptr;
    for (const Meeting& m : meetings()) {
        SystemTime base = m.start - leadTime;
        if (next && base >= *next && snoozedUntil_.empty())
            break;  // in start order, nothing later can come earlier
        if (after >= m.end)
            continue;
        std::string k = key(m);
        if (shown_.count(k))
            continue;
        auto snoozed = snoozedUntil_.find(k);
        SystemTime moment = snoozed == snoozedUntil_.end() ? base : std::max(base, snoozed->second);
        if (snoozed == snoozedUntil_.end() && moment > m.start + lateCutoff)
            continue;
        // Moments already reached are tick's business. A snooze that runs to or past the meeting's
        // end never comes due: one until 10:40 for a meeting ending 10:30 is skipped here.
        if (moment <= after || moment >= m.end)
            continue;
        if (!next || moment < *next) {
            next = moment;
            meeting = &m;
        }
    }
    if (!next)
        return std::nullopt;
    return std::pair(*next, meeting);
}

// Sets the single due timer to the earliest of three moments: the next due meeting, the end of a
// pause and the retry for a waiting meeting. Anything that shifts one of them has to call this
// again.
void Scheduler::armDueTimer()
{
    if (!started_)
        return;
    SystemTime now = systemNow();
    auto due = nextDue(now);
    auto moment = due ? std::optional(due->first) : std::nullopt;
    // The end of a pause is a moment of its own: the check that ends it tells the tray.
    if (pausedUntil_ && *pausedUntil_ > now && (!moment || *pausedUntil_ < *moment))
        moment = pausedUntil_;
    // The retry only ever brings the moment forward: with the next one 20 s away the check comes
    // in 5 s, with it 3 s away it stays at 3 s.
    if (dueWaiting_ && (!moment || now + checkInterval < *moment))
        moment = now + checkInterval;
    if (!moment) {
        dueTimer_.cancel();
        return;
    }
    Duration wait = *moment - now;
    bool meetingDue = due && due->first == *moment && !pausedUntil_;
    // A meeting due in 60 s first gets a timer of 58.5 s that only arms again; the second run then
    // sets the last stretch of about 1.5 s and tells onComingDue.
    if (meetingDue && wait > comingDueLead) {
        // Wakes ahead and arms again: from there on the timer is short and exact.
        dueTimer_ = MainLoop::main().after(wait - comingDueLead, life_.guard([this] { armDueTimer(); }));
        return;
    }
    dueTimer_ = MainLoop::main().after(wait, life_.guard([this] { tick(); }));
    if (meetingDue && wait > Duration::zero() && comingDueTold_ != *moment) {
        // Noted before the callback, so arming again for the same moment, even from inside it,
        // doesn't tell it twice. Meetings that share a moment get one call between them.
        comingDueTold_ = *moment;
        if (onComingDue)
            onComingDue(*due->second);
    }
}

void Scheduler::markShown(const Meeting& meeting)
{
    std::string k = key(meeting);
    // Stored with the meeting's end, not the time of showing, so pruneSaved keeps the record until
    // a day after the meeting is over.
    shown_[k] = meeting.end;
    saveShown();
    if (snoozedUntil_.erase(k))
        saveSnoozed();
}

void Scheduler::snooze(const Meeting& meeting, double seconds)
{
    std::string k = key(meeting);
    // isDue and nextDue skip whatever is in shown_, so the record must go or the snooze would
    // never bring the meeting back.
    shown_.erase(k);
    saveShown();
    snoozedUntil_[k] = systemNow() + std::chrono::duration_cast<Duration>(Seconds(seconds));
    saveSnoozed();
    armDueTimer();
}

void Scheduler::saveShown() { settings_.set(shownKey, encodeDates(shown_)); }
void Scheduler::saveSnoozed() { settings_.set(snoozedKey, encodeDates(snoozedUntil_)); }

// Forgets records whose time is at least 24 hours past: the meeting's end for shown ones, the
// snooze's end for snoozed ones. The settings are written only if something was removed.
void Scheduler::pruneSaved()
{
    SystemTime now = systemNow();
    SystemTime cutoff = now - std::chrono::seconds(86400);
    if (std::erase_if(shown_, [&](auto& entry) { return entry.second <= cutoff; }))
        saveShown();
    if (std::erase_if(snoozedUntil_, [&](auto& entry) { return entry.second <= cutoff; }))
        saveSnoozed();
    if (pausedUntil_ && *pausedUntil_ <= now)
        setPausedUntil(std::nullopt);
}

void Scheduler::setPausedUntil(std::optional<SystemTime> until)
{
    // The value is stored on every call, but the timer and the observers are bothered only by a
    // real change.
    bool different = until != pausedUntil_;
    pausedUntil_ = until;
    if (until)
        settings_.setDate(pausedKey, *until);
    else
        settings_.remove(pausedKey);
    if (different) {
        armDueTimer();
        changed();
    }
}

// Returns a copy, so the result outlives the cached list.
std::optional<Meeting> Scheduler::nextMeeting(SystemTime at)
{
    for (auto& m : meetings())
        if (m.end > at)
            return m;
    return std::nullopt;
}

// Since the start is part of the key, a meeting moved to another time counts as new and is offered
// again even if it was shown at the old one. The same goes for occurrences that share an id.
std::string Scheduler::key(const Meeting& meeting)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(meeting.start.time_since_epoch()).count();
    return meeting.id + "@" + std::to_string(seconds);
}

TimeRange Scheduler::pollRange(SystemTime now)
{
    SystemTime today = LocalCalendar::startOfDay(now);
    // At 00:30 this gives 23:30 of the day before, so meetings around midnight aren't lost; at
    // 15:00 it gives today's midnight.
    SystemTime start = std::min(today, now - std::chrono::seconds(3600));
    SystemTime end = LocalCalendar::startOfDay(LocalCalendar::addDays(today, 15));
    return {start, end};
}

// Reads the three visibility settings into one comparable value. One entry of the wrong type
// empties its whole group, so a damaged record falls back to the defaults instead of being half
// applied.
Scheduler::VisibleSettings Scheduler::currentVisibleSettings() const
{
    VisibleSettings s;
    if (auto stored = settings_.value(choicesKey); stored && stored->is_object()) {
        for (auto& [k, v] : stored->items()) {
            if (!v.is_boolean()) {
                s.choices.clear();
                break;
            }
            s.choices[k] = v.get<bool>();
        }
    }
    if (auto stored = settings_.value(settledKey); stored && stored->is_array()) {
        for (auto& v : *stored) {
            if (!v.is_string()) {
                s.settledAccounts.clear();
                break;
            }
            s.settledAccounts.insert(v.get<std::string>());
        }
    }
    auto video = settings_.value(onlyVideoKey);
    s.onlyVideo = video && video->is_boolean() && video->get<bool>();
    return s;
}

// An explicit choice wins, first under id(), then under googleID. Without one, a calendar of a
// settled account or one not selected in Google is on only if primary; any other is on.
bool Scheduler::enabledUnder(const CalendarInfo& c, const VisibleSettings& s)
{
    if (auto it = s.choices.find(c.id()); it != s.choices.end())
        return it->second;
    if (auto it = s.choices.find(c.googleID); it != s.choices.end())
        return it->second;
    if (s.settledAccounts.count(c.accountID) || !c.googleSelected)
        return c.isPrimary;
    return true;
}

bool Scheduler::isEnabled(const CalendarInfo& calendar) const
{
    return enabledUnder(calendar, currentVisibleSettings());
}

void Scheduler::setCalendar(const CalendarInfo& calendar, bool enabled)
{
    VisibleSettings s = currentVisibleSettings();
    s.choices[calendar.id()] = enabled;
    // Keeps the settings observer quiet during the write; the steps it would take follow here, so
    // the revision rises by one, not two.
    writingChoices_ = true;
    settings_.set(choicesKey, Json(s.choices));
    writingChoices_ = false;
    dropVisibleCache();
    ++settingsRevision_;
    changed();
    // The fetch is given isEnabled as its filter, so a calendar just switched on may have no
    // meetings loaded yet.
    refreshInBackground();
}

int Scheduler::enabledCalendarCount() const
{
    int count = 0;
    for (auto& c : calendars_)
        count += isEnabled(c) ? 1 : 0;
    return count;
}

// Writes down a choice for each calendar that has none, with the same result enabledUnder gives
// now, so nothing switches on or off by this. Once its account is settled, a calendar that turns
// up later starts off unless it is primary.
void Scheduler::settleChoices()
{
    VisibleSettings read = currentVisibleSettings();
    auto choices = read.choices;
    auto settled = read.settledAccounts;
    bool changedAny = false;
    for (auto& c : calendars_) {
        if (choices.count(c.id()) || choices.count(c.googleID))
            continue;
        choices[c.id()] = read.settledAccounts.count(c.accountID) ? c.isPrimary : (c.googleSelected || c.isPrimary);
        changedAny = true;
    }
    for (auto& c : calendars_)
        if (settled.insert(c.accountID).second)
            changedAny = true;
    if (!changedAny)
        return;
    settings_.set(choicesKey, Json(choices));
    settings_.set(settledKey, Json(std::vector<std::string>(settled.begin(), settled.end())));
    dropVisibleCache();
}

const std::vector<Meeting>& Scheduler::visibleMeetings()
{
    if (visibleCache_)
        return *visibleCache_;
    VisibleSettings s = currentVisibleSettings();
    std::unordered_set<std::string> enabled;
    for (auto& c : calendars_)
        if (enabledUnder(c, s))
            enabled.insert(c.id());
    std::vector<Meeting> out;
    for (auto& m : allMeetings_)
        if (enabled.count(m.calendarID) && (!s.onlyVideo || m.joinURL))
            out.push_back(m);
    visibleCache_ = std::move(out);
    ++visibleRevision_;
    // The snapshot this list was built from; the settings observer compares later values with it.
    visibleSettings_ = std::move(s);
    return *visibleCache_;
}

// Filtering keeps the order of allMeetings_, and the early exits in tick, nextDue and nextMeeting
// rely on that order being by start.
const std::vector<Meeting>& Scheduler::meetings()
{
    if (meetingsCache_ && visibleCache_)
        return *meetingsCache_;
    const auto& visible = visibleMeetings();
    std::vector<Meeting> out;
    for (auto& m : visible)
        if (m.triggersOverlay)
            out.push_back(m);
    meetingsCache_ = std::move(out);
    return *meetingsCache_;
}

// Both go together because the overlay list is derived from the visible one. References and
// pointers into either are dead after this.
void Scheduler::dropVisibleCache()
{
    visibleCache_.reset();
    meetingsCache_.reset();
}

void Scheduler::setCalendars(std::vector<CalendarInfo> calendars)
{
    // Compared before the move below. Listeners get the list on every assignment, observers hear
    // only of a difference.
    bool different = calendars != calendars_;
    calendars_ = std::move(calendars);
    dropVisibleCache();
    calendarsAssigned_.send(calendars_);
    if (different)
        changed();
}

void Scheduler::setAllMeetings(std::vector<Meeting> meetings)
{
    bool different = meetings != allMeetings_;
    allMeetings_ = std::move(meetings);
    dropVisibleCache();
    meetingsAssigned_.send(allMeetings_);
    if (different)
        changed();
}

void Scheduler::loadSample(std::vector<CalendarInfo> calendars, std::vector<Meeting> meetings)
{
    isSample_ = true;
    // Fetching is bypassed here, so the start order the due checks need is made on the spot; equal
    // starts keep the order given.
    std::stable_sort(meetings.begin(), meetings.end(), [](const Meeting& a, const Meeting& b) { return a.start < b.start; });
    setCalendars(std::move(calendars));
    setAllMeetings(std::move(meetings));
    // Spans all time, so any browsed range lies within what is loaded.
    loadedRange_ = TimeRange{SystemTime::min(), SystemTime::max()};
    changed();
}

void Scheduler::setMeetingListener(const std::string& name, std::function<void(const std::vector<Meeting>&)> listener)
{
    // Stored under the name, so a second listener of the same name takes the first one's place.
    meetingListeners_[name] = meetingsAssigned_.connect(std::move(listener));
}

void Scheduler::setCalendarListener(const std::string& name,
                                    std::function<void(const std::vector<CalendarInfo>&)> listener)
{
    calendarListeners_[name] = calendarsAssigned_.connect(std::move(listener));
}

double Scheduler::leadMinutes(const Settings& settings)
{
    // The file is shared with other processes: a huge or negative value mustn't reach time arithmetic.
    double lead = settings.number(leadKey, 0);
    // 0.5 stays half a minute, 5000 becomes 1440 and -3 becomes 0. The finite test comes first
    // because clamp would let a NaN through.
    return std::isfinite(lead) ? std::clamp(lead, 0.0, maxLeadMinutes) : 0;
}

Subscription Scheduler::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

void Scheduler::changed() { changed_.send(); }

} // namespace ovra
