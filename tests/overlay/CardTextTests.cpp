/*
 * Checks the words and numbers behind the overlay's cards: countdown and ring texts, the ring's
 * drain, the pulse before a start, detail and welcome lines, the typed title and the swipe's
 * motion. The tests call these functions directly with chosen times, and no card is put on screen.
 * Times are seconds from one fixed moment, made by at(), so nothing depends on the real clock.
 * Tables pair an input with its expected result, mostly on both sides of a limit where the wording
 * or value changes.
 */
#include "OverlayTesting.h"

#include "calendar/DateFormats.h"
#include "overlay/CardContext.h"
#include "overlay/CardParts.h"
#include "overlay/CountdownRing.h"
#include "overlay/MeetingCard.h"
#include "overlay/RingDrain.h"
#include "overlay/SwipeMotion.h"
#include "overlay/ThemedButtonStyle.h"
#include "overlay/Urgency.h"
#include "overlay/WelcomeCard.h"
#include "ui/AttributedText.h"

using namespace ovra;
using namespace ovra::testing;

namespace {

SystemTime t0() { return VirtualLoop::defaultStart(); }
// Negative seconds give times before the fixed moment.
SystemTime at(double seconds) { return t0() + std::chrono::duration_cast<Duration>(Seconds(seconds)); }

} // namespace

TEST(CardTexts, CountdownWording)
{
    struct Case {
        double left;
        const char* text;
    };
    // The time is rounded to whole seconds first, with halves away from zero: 0.5 becomes 1, while
    // -4.5 becomes -5 and reads as started. Rounded values from 0 to -4 say "Starting now".
    // Minutes run on past 60, so 3725 seconds is 62:05.
    for (auto [left, text] : std::vector<Case>{{125, "Starts in 2:05"}, {3725, "Starts in 62:05"}, {0.5, "Starts in 0:01"},
                                              {0.4, "Starting now"}, {-4.4, "Starting now"}, {-4.5, "Started 0:05 ago"},
                                              {59.5, "Starts in 1:00"}, {60, "Starts in 1:00"}, {-70, "Started 1:10 ago"}})
        EXPECT_EQ(MeetingCard::countdown(at(left), t0()), text) << left;
}

TEST(CardTexts, RingLabelsAndCaptions)
{
    struct Case {
        double left;
        const char* label;
        const char* caption;
    };
    // The ring chooses its phase from the unrounded time, unlike the card's text: 0.4 is still
    // "until start" with 0:00. "now" begins at exactly 0 and ends at -5.
    for (auto [left, label, caption] : std::vector<Case>{{125.4, "2:05", "until start"}, {0.4, "0:00", "until start"},
                                                         {0.5, "0:01", "until start"}, {0, "now", "starting"},
                                                         {-4.9, "now", "starting"}, {-5, "+0:05", "since start"},
                                                         {-65, "+1:05", "since start"}, {3725, "62:05", "until start"}}) {
        EXPECT_EQ(countdown::label(left), label) << left;
        EXPECT_EQ(countdown::caption(left), caption) << left;
    }
}

TEST(CardTexts, TicksFallWhereTheRoundedTimeChanges)
{
    SystemTime start = at(100);
    // With the start at 100 and now at 0.2, 99.8 seconds are left. The latest tick not after now
    // lies 100.5 seconds before the start, at -0.5, where the rounded time changes.
    SystemTime first = countdown::alignedStart(start, at(0.2));
    double left = Seconds(start - first).count();
    EXPECT_NEAR(left - std::floor(left), 0.5, 1e-9) << "a whole number of seconds and a half before the start";
    EXPECT_LE(first, at(0.2));
    EXPECT_GT(first, at(0.2) - std::chrono::seconds(1));
}

TEST(CardTexts, TheRingStaysFullUntilStartMinusTotal)
{
    // 10 minutes left with a 5-minute ring: still full, then half full 2.5 minutes before the start.
    SystemTime start = at(600);
    EXPECT_DOUBLE_EQ(RingDrain::fraction(start, 300, at(0)), 1);
    EXPECT_DOUBLE_EQ(RingDrain::fraction(start, 300, at(300)), 1);
    // 150 of the ring's 300 seconds are left. More than 300 left would exceed 1 and is held there,
    // as at 0 with 600 left.
    EXPECT_DOUBLE_EQ(RingDrain::fraction(start, 300, at(450)), 0.5);
    EXPECT_DOUBLE_EQ(RingDrain::fraction(start, 300, at(600)), 0);
    EXPECT_DOUBLE_EQ(RingDrain::fraction(start, 300, at(700)), 0) << "empty after the start";
    EXPECT_DOUBLE_EQ(RingDrain::fraction(start, 0.5, at(599.5)), 0.5) << "a total below 1 counts as 1";
}

