// Every view off screen, in the light and the dark theme, for a look and for what the pictures show.
#include "ViewsTesting.h"

#include "calendar-views/AllowEditingPrompt.h"
#include "calendar-views/CalendarCard.h"
#include "calendar-views/DayStripColumn.h"
#include "calendar-views/EventPopover.h"
#include "calendar-views/MonthGrid.h"
#include "calendar-views/NewEventPopover.h"
#include "calendar-views/UpNextCard.h"
#include "calendar/LocalCalendar.h"

#include <nlohmann/json.hpp>

using namespace ovra;
using namespace ovra::testing;
using namespace std::chrono;

namespace {

// Shared data for rendering the views: two calendars and a crowded list of meetings built by
// week(). Each test draws its views once per theme and hands every host to picture under a name
// ending in "light" or "dark". Only UpNextStates adds checks of its own here, on the accessibility
// labels.
class ViewRender : public ViewsTest {
protected:
    CalendarInfo work = workCalendar();
    CalendarInfo home = workCalendar("home", "ana@example.com", "#E0861A");

    // A busy week around today: overlapping meetings, a declined one, a running one, all-day spans
    // across the month's end.
    std::vector<Meeting> week()
    {
        // The id doubles as the title and, with "e-" in front, as the event ID, so ids have to
        // stay distinct. The end is the start plus the minutes: Standup at 9:30 for 60 runs to
        // 10:30 and so overlaps Design review, which starts at 10:00.
        auto at = [&](const CalendarInfo& c, std::string id, int day, int h, int m, int minutes) {
            Meeting x = meeting(id, local(2026, 3, day, h, m), local(2026, 3, day, h, m) + std::chrono::minutes(minutes));
            x.title = id;
            x.eventID = "e-" + id;
            x.canModify = true;
            return on(c, x);
        };
        std::vector<Meeting> list{
            at(work, "Standup", 14, 9, 30, 60), at(work, "Design review", 14, 10, 0, 60), at(home, "Lunch with Sam", 14, 12, 30, 60),
            at(work, "Planning", 14, 15, 0, 45), at(work, "Quarterly planning review with the whole team", 16, 11, 0, 90),
            at(home, "Dentist", 16, 8, 0, 30), at(work, "1:1 Lee", 13, 14, 0, 30), at(work, "Interview", 17, 9, 0, 60),
            at(work, "Interview debrief", 17, 9, 0, 30),
        };
        // These indexes count in the order of the initializer above, so 1 is Design review and 3
        // is Planning. Both lines have to run before the sort, and a meeting inserted near the
        // front of the list would shift them onto the wrong entries.
        list[1].joinURL = "https://meet.google.com/abc-defg-hij";
        list[3].myResponse = Meeting::Response::Declined;
        // The end passed in is the midnight after the last day: Holiday from the 14th to the 15th
        // covers one day, Conference from the 14th to the 16th covers two.
        auto allDay = [&](std::string id, SystemTime from, SystemTime to) {
            Meeting x = on(home, meeting(id, from, to, true));
            x.triggersOverlay = false;
            return x;
        };
        list.push_back(allDay("Trip to Lisbon", local(2026, 3, 30), local(2026, 4, 3)));
        list.push_back(allDay("Conference", local(2026, 3, 14), local(2026, 3, 16)));
        list.push_back(allDay("Holiday", local(2026, 3, 14), local(2026, 3, 15)));
        list.push_back(allDay("Birthday", local(2026, 3, 14), local(2026, 3, 15)));
        // Stability matters because starts repeat. Conference, Holiday and Birthday all begin on
        // the 14th and keep the order they were added in, as do Interview and its debrief, so the
        // layout does not vary between runs.
        std::stable_sort(list.begin(), list.end(), [](const Meeting& a, const Meeting& b) { return a.start < b.start; });
        return list;
    }
};

} // namespace

TEST_F(ViewRender, PageInWeekAndMonthMode)
{
    scheduler->loadSample({work, home}, week());
    for (auto [name, theme] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        // Set before the card is built, on settings that both passes share, so the second theme
        // also begins with the week whatever the first pass left behind.
        settings->set(calendarModeKey, "week");
        CalendarCard card(*scheduler, *auth, *settings, theme, {});
        ViewHost host([&] { return onBackdrop(card.body().padding(24), theme); }, {1240, 560});
        picture(host, std::string("page-week-") + name);
        // The builder holds the card by reference and calls body() on it, so one host can serve
        // both modes.
        card.setMode(CalendarMode::Month);
        picture(host, std::string("page-month-") + name);
    }
}

TEST_F(ViewRender, ColumnsOfOneDay)
{
    auto list = week();
    // The same three values group the meetings and later look them up in byDay, so both uses must
    // agree to the exact start of day.
    std::vector<SystemTime> days{LocalCalendar::startOfDay(now), LocalCalendar::startOfDay(now, 1),
                                 LocalCalendar::startOfDay(now, 2)};
    auto byDay = Meeting::byDay(list, days);
    for (auto [name, theme] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        ViewHost host(
            [&, theme = theme] {
                Views columns;
                // Three columns of 184 with no spacing fill the host's width of 552 exactly;
                // adding a day means widening the host.
                for (SystemTime d : days)
                    columns.push_back(editing(DayStripColumn{d, byDay[d], theme, now, {}}.body()).frame(184, 480));
                return onBackdrop(HStack(Spacing(0), VAlign::Top, columns), theme);
            },
            {552, 480});
        picture(host, std::string("columns-") + name);
    }
}

