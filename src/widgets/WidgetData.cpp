/*
 * Keeps today's meetings and the battery reading, answers questions about free time, the next
 * meeting and the load of the day, and swaps the shown data for samples and back. Lists from the
 * scheduler pass through setMeetings, which filters and sorts them into today_; nextUp and load
 * walk that list in its order and so depend on the sorting. A battery reading runs as a job on the
 * reader queue and comes back as a callback posted to the main loop, where the fields are changed.
 * Changes to the shown data end in changed_, which tells the observers.
 */
#include "widgets/WidgetData.h"

#include "calendar/LocalCalendar.h"
#include "calendar/Scheduler.h"
#include "platform/HttpClient.h"
#include "platform/MediaPlayers.h"
#include "platform/OvraClock.h"
#include "themes/services/MusicControl.h"

#include <algorithm>

namespace ovra {

namespace {

SystemTime plus(SystemTime t, double seconds)
{
    return t + std::chrono::duration_cast<SystemTime::duration>(Seconds(seconds));
}

double secondsBetween(SystemTime from, SystemTime to) { return Seconds(to - from).count(); }

} // namespace

WidgetData& WidgetData::shared()
{
    // Kept to the very end: its queues belong to a main loop that may be gone by exit.
    static WidgetData* data = [] {
        // No loop of its own: each use takes the main loop of that moment, since a tool mode or a
        // test may put another one in place of the first.
        auto* d = new WidgetData(PowerSources("/"), nullptr, Sources{});
        // The music control tells when the players refuse its calls.
        d->musicBlockedChanges_ = MusicControl::observeBlocked([d](bool blocked) { d->setMusicBlocked(blocked); });
        // Read after the observer is in place, so a change between the two steps isn't missed. The
        // field is set without publishing, since nobody can observe the object before this
        // initializer returns.
        d->musicBlocked_ = MusicControl::blocked();
        return d;
    }();
    return *data;
}

WidgetData::WidgetData(PowerSources power, MainLoop& loop) : WidgetData(std::move(power), loop, Sources{}) {}

WidgetData::WidgetData(PowerSources power, MainLoop& loop, Sources sources)
    : WidgetData(std::move(power), &loop, std::move(sources))
{
}

WidgetData::WidgetData(PowerSources power, MainLoop* loop, Sources sources)
    : power_(std::move(power)), ownLoop_(loop), sources_(std::move(sources))
{
}

WidgetData::~WidgetData()
{
    // The lifetime ends before the drain, so a result that a last job posts comes after that end.
    // The queue is drained only while its loop is known to exist: a loop given by the caller, or a
    // main loop with the serial that made the queue.
    life_.end();
    if (reader_ && MainLoop::hasMain() && (ownLoop_ || readerLoop_ == MainLoop::main().serial()))
        reader_->drain();
}

MainLoop& WidgetData::loop() const { return ownLoop_ ? *ownLoop_ : MainLoop::main(); }

SerialQueue& WidgetData::reader()
{
    MainLoop& current = loop();
    // Loops are told apart by serial, not by address, because a new loop may lie where a gone one
    // was.
    if (!reader_ || readerLoop_ != current.serial()) {
        // A queue of a loop that is gone holds nothing that may still run.
        reader_ = current.makeSerialQueue("widget data");
        readerLoop_ = current.serial();
    }
    return *reader_;
}

void WidgetData::setBreakUntil(std::optional<SystemTime> until)
{
    breakUntil_ = until;
    publish();
}

void WidgetData::setMusicBlocked(bool blocked)
{
    musicBlocked_ = blocked;
    publish();
}

void WidgetData::attach(Scheduler& scheduler)
{
    // The listener brings later lists only, so the present one is taken over by hand right after.
    scheduler.setMeetingListener("widgetData", life_.guard([this](const std::vector<Meeting>& meetings) {
        setMeetings(meetings, OvraClock::now());
    }));
    setMeetings(scheduler.allMeetings(), OvraClock::now());
}

void WidgetData::setMeetings(const std::vector<Meeting>& meetings, SystemTime now)
{
    SystemTime day = LocalCalendar::startOfDay(now);
    std::vector<Meeting> kept;
    // The start alone decides the day: a meeting from 23:30 to 00:30 belongs to the day it starts
    // on and is left out on the next. The stable sort keeps meetings with equal starts in the
    // order they came.
    for (const Meeting& m : meetings)
        if (LocalCalendar::startOfDay(m.start) == day && !m.isAllDay && m.myResponse != Meeting::Response::Declined)
            kept.push_back(m);
    std::stable_sort(kept.begin(), kept.end(), [](const Meeting& a, const Meeting& b) { return a.start < b.start; });
    today_ = std::move(kept);
    changed_.send();
}

double WidgetData::freeTime(SystemTime now, double start, double end) const
{
    // A cursor sweeps from now, or the start of work if later, to the end of work, and the gaps
    // before each meeting add up. At 10:00 with work from 9 to 17 and meetings 11:00–12:00 and
    // 11:30–13:00, the gaps are 1 h, none and 4 h, so 18000 seconds.
    SystemTime day = LocalCalendar::startOfDay(now);
    SystemTime begins = plus(day, start * 3600);
    SystemTime ends = plus(day, end * 3600);
    SystemTime cursor = std::max(begins, now);
    if (ends <= cursor)
        return 0;
    std::vector<const Meeting*> sorted;
    for (const Meeting& m : today_)
        sorted.push_back(&m);
    // Sorted here again because show() takes a list in whatever order it is given. Pointers are
    // sorted, so today_ stays as it is and no meeting is copied.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Meeting* a, const Meeting* b) { return a->start < b->start; });
    double sum = 0;
    for (const Meeting* m : sorted) {
        if (m->end <= cursor || m->start >= ends)
            continue;
        if (m->start > cursor)
            sum += secondsBetween(cursor, m->start);
        // The maximum keeps a short meeting inside a longer one from moving the cursor back; the
        // minimum stops it at the end of work.
        cursor = std::max(cursor, std::min(ends, m->end));
    }
    return sum + std::max(0.0, secondsBetween(cursor, ends));
}

std::optional<Meeting> WidgetData::nextUp(SystemTime after, const std::optional<std::string>& skipping) const
{
    auto passed = [&](const Meeting& m) { return skipping && m.id == *skipping; };
    // A later meeting wins over a running one: at 10:00, with meetings at 9:30–11:00 and 15:00,
    // the answer is the one at 15:00. The running one comes up only when nothing else starts
    // today.
    for (const Meeting& m : today_)
        if (m.start > after && !passed(m))
            return m;
    for (const Meeting& m : today_)
        if (m.end > after && m.start <= after && !passed(m))
            return m;
    return std::nullopt;
}

WidgetData::Load WidgetData::load(SystemTime now) const
{
    double booked = 0;
    // Overlapping meetings count in full: two of an hour at the same time make 120 minutes.
    for (const Meeting& m : today_)
        booked += secondsBetween(m.start, m.end);
    SystemTime cursor = now;
    for (const Meeting& m : today_) {
        if (m.end <= now)
            continue;
        // A gap of exactly 30 minutes already ends the chain. At 10:00 with meetings 10:20–11:00,
        // 11:15–12:00 and 13:00–14:00, the gaps are 20, 15 and 60 minutes, so the break starts at
        // 12:00. With nothing in the next half hour it is now.
        if (secondsBetween(cursor, m.start) >= 1800)
            break;
        cursor = std::max(cursor, m.end);
    }
    return {int(booked / 60), cursor};
}

void WidgetData::refreshBattery()
{
    SystemTime now = loop().now();
    if (batteryFetchedAt_ && secondsBetween(*batteryFetchedAt_, now) < batteryPeriod)
        return;
    // Noted when the reading starts, so one that is still running or finds no battery also uses up
    // the minute.
    batteryFetchedAt_ = now;
    MainLoop* loop = &this->loop();
    // The job gets copies and the loop's pointer, so it needs nothing of this object while it runs
    // off the main loop.
    PowerSources power = power_;
    auto land = life_.guard([this](std::optional<Battery> battery) {
        if (battery)
            battery->level = std::clamp(battery->level, 0, 100);
        // A reading like the last changes nothing: the faces that show the data stay as built.
        if (battery == battery_)
            return;
        battery_ = battery;
        changed_.send();
    });
    reader().async([loop, power, land]() mutable {
        std::optional<Battery> battery = power.internalBattery();
        loop->post([land, battery]() mutable { land(battery); });
    });
}

void WidgetData::useSamples()
{
    SystemTime now = OvraClock::now();
    auto meeting = [now](const char* id, const char* title, double from, double to, long long count) {
        Meeting m;
        m.id = id;
        m.title = title;
        m.start = plus(now, from);
        m.end = plus(now, to);
        m.attendeeCount = count;
        m.calendarName = "Work";
        m.triggersOverlay = true;
        m.isOrganizer = true;
        return m;
    };
    Meeting review = meeting("s2", "Weekly design review", 30, 1830, 6);
    review.joinURL = "https://meet.google.com/abc-defg-hij";
    review.notes = "Walk through the new onboarding flow\nDecide on the icon set";
    review.people = {"Jory Tamsin", "Mara Quill", "Ode Varga", "Lune Ashby", "Pim Okafor"};
    // Set directly, past the day filter of setMeetings, so samples near midnight all stay. They
    // are listed by start, as nextUp and load expect.
    today_ = {meeting("s1", "Standup", -10800, -9900, 6), review, meeting("s3", "1:1 with Jory", 4500, 6300, 2),
              meeting("s4", "Roadmap planning", 9000, 12600, 9)};
    Track t;
    t.title = "Slow Tide";
    t.artist = "Harbour Lights";
    t.album = "Slow Tide (Night Version)";
    t.playing = true;
    t.app = "Spotify";
    t.position = 94;
    t.duration = 480;
    t.volume = 70;
    // The track's time comes from the loop's clock, as in a real reading, while the meetings
    // follow the application clock.
    t.readAt = loop().now();
    t.player = "Spotify";
    track_ = t;
    weather_ = Weather{"London", 14, 3, plus(now, -25200), plus(now, 14400)};
    battery_ = Battery{82, false};
    changed_.send();
}

void WidgetData::withSamples(const std::function<void()>& body)
{
    SampleScope samples(*this);
    body();
}

void WidgetData::show(Shown shown)
{
    // The list's order is taken as given, so it must be sorted by start for nextUp and load to
    // answer rightly. The break and the blocked state are no part of this swap.
    today_ = std::move(shown.today);
    battery_ = std::move(shown.battery);
    weather_ = std::move(shown.weather);
    track_ = std::move(shown.track);
    publish();
}

Subscription WidgetData::observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

} // namespace ovra
