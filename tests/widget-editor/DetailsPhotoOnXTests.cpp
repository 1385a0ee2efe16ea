// The photo import through Qt's real file dialog on a private X server: xdotool types the picture's
// path, and the photo lands in the widget.
#include "platform/QtMainLoop.h"
#include "platform/Task.h"
#include "support/Tools.h"
#include "support/X11Testing.h"
#include "ui/XvfbChild.h"
#include "widget-editor/WidgetDetails.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace ovra {
namespace {

namespace fs = std::filesystem;

// The dialog comes up inside pickPhoto, which runs as a spawned task on the Qt loop, while the
// test pumps that same loop between xdotool calls. The typed path must therefore name a finished
// file before the import begins.
TEST(DetailsPhotoOnX, TheRealDialogTakesATypedPathAndStoresThePhoto)
{
    // A true result ends the test body here, so nothing below runs in a process where the call
    // returned true.
    if (rerunOnXvfb("1024x768x24"))
        return;
    QtMainLoop loop;
    MainLoop::setMain(&loop);
    fs::path folder = fs::temp_directory_path() / ("ovra-x-photo-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::path picture = folder / "sea.jpg";
    ASSERT_EQ(testing::runTool("/usr/bin/convert", {"-size", "800x600", "gradient:#2a6f97-#f4d35e", picture.string()}), 0);

    auto spot = std::make_shared<WidgetSpot>(WidgetKind::Image, 0.1, 0.1);
    // Both lambdas share ownership of the spot, so the import's write can be read back through
    // `spot` at the end.
    Binding<WidgetSpot> binding([spot] { return *spot; }, [spot](WidgetSpot s) { *spot = std::move(s); });
    bool done = false;
    spawn([binding, &done]() -> Task<void> {
        co_await WidgetDetails::pickPhoto(binding);
        done = true;
    });
    QFileDialog* dialog = nullptr;
    // The test has no handle on the dialog and searches the top-level widgets for it. Qt's own
    // visibility isn't enough: xdotool focuses the X window by its id, so that window has to be
    // viewable too.
    ASSERT_TRUE(testing::pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && testing::isViewable(d->winId()))
                dialog = d;
        return dialog != nullptr;
    }, 10)) << "the dialog never showed";
    testing::pump(0.3);
    EXPECT_EQ(testing::runTool("/usr/bin/xdotool", {"windowfocus", "--sync", std::to_string(dialog->winId())}), 0);
    testing::pump(0.2);
    EXPECT_EQ(testing::runTool("/usr/bin/xdotool", {"type", "--delay", "15", picture.string()}), 0);
    testing::pump(0.3);
    // The first Return may only take the name completer's choice.
    for (int i = 0; i < 3 && !done; ++i) {
        EXPECT_EQ(testing::runTool("/usr/bin/xdotool", {"key", "Return"}), 0);
        // The wait ends as soon as the import does, and the loop condition then stops further
        // Return presses.
        testing::pumpUntil([&] { return done; }, 5);
    }
    ASSERT_TRUE(done) << "the import never finished";
    ASSERT_TRUE(spot->options);
    EXPECT_TRUE(spot->options->photo) << "the chosen picture is the widget's photo";
    fs::remove_all(folder);
    MainLoop::setMain(nullptr);
}

} // namespace
} // namespace ovra