TEST_F(ViewRender, PopoversInEachState)
{
    Meeting m = on(work, meeting("Design review", local(2026, 3, 14, 10, 20), local(2026, 3, 14, 11, 20)));
    m.eventID = "e1";
    m.canModify = true;
    m.isOrganizer = true;
    m.joinURL = "https://zoom.us/j/123456789";
    m.htmlLink = "https://calendar.google.com/event?eid=1";
    m.location = "Room 4";
    m.notes = "Bring the prototypes.";
    m.myResponse = Meeting::Response::Accepted;
    // Guest 0 is the user and has accepted, guest 1 is a named organizer who is tentative, and
    // guest 2 is optional and has declined. The other four keep the default response and have only
    // an address.
    for (int i = 0; i < 7; ++i) {
        Meeting::Guest g;
        g.email = "guest" + std::to_string(i) + "@example.com";
        if (i == 0) {
            g.isSelf = true;
            g.email = "ana@example.com";
            g.response = Meeting::Response::Accepted;
        }
        if (i == 1) {
            g.name = "Sam Rivera";
            g.isOrganizer = true;
            g.response = Meeting::Response::Tentative;
        }
        // The comma puts both assignments under the if without braces; a semicolon in its place
        // would make every guest optional.
        if (i == 2)
            g.response = Meeting::Response::Declined, g.isOptional = true;
        m.guests.push_back(g);
    }
    // Needed for the up-next card, which is given the scheduler; the event popover gets the
    // meeting directly.
    scheduler->loadSample({work}, {m});
    for (auto [name, theme] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        ViewHost host([&, theme = theme] { return onBackdrop(editing(EventPopover{m, theme, {}, {}}.body()), theme); }, {320, 600});
        picture(host, std::string("popover-detail-") + name);
        ViewHost form([&, theme = theme] { return onBackdrop(editing(NewEventPopover{now, theme, {}}.body()), theme); }, {320, 520});
        picture(form, std::string("popover-new-") + name);
        Account viewer;
        viewer.email = "ana@example.com";
        viewer.scopes = "https://www.googleapis.com/auth/calendar.readonly";
        ViewHost prompt(
            [&, theme = theme] {
                return onBackdrop(AllowEditingPrompt{"ana@example.com", "answer invitations", *auth, theme}.body().padding(16).frame(320, {}),
                                  theme);
            },
            {320, 140});
        picture(prompt, std::string("prompt-") + name);
        UpNextCard card{*scheduler, *auth, theme, {}};
        ViewHost next([&] { return onBackdrop(card.body().padding(24), theme); }, {700, 400});
        picture(next, std::string("upnext-") + name);
    }
}

// One host is pictured repeatedly while the scheduler's sample changes underneath it, so card and
// scheduler must outlive the host.
TEST_F(ViewRender, UpNextStates)
{
    for (auto [name, theme] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        UpNextCard card{*scheduler, *auth, theme, {}};
        ViewHost host([&] { return onBackdrop(card.body().padding(24).frame(700, 420), theme); }, {700, 420});
        picture(host, std::string("upnext-connect-") + name);
        scheduler->loadSample({work, home}, {});
        picture(host, std::string("upnext-nothing-") + name);
        auto list = week();
        // week() gives a link to Design review alone. Standup is found by id because sorting has
        // moved the entries.
        for (auto& m : list)
            if (m.id == "Standup")
                m.joinURL = "https://meet.google.com/abc-defg-hij";
        scheduler->loadSample({work, home}, list);
        picture(host, std::string("upnext-next-") + name);
        auto tree = host.accessibilityTree();
        std::string texts;
        // A std::function rather than auto, since the lambda has to call itself by name to reach
        // nested children.
        std::function<void(const std::vector<AccessibilityElement>&)> walk = [&](const auto& es) {
            for (const auto& e : es) {
                // The separator keeps a phrase from matching across two elements: "HAPPENING"
                // beside "NOW" becomes "HAPPENING|NOW|" and is not found.
                texts += e.label + "|";
                walk(e.children);
            }
        };
        walk(tree);
        EXPECT_NE(texts.find("HAPPENING NOW"), std::string::npos) << texts;
        EXPECT_NE(texts.find("Join Google Meet"), std::string::npos) << texts;
    }
}

TEST_F(ViewRender, PopoverModesAndThePromptWhileSigningIn)
{
    Meeting m = on(work, meeting("Offsite", local(2026, 3, 14, 13), local(2026, 3, 14, 17)));
    m.eventID = "e2";
    // The event itself may be changed, but the account stored below holds just the read-only
    // calendar scope, so the limit comes from the account's grant. The meeting's accountID has to
    // equal viewer.email for the two to belong together.
    m.canModify = true;
    m.isRecurring = true;
    m.myResponse = Meeting::Response::NeedsAction;
    m.accountID = "vi@example.com";
    m.calendarID = "vi@example.com|work";
    Account viewer;
    viewer.email = "vi@example.com";
    viewer.refreshToken = "r";
    viewer.scopes = "https://www.googleapis.com/auth/calendar.readonly";
    auth->store(viewer, "token", 3600);
    for (auto [name, theme] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        ViewHost host([&, theme = theme] { return onBackdrop(editing(EventPopover{m, theme, {}, {}}.body()), theme); }, {320, 420});
        picture(host, std::string("popover-readonly-") + name);
        auth->setSigningIn(CalendarProvider::Google);
        picture(host, std::string("popover-readonly-signing-in-") + name);
        // auth is shared by both passes, so without this reset the dark read-only picture would be
        // taken with a sign-in still under way.
        auth->setSigningIn(std::nullopt);
    }
}
