// Month steps over grids built ahead and kept: what shows after each step is the month a page
// opened on it shows, in the zone and locale of the run.
#include "ViewsTesting.h"

#include "calendar-views/CalendarCard.h"
#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "ui/Image.h"
#include "ui/views/Accessibility.h"

#include <algorithm>

using namespace ovra;
using namespace ovra::testing;

namespace {

constexpr Size pageSize{1240, 560};

void collectLabels(const std::vector<AccessibilityElement>& tree, std::vector<std::string>& out)
{
    for (const auto& e : tree) {
        if (!e.label.empty())
            out.push_back(e.label);
        collectLabels(e.children, out);
    }
}

class ZonedMonthPaging : public ViewsTest {
protected:
    CalendarInfo work = workCalendar();

    struct Page {
        std::unique_ptr<CalendarCard> card;
        std::unique_ptr<ViewHost> host;
    };

    void SetUp() override
    {
        ViewsTest::SetUp();
        settings->set(calendarModeKey, "month");
        // A meeting on each of the grid's days from February to June, so every cell has a line.
        std::vector<Meeting> list;
        for (SystemTime d = local(2026, 1, 25); d < local(2026, 7, 6); d = LocalCalendar::startOfDay(d, 1)) {
            Meeting m = on(work, meeting("m" + wall(d), d + std::chrono::hours(9), d + std::chrono::hours(10)));
            m.title = "On " + wall(d).substr(0, 10);
            list.push_back(m);
        }
        scheduler->loadSample({work}, list);
    }

    Page open(std::optional<SystemTime> at = std::nullopt)
    {
        Page p;
        p.card = std::make_unique<CalendarCard>(*scheduler, *auth, *settings, light, CalendarCard::Actions{});
        if (at)
            p.card->setAnchor(*at);
        CalendarCard* card = p.card.get();
        p.host = std::make_unique<ViewHost>([card] { return card->body().padding(24); }, pageSize);
        settle(*p.host);
        return p;
    }
    void rest(ViewHost& host)
    {
        loop.advance(CalendarCard::monthRest);
        settle(host);
    }
    std::vector<std::string> labels(ViewHost& host)
    {
        std::vector<std::string> out;
        collectLabels(host.accessibilityTree(), out);
        return out;
    }
    // The day numbers the grid shows, in order: the labels made only of digits.
    std::vector<std::string> dayNumbers(ViewHost& host)
    {
        std::vector<std::string> out;
        for (const std::string& l : labels(host))
            if (!l.empty() && std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; }))
                out.push_back(l);
        return out;
    }
};

} // namespace

TEST_F(ZonedMonthPaging, EachStepShowsWhatAPageOpenedOnThatMonthShows)
{
    struct Step {
        int by;
        bool restFirst;  // the page rested on its month (its neighbours built) before the step
        int year, month;  // the month shown after it
    };
    // From March 2026. February 2026 fills four weeks where Sunday starts them (five under Monday),
    // May and August 2026 six; March itself five.
    const Step steps[] = {
        {1, true, 2026, 4},   // to the neighbour built ahead
        {-1, true, 2026, 3},  // back to a kept month
        {-1, true, 2026, 2},  // to four or five weeks
        {1, false, 2026, 3},  // to a kept month before the page rested
        {2, true, 2026, 5},   // a jump over the neighbour: six weeks, built at the step
        {-1, true, 2026, 4},  // back to a month kept two away
        {3, false, 2026, 7},  // out of reach of every kept grid
        {1, true, 2026, 8},   // six weeks again
        {-6, true, 2026, 2},
    };
    Page page = open(local(2026, 3, 14, 10));
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << step.by << " to " << step.year << "-" << step.month);
        if (step.restFirst)
            rest(*page.host);
        page.card->step(step.by);
        settle(*page.host);
        SystemTime month = local(step.year, step.month, 1);
        ASSERT_TRUE(LocalCalendar::sameMonth(page.card->anchor(), month)) << wall(page.card->anchor());

        std::vector<std::string> shown = labels(*page.host);
        EXPECT_NE(std::find(shown.begin(), shown.end(), DateFormats::monthYear().format(month)), shown.end())
            << "the title names the month";
        std::vector<std::string> expected;
        for (SystemTime d : CalendarCard::days(CalendarCard::monthGridInterval(month)))
            expected.push_back(std::to_string(LocalCalendar::dayOfMonth(d)));
        EXPECT_EQ(dayNumbers(*page.host), expected) << "the shown grid's days, and no hidden grid's";

        Page fresh = open(page.card->anchor());
        EXPECT_EQ(labels(*page.host), labels(*fresh.host));
        EXPECT_EQ(page.host->renderImage(1).premultipliedRGBA(), fresh.host->renderImage(1).premultipliedRGBA())
            << "the same pixels as a page opened on the month";
    }
}

TEST_F(ZonedMonthPaging, AMeetingAddedToAKeptMonthShowsWhenSteppedTo)
{
    Page page = open(local(2026, 3, 14, 10));
    rest(*page.host);  // April's grid is built, hidden
    page.card->step(1);
    settle(*page.host);
    rest(*page.host);
    page.card->step(-1);
    settle(*page.host);  // back on March: April kept, hidden

    std::vector<Meeting> list = scheduler->allMeetings();
    Meeting added = on(work, meeting("added", local(2026, 4, 20, 13), local(2026, 4, 20, 14)));
    added.title = "Added in April";
    list.insert(list.begin(), added);
    scheduler->loadSample({work}, list);
    settle(*page.host);
    auto has = [&](const std::string& label) {
        auto all = labels(*page.host);
        return std::find(all.begin(), all.end(), label) != all.end();
    };
    EXPECT_FALSE(has("Added in April")) << "April is hidden behind March (whose grid ends before the 20th)";

    page.card->step(1);
    settle(*page.host);
    EXPECT_TRUE(has("Added in April"));
    Page fresh = open(page.card->anchor());
    EXPECT_EQ(page.host->renderImage(1).premultipliedRGBA(), fresh.host->renderImage(1).premultipliedRGBA());
}