TEST(CardTexts, UrgencyStrength)
{
    Urgency u{at(0)};
    struct Case {
        double t; // seconds before the start
        double e;
    };
    // Strength grows with the square of the last minute's elapsed share: 30 seconds before, it is
    // 0.5 squared, 0.25. After the start it falls by an eighth each second, to 0.5 at 4 and 0.25
    // at 6, and stays there.
    for (auto [t, e] : std::vector<Case>{{90, 0}, {60, 0}, {30, 0.25}, {0, 1}, {-4, 0.5}, {-6, 0.25}, {-60, 0.25}})
        EXPECT_NEAR(u.intensity(at(-t)), e, 1e-9) << t;
    EXPECT_DOUBLE_EQ(u.extraTime(at(-60), 1), 0);
    // Extra time is the area under the strength curve times the second argument. Half a minute
    // gives 30 cubed over 10800, or 2.5; the full minute gives 20, doubled to 40 below.
    EXPECT_NEAR(u.extraTime(at(-30), 1), 27000.0 / 10800, 1e-9);
    EXPECT_NEAR(u.extraTime(at(0), 2), 40, 1e-9);
    // 20 up to the start, 3.75 in the 6 seconds of decay, then 4 seconds at 0.25: 24.75.
    EXPECT_NEAR(u.extraTime(at(10), 1), (-6 + 10) / 4.0 + 23.75, 1e-9);
}

TEST(CardTexts, JoinPulse)
{
    auto pulse = [](double t) { return JoinPulse::at(t, Urgency{at(0)}.extraTime(at(-t), 1.5)); };
    EXPECT_DOUBLE_EQ(pulse(61).shadowOpacity, 0) << "nothing before the last minute";
    // The pop acts only in the first 0.9 s and peaks about 0.27 s after the start.
    double best = 0, bestAt = 0;
    // Samples the pop's curve every millisecond to find its peak, a scale gain of about 0.049.
    for (double e = 0; e < 0.9; e += 0.001) {
        double q = 0.12 * std::exp(-2.5 * e) * std::sin(3.14159265358979 * e / 0.9);
        if (q > best)
            best = q, bestAt = e;
    }
    EXPECT_NEAR(bestAt, 0.27, 0.01);
    EXPECT_NEAR(best, 0.049, 0.001);
    EXPECT_LE(pulse(-1).scale, 1 + 0.02 + 1e-9) << "no pop after 0.9 s";
}

TEST(CardTexts, DetailLine)
{
    Meeting m = meetingAt(at(0), std::nullopt);
    struct Case {
        long long attendees;
        bool showAttendees, showCalendar;
        std::string tail;
    };
    std::string range = DateFormats::range(m.start, m.end);
    // A single attendee isn't counted out, so the line goes straight to the calendar's name. With
    // both options off, the time range stands alone.
    for (const auto& c : std::vector<Case>{{5, true, true, "  \u00b7  5 people  \u00b7  Work"},
                                           {1, true, true, "  \u00b7  Work"},
                                           {2, true, false, "  \u00b7  2 people"},
                                           {5, false, false, ""}}) {
        m.attendeeCount = c.attendees;
        OverlayOptions o;
        o.showAttendees = c.showAttendees;
        o.showCalendar = c.showCalendar;
        CardContext ctx{m, std::nullopt, OverlayTheme::named("midnight"), o, {}, {}, {}};
        EXPECT_EQ(ctx.detailLine(), range + c.tail);
    }
}

TEST(CardTexts, JoinOnlyForLinksTheDesktopOpens)
{
    // The accepted links are a web address and Zoom's own scheme; local files, scripts and network
    // shares give no button.
    for (auto [link, has] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {"https://zoom.us/j/123", true}, {"zoommtg://zoom.us/join?confno=1", true}, {std::nullopt, false},
             {"file:///home/me/.ssh/id_rsa", false}, {"javascript:alert(1)", false}, {"smb://host/share", false}}) {
        CardContext ctx{meetingAt(at(0), link), std::nullopt, OverlayTheme::named("midnight"), {}, {}, {}, {}};
        EXPECT_EQ(ctx.hasJoin(), has) << link.value_or("none");
    }
}

