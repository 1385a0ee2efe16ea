/*
 * Runs a list of self-test functions against one report and turns the failure count into a yes or
 * no. `run` sets up the muting and the saved settings, calls each function behind its own catch,
 * prints the summary and puts the settings back. The theme and board functions here mostly hand
 * rows from the check namespaces to the report, in a fixed order.
 */
#include "capture/ThemeSelfTest.h"

#include "capture/BoardStoreSelfTest.h"
#include "capture/CloudLibrarySelfTest.h"
#include "capture/ConnectorSelfTest.h"
#include "capture/RestoredSettings.h"
#include "capture/SceneSelfTest.h"
#include "capture/SelfTestRenders.h"
#include "capture/SelfTestReport.h"
#include "capture/SwipeSelfTest.h"
#include "capture/checks/BoardMergeChecks.h"
#include "capture/checks/BoardOrderChecks.h"
#include "capture/checks/LayoutChecks.h"
#include "capture/checks/NoteConversionChecks.h"
#include "capture/checks/NoteGridChecks.h"
#include "capture/checks/NoteTextChecks.h"
#include "capture/checks/SpotifyChecks.h"
#include "capture/checks/TaskParserChecks.h"
#include "capture/checks/ThemeChecks.h"
#include "capture/checks/TrashChecks.h"
#include "capture/checks/WidgetChecks.h"
#include "themes/services/OvraSignals.h"

#include <exception>
#include <string>

namespace ovra::ThemeSelfTest {

namespace {

// Mutes the theme notifications for as long as it lives.
struct Muted {
    Muted() { OvraSignals::muted = true; }
    // Sets false rather than the earlier value, so one `Muted` must not live inside another.
    ~Muted() { OvraSignals::muted = false; }
    // A copy would end the muting when it is destroyed, while the first is still alive.
    Muted(const Muted&) = delete;
    Muted& operator=(const Muted&) = delete;
};

} // namespace

const std::vector<Function>& functions()
{
    // The names appear in the line reported when a function throws.
    static const std::vector<Function> list{
        {"theme checks", themeChecks},
        {"layout and widget checks", layoutAndWidgetChecks},
        {"connector checks", ConnectorSelfTest::run},
        {"online library checks", CloudLibrarySelfTest::run},
        {"scene checks", SceneSelfTest::run},
        {"swipe checks", SwipeSelfTest::run},
    };
    return list;
}

void themeChecks(SelfTestReport& report)
{
    report.run(ThemeChecks::roundTrips());
    report.run(ThemeChecks::refusals());
    report.run(ThemeChecks::library());
    report.run(TrashChecks::all());
    report.run(ThemeChecks::rules(systemNow()));
    report.run(ThemeChecks::palette());
}

void boardRows(SelfTestReport& report)
{
    // Taken once, so the parser rows and the order rows agree on the day even if midnight passes
    // between them.
    const BoardMoment moment = BoardMoment::of(systemNow());
    report.run(TaskParserChecks::all(moment));
    report.run(BoardMergeChecks::all());
    report.run(BoardOrderChecks::all(moment));
    report.run(NoteGridChecks::all());
    report.run(NoteTextChecks::all());
    report.run(NoteConversionChecks::all());
}

void boardChecks(SelfTestReport& report)
{
    boardRows(report);
    BoardStoreSelfTest::run(report);
}

void layoutAndWidgetChecks(SelfTestReport& report)
{
    // The folder is read once, before the first render.
    std::optional<std::string> folder = SelfTestRenders::folder();
    report.run(LayoutChecks::all());
    report.run(WidgetChecks::model());
    boardChecks(report);
    report.run(WidgetChecks::resizeAndData(systemNow()));
    SelfTestRenders::run(report, folder, SpotifyChecks::layout());
}

bool run(const std::vector<Function>& list, std::FILE* out)
{
    // Declared before the settings guard and so destroyed after it: the settings go back while
    // notifications are still muted.
    Muted muted;
    RestoredSettings restored({"customThemes"});
    SelfTestReport report(out);
    for (const Function& f : list) {
        // The catch sits inside the loop, so a function that throws costs one failed check and the
        // next ones still run. The second handler takes whatever isn't a `std::exception`, which
        // has no text to show.
        try {
            f.run(report);
        } catch (const std::exception& e) {
            report.check(false, std::string(f.name) + " stopped early");
            report.detail(std::string("threw: ") + e.what());
        } catch (...) {
            report.check(false, std::string(f.name) + " stopped early");
        }
    }
    report.printSummary();
    restored.restore();
    return report.failures() == 0;
}

bool run() { return run(functions(), stdout); }

} // namespace ovra::ThemeSelfTest
