// Scenes from anywhere: scene JSON read leniently and strictly, then sanitised, stepped and poked
// with input; SVG vetting; the asset index reader. Nothing crashes, sanitising is stable, and the
// running scene's numbers stay finite.
#include "platform/AssetStore.h"
#include "scenes/SceneSimulation.h"
#include "themes/Scene.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ovra;

static void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Times are a fixed base plus an offset in seconds, never the wall clock, so an input that fails
// once fails again.
static SystemTime at(double seconds)
{
    return SystemTime{} + std::chrono::duration_cast<SystemTime::duration>(Seconds(978307200 + 8e8 + seconds));
}

// Drives one sanitised scene for 40 steps, i = 0 to 39, which at 0.05 s each covers 0 to 1.95 s;
// the checks afterwards ask at 2 s, just past the last step. The meeting start at 3 s stays ahead
// throughout.
static void run(const Scene& scene)
{
    SceneSimulation sim(scene, at(0));
    // A constant in place of real randomness keeps a run repeatable for the same bytes.
    sim.random = [] { return 0.5; };
    sim.playSound = [](const std::string&) {};
    sim.cardRect = Rect{500, 300, 400, 300};
    sim.meetingStart = at(3);
    sim.cursor = Point{700, 400};
    for (int i = 0; i < 40; ++i) {
        double t = i * 0.05;
        sim.step(at(t));
        if (i == 5)
            sim.click({720, 450}, at(t));
        // The drag spans several steps: begun at step 8, moved at 9, released at 12, so the scene
        // is also stepped while it is held and after it ends.
        if (i == 8)
            sim.dragBegan({720, 450}, at(t));
        if (i == 9)
            sim.dragTo({800, 300}, {900, -400});
        if (i == 12)
            sim.dragEnded();
        if (i == 14)
            sim.key("A", at(t));
        if (i == 20)
            sim.hover(std::nullopt, at(t));
    }
    for (const Prop& p : sim.scene.props) {
        Point pos = sim.position(p, at(2));
        check(std::isfinite(pos.x) && std::isfinite(pos.y), "positions stay finite");
        check(std::isfinite(sim.scale(p, at(2), 1)), "scales stay finite");
        sim.imageName(p, sim.activeLook(p), at(2));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    AssetStore::vetSVG(text);
    AssetStore::Index index = AssetStore::decode(text);
    // This holds for bytes that aren't an index too: whatever decode gives must survive the round
    // trip.
    check(AssetStore::decode(AssetStore::encode(index)) == index, "the index reads back");

    json::Value value = json::Value::parse(text, nullptr, false);
    if (value.is_discarded())
        return 0;
    for (bool strict : {false, true}) {
        Scene scene;
        try {
            scene = Scene::decode(value, json::DecodeOptions{.strictScene = strict});
        } catch (const std::exception&) {
            // A refusal ends only this mode: after a lenient refusal the strict pass is still
            // tried.
            continue;
        }
        std::vector<std::string> notes;
        Scene clean = scene.sanitised(notes);
        std::vector<std::string> again;
        check(clean.sanitised(again) == clean, "sanitising is stable");
        run(clean);
    }
    return 0;
}
