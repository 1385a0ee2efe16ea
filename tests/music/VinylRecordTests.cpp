// The turning record: one repeating layer animation while it spins, settling at rest when stopped.
#include "music/VinylRecord.h"

#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "ui/Image.h"
#include "ui/Layer.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace ovra;

namespace {

// Depth first, so the first layer with this name wins; null when there is none.
const Layer* find(const Layer& layer, const std::string& name)
{
    if (layer.name() == name)
        return &layer;
    for (const auto& sub : layer.sublayers())
        if (const Layer* found = find(*sub, name))
            return found;
    return nullptr;
}

class Vinyl : public ::testing::Test {
protected:
    Vinyl() { MainLoop::setMain(&loop); }
    ~Vinyl() override
    {
        // The host goes while the loop is still the main one, so its teardown can use it.
        host.reset();
        MainLoop::setMain(nullptr);
    }
    // Keeps the host between calls and gives it a new root, so a change of spinning acts on the
    // record already on screen. The layer is looked up after each update, and angleIn() relies on
    // that pointer.
    void show(bool spinning)
    {
        on = spinning;
        auto root = [this] { return VinylRecord(std::nullopt, on, 120); };
        if (!host)
            host = std::make_unique<ViewHost>(root, Size{120, 120});
        else
            host->setRoot(root);
        host->update();
        record = find(*host->layer(), vinyl::layerName);
        ASSERT_TRUE(record);
    }
    // The record's angle on screen, in degrees, this long from now.
    double angleIn(double seconds)
    {
        auto value = record->presentationValue("transform.rotation.z", mediaTime() + seconds);
        // No value means no turn and counts as 0 degrees.
        double radians = value ? std::get<double>(*value) : 0;
        return radians * 180 / std::numbers::pi;
    }

    VirtualLoop loop;
    bool on = false;
    std::unique_ptr<ViewHost> host;
    const Layer* record = nullptr;
};

TEST_F(Vinyl, TurnsOnlyWhileSpinningAndSettlesWhenStopped)
{
    show(false);
    EXPECT_NEAR(angleIn(1), 0, 1e-6) << "a record at rest doesn't move when it comes on screen";
    show(true);
    EXPECT_NEAR(angleIn(1), 90, 0.5) << "a quarter turn a second";
    // At 90 degrees a second, 3 seconds give 270, still within the first turn.
    EXPECT_NEAR(angleIn(3), 270, 0.5);
    show(false);
    EXPECT_NEAR(angleIn(vinyl::settleSeconds + 0.01), 0, 1e-6) << "at rest within 0.6 s";
    show(true);
    EXPECT_NEAR(angleIn(2), 180, 0.5) << "turns again";
}

TEST_F(Vinyl, DrawsADiscWithGroovesAHoleAndALabel)
{
    show(false);
    Image image = host->renderImage(1);
    // The centre is (60, 60) and the radius 60. This pixel lies 50 from the centre, on the disc;
    // (60, 40) lies 20 away, on the label; (2, 2) lies about 82 away, outside.
    Color disc = image.pixel(60, 10);
    EXPECT_LT(disc.red, 0.1);
    EXPECT_GT(disc.alpha, 0.9);
    EXPECT_GT(image.pixel(60, 40).red, disc.red) << "the light label placeholder";
    EXPECT_LT(image.pixel(60, 60).red, 0.1) << "the centre hole";
    EXPECT_LT(image.pixel(2, 2).alpha, 0.1) << "outside the disc";
    // Writes a picture for viewing when the variable names a folder.
    if (const char* out = std::getenv("OVRA_TEST_PICTURES"))
        host->writePng(std::string(out) + "/vinyl.png", 2, 0);
}

} // namespace