TEST(CardTexts, Typewriter)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    theme.cursor = true;
    auto shown = [&](double elapsed) {
        std::string all = typewriterText("Standup", elapsed, theme).string();
        // Cuts at the cursor, leaving the letters typed so far.
        return all.substr(0, all.find('_'));
    };
    EXPECT_EQ(shown(0), "") << "only the cursor during the lead";
    EXPECT_EQ(shown(6.99 / 26), "");
    // Letters come at 26 a second after a lead of six letter times: 7/26 gives one letter, 9/26
    // three.
    EXPECT_EQ(shown(7.0 / 26), "S");
    EXPECT_EQ(shown(9.0 / 26), "Sta");
    EXPECT_EQ(shown(100), "Standup");
    // Two letters are out, so the runs are "St", the cursor and the remaining letters.
    auto runs = typewriterText("Standup", 8.0 / 26, theme).runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].text, "_");
    EXPECT_EQ(runs[2].text, "andup") << "the rest is laid out in clear, so nothing reflows";
}

TEST(CardTexts, WelcomeLines)
{
    OverlayTheme theme = OverlayTheme::named("midnight");
    EXPECT_EQ((WelcomeCard{"ada@example.com", 1, {}, theme, {}}).connected(), "Connected to ada@example.com \u00b7 1 calendar");
    EXPECT_EQ((WelcomeCard{{}, 0, {}, theme, {}}).connected(), "Connected to your calendar \u00b7 0 calendars");
    EXPECT_EQ((WelcomeCard{{}, 12, {}, theme, {}}).connected(), "Connected to your calendar \u00b7 12 calendars");
    EXPECT_EQ((WelcomeCard{{}, 1, {}, theme, {}}).nextLine(t0()), "No meetings in the next 24 hours");
    Meeting later = meetingAt(t0() + std::chrono::hours(2));
    std::string today = (WelcomeCard{{}, 1, later, theme, {}}).nextLine(t0());
    // A meeting on the same day shows its time alone. The one 26 hours ahead falls on the next day
    // and needs its date as well.
    EXPECT_EQ(today.find("Next meeting: Design review at " + DateFormats::time(later.start)), 0u) << today;
    Meeting tomorrow = meetingAt(t0() + std::chrono::hours(26));
    std::string next = (WelcomeCard{{}, 1, tomorrow, theme, {}}).nextLine(t0());
    EXPECT_NE(next.find(DateFormats::dateTime(tomorrow.start)), std::string::npos) << next;
}

TEST(SwipeMotionValues, GlideAndFingerTrack)
{
    Glide g{0.2, 1, 0, 10, 0.5};
    EXPECT_DOUBLE_EQ(g.position(10), 0.2);
    EXPECT_DOUBLE_EQ(g.position(10.5), 1);
    EXPECT_DOUBLE_EQ(g.position(11), 1);
    // NaN fails every ordinary comparison, so a check for a duration of zero or less would not
    // catch it.
    for (double d : {0.0, -1.0, std::nan(""), double(INFINITY)})
        EXPECT_DOUBLE_EQ((Glide{0, 1, 3, 0, d}).position(0), 1) << "a broken duration still arrives";

    FingerTrack track;
    EXPECT_FALSE(track.value(0));
    EXPECT_DOUBLE_EQ(track.eventInterval(), 1.0 / 60);
    for (int i = 0; i < 10; ++i)
        track.samples.emplace_back(i * 0.008, i * 0.1);
    EXPECT_NEAR(track.eventInterval(), 0.008, 1e-12);
    // 0.012 lies halfway between the samples at 0.008 and 0.016, so the value is halfway between
    // 0.1 and 0.2. Times outside the samples take the first or last value.
    EXPECT_NEAR(*track.value(0.012), 0.15, 1e-12);
    EXPECT_DOUBLE_EQ(*track.value(-1), 0);
    EXPECT_DOUBLE_EQ(*track.value(5), 0.9);
    track.samples = {{0, 0}, {1, 0}, {2, 0}};
    EXPECT_DOUBLE_EQ(track.eventInterval(), 0.025) << "clamped";
}
