/*
 * Checks how a ViewHost measures and reports its content's size, and what a fake window backend
 * returns for screen pictures and the pointer. The loop in the fixture is installed as the main
 * loop for the length of a test, so size reports arrive only when the test runs that loop.
 * Published values drive the content; a hook collects the reports for counting.
 */
#include "ui/views/View.h"
#include "ui/views/State.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/FakeWindowBackend.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ovra;

namespace {

struct FittingTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

struct Model : Observable {
    Published<int> rows{this, 1};
    Published<int> colour{this, 0};
};

// A popup's contents: rows that come and go, and a row that changes without changing the size.
TEST_F(FittingTests, FittingSizeFollowsTheContentAndReportsOncePerTurn)
{
    auto model = std::make_shared<Model>();
    // Raw pointers into the model: the lambdas stay valid because they also copy the shared_ptr,
    // which keeps it alive.
    auto* rows = &model->rows;
    auto* colour = &model->colour;
    ViewHost host(
        [=] {
            return Component("Popup", [=](Scope& s) {
                s.observe(model);
                Views list;
                for (int i = 0; i < rows->get(); ++i)
                    list.push_back(Rectangle(colour->get() ? Color::rgb(1, 0, 0) : Color::rgb(0, 0, 1)).frame(120, 20));
                return VStack(Spacing(4), HAlign::Center, list).padding(10);
            });
        },
        {800, 600});
    // One row: 120 + 2 × 10 wide, 20 + 2 × 10 high.
    EXPECT_EQ(host.fittingSize(), (Size{140, 40})) << "its ideal size, not the host's";
    std::vector<Size> reports;
    host.setContentSizeChanged([&](Size s) { reports.push_back(s); });
    loop.runUntilIdle();
    EXPECT_TRUE(reports.empty()) << "the size at the time the hook is set is not a change";

    rows->set(2);
    host.update();
    rows->set(3);
    host.update();
    EXPECT_TRUE(reports.empty()) << "reported on the loop, not inside update";
    loop.runUntilIdle();
    ASSERT_EQ(reports.size(), 1u) << "two updates in one turn report once";
    // Three rows of 20, two gaps of 4 and 2 × 10 of padding make 88.
    EXPECT_EQ(reports[0], (Size{140, 88}));

    colour->set(1);
    loop.runUntilIdle();
    EXPECT_EQ(reports.size(), 1u) << "a change that keeps the size reports nothing";

    // Four rows would be 112 high, but the comparison is with the size last reported, 88, once the
    // turn ends.
    rows->set(4);
    rows->set(3);
    loop.runUntilIdle();
    EXPECT_EQ(reports.size(), 1u) << "back to the reported size within a turn";
    rows->set(1);
    loop.runUntilIdle();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], (Size{140, 40}));
}

TEST_F(FittingTests, FakeScreensHandBackTheirPictureAndThePointerAcrossThreads)
{
    FakeWindowBackend backend;
    ovra::Screen screen = backend.screens().front();
    EXPECT_FALSE(backend.grabScreen(screen));
    backend.setScreenPicture(screen.id, Image::blank(4, 2, 2));
    auto picture = backend.grabScreen(screen);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 4);
    // The first grab returned no picture, yet it counts.
    EXPECT_EQ(backend.grabs(), 2);
    std::thread mover([&] { backend.setPointer({12, 34}); });
    mover.join();
    Point read;
    std::thread reader([&] { read = backend.pointerPosition(); });
    reader.join();
    EXPECT_EQ(read, (Point{12, 34}));
}

} // namespace
