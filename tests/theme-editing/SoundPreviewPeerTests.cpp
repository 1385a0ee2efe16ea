// The style editor's Sound list previews what the user moves through into a private PulseAudio null
// sink: only the last highlight of a burst is heard, 0.18 s after it.
#include "../kit/PopupTesting.h"
#include "../overlay/PulseAudioPeer.h"

#include "kit/OvraControls.h"
#include "overlay/OverlaySounds.h"
#include "theme-editing/StyleEditor.h"
#include "ui/views/Accessibility.h"
#include "ui/views/State.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

namespace ovra {
namespace {

using Clock = std::chrono::steady_clock;

// Runs Qt's events for a stretch of real time, in slices of at most 5 ms. The sound server works
// in real time, so advancing the virtual loop can't stand in for this.
void pump(double seconds)
{
    auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Joins the popup fixture, whose loop is virtual, with a sound server that runs in real time. The
// preview's delay is stepped with loop.advance, while the sound itself is waited for with pump.
class SoundPreviewPeerTest : public testing::PopupTest {
protected:
    void SetUp() override
    {
        // Checked before the popup fixture is set up. A failed assertion here ends SetUp, and the
        // test body is then not run.
        ASSERT_TRUE(peer->ok()) << "pulseaudio did not start";
        testing::PopupTest::SetUp();
        // The player notes each name and still plays the sound, so a test can check both what was
        // asked for and what the sink heard.
        SoundPreview::setPlayer([this](const std::string& name) {
            played.push_back(name);
            OverlaySounds::play(name);
        });
        // The content has to be in place before open() shows it. Its binding reads and writes the
        // fixture's style, so a choice made in the list would show up there.
        content = [this] {
            Binding<ThemeStyle> binding([this] { return style; }, [this](ThemeStyle s) { style = std::move(s); });
            return StyleEditor{.theme = theme, .themeName = "Mine", .style = binding}.extras().frame(280, std::nullopt);
        };
        open(WindowLevel::Normal);
    }
    void TearDown() override
    {
        // The player captures this fixture, so it is taken out before the fixture goes away.
        SoundPreview::setPlayer({});
        OverlaySounds::stop();
        testing::PopupTest::TearDown();
    }
    // What plays now, recorded until it has sounded out (at most `limit` seconds).
    std::vector<std::int16_t> hear(const std::function<void()>& play, double limit = 4)
    {
        // Recording starts before the sound does, so that its beginning is not cut off.
        peer->startRecording();
        play();
        auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < limit) {
            pump(0.05);
            // Both conditions are needed: before the sound has started nothing may be playing
            // either, and only a loud enough sample shows that it has been heard.
            if (!OverlaySounds::isPlaying() && peer->heardSoFar(1000) > 0)
                break;
        }
        // Gives the end of the sound a little longer to reach the recording before it is closed.
        pump(0.3);
        OverlaySounds::stop();
        return peer->stopRecording();
    }
    // Searches the tree depth first for a button with this value and returns a copy, so the result
    // doesn't depend on the temporary tree.
    std::optional<AccessibilityElement> chip(const std::string& value)
    {
        // The search calls itself for the children, so the lambda needs a name it can capture by
        // reference.
        std::function<std::optional<AccessibilityElement>(const std::vector<AccessibilityElement>&)> find =
            [&](const std::vector<AccessibilityElement>& list) -> std::optional<AccessibilityElement> {
            for (const AccessibilityElement& e : list) {
                if (e.role == AccessibilityRole::Button && e.value == value)
                    return e;
                if (auto in = find(e.children))
                    return in;
            }
            return std::nullopt;
        };
        return find(host->accessibilityTree());
    }

    testing::PulseAudioPeer* peer = &testing::PulseAudioPeer::shared();
    ThemeStyle style = [] {
        ThemeStyle s;
        s.sound = "Chime";
        return s;
    }();
    std::vector<std::string> played;
};

// Measures both sounds alone first, because the recording of the preview is recognised by how long
// it is loud.
TEST_F(SoundPreviewPeerTest, HighlightingBellsThenGlassPlaysOnlyGlassAFewBeatsLater)
{
    // Each sound alone, as the sink hears it.
    double glassAlone = testing::PulseAudioPeer::loudSpan(hear([] { OverlaySounds::play(std::string("Glass")); }), 1000);
    double bellsAlone = testing::PulseAudioPeer::loudSpan(hear([] { OverlaySounds::play(std::string("Bells")); }), 1000);
    ASSERT_GT(glassAlone, 0.1);
    // The preview is later accepted within 0.12 s of Glass. With at least 0.2 s between the two,
    // Bells alone can't fall inside that range.
    ASSERT_GT(std::abs(glassAlone - bellsAlone), 0.2) << "the two sounds can't be told apart by length";

    auto sound = chip("Chime");
    ASSERT_TRUE(sound) << "the Sound list's chip shows the chosen chime";
    ASSERT_TRUE(sound->perform("press"));
    ASSERT_EQ(center.count(), 1) << "the list opened";
    Window& list = center.panel(0);
    // The list opens on Chime: Down is Bells, ten Ups climb past the system sounds to Glass, the
    // first row under "Classic sounds".
    peer->startRecording();
    // These keys are sent without advancing the loop in between, so on the virtual clock the whole
    // burst takes no time and each highlight replaces the one waiting.
    key(list, keys::Down);
    for (int i = 0; i < 10; ++i)
        key(list, keys::Up);
    // 170 ms is just short of the delay and the 10 ms that follow complete the 180, which pins the
    // delay from both sides.
    loop.advance(std::chrono::milliseconds(170));
    EXPECT_TRUE(played.empty()) << "nothing plays while the highlight may still move";
    loop.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(played, (std::vector<std::string>{"Glass"})) << "only the last highlight plays, 0.18 s after it";
    // From here the sound runs in real time, so the wait is the same as in hear(), with 4 s as the
    // limit.
    auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < 4) {
        pump(0.05);
        if (!OverlaySounds::isPlaying() && peer->heardSoFar(1000) > 0)
            break;
    }
    pump(0.3);
    double heard = testing::PulseAudioPeer::loudSpan(peer->stopRecording(), 1000);
    EXPECT_NEAR(heard, glassAlone, 0.12) << "the sink heard Glass once (Bells alone sounds " << bellsAlone << " s)";
    // The list was never confirmed with a choice, so the style must still hold the chime it
    // started with.
    EXPECT_EQ(style.sound, std::optional<std::string>("Chime")) << "highlighting doesn't choose";
}

} // namespace
} // namespace ovra
