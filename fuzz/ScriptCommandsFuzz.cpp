// Script replies from anywhere: the first line is a scene, the rest arrives in chunks the input
// chooses and is framed by both line readers; every reply line the parent would accept is applied to
// the running scene. The readers agree with a plain split of the whole text, the scene's numbers stay
// finite and script looks keep to the scene's limits.
#include "platform/OvraClock.h"
#include "scenes/SceneSimulation.h"
#include "scenes/ScriptLineReader.h"
#include "themes/Scene.h"
#include "themes/SceneLimits.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ovra;

namespace {

// A line of exactly 256 bytes is kept and one of 257 is overlong. Chunks can be up to 766 bytes,
// so a line can outgrow the limit within one chunk or across several.
constexpr std::size_t maxLine = 256;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

SystemTime at(double seconds)
{
    return SystemTime{} + std::chrono::duration_cast<SystemTime::duration>(Seconds(978307200 + 8e8 + seconds));
}

// Lines of the whole text, as each reader should give them however it arrives.
void reference(const std::string& text, std::vector<std::string>& skipping, std::vector<std::string>& ending, bool& ended)
{
    // For "a", a line of 257 bytes and "b", each with its line feed, skipping gets a and b, ending
    // gets only a, and ended turns true.
    ended = false;
    std::size_t from = 0;
    for (;;) {
        std::size_t nl = text.find('\n', from);
        std::size_t length = (nl == std::string::npos ? text.size() : nl) - from;
        // Tested before the return below, so an overlong last piece without a line feed also sets
        // ended, while a short unfinished piece gives no line to either list.
        if (length > maxLine)
            ended = true;
        if (nl == std::string::npos)
            return;
        if (length <= maxLine) {
            skipping.push_back(text.substr(from, length));
            if (!ended)
                ending.push_back(text.substr(from, length));
        }
        from = nl + 1;
    }
}

// Feeds the text in chunks and takes every finished line after each one. A reader that has ended
// is still fed the rest, so a line given after the end would show up as a mismatch with the
// reference.
std::vector<std::string> framed(ScriptLineReader::Overlong mode, const std::string& text, const std::uint8_t* cuts,
                                 std::size_t cutCount, bool& ended)
{
    ScriptLineReader reader(mode, maxLine);
    std::vector<std::string> lines;
    std::string line;
    ended = false;
    std::size_t from = 0, c = 0;
    // The c == 0 case gives even an empty text one append and one next.
    while (from < text.size() || c == 0) {
        // Sizes cycle through the cut bytes: 0 gives a chunk of 1 byte, 255 gives 766. The added 1
        // guarantees progress; without cuts the whole text is one chunk.
        std::size_t size = cutCount ? 1 + cuts[c % cutCount] * 3 : text.size();
        ++c;
        reader.append(std::string_view(text).substr(from, size));
        from = std::min(text.size(), from + size);
        for (;;) {
            auto next = reader.next(line);
            if (next == ScriptLineReader::Next::Line) {
                check(line.size() <= maxLine && line.find('\n') == std::string::npos, "lines are whole and short");
                lines.push_back(line);
                continue;
            }
            ended = ended || next == ScriptLineReader::Next::Ended;
            break;
        }
        if (from >= text.size())
            break;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t first = text.find('\n');
    if (first == std::string::npos)
        return 0;
    // The last bytes choose the chunk sizes; the rest after the scene is the child's output.
    std::size_t cutCount = std::min<std::size_t>(8, (text.size() - first - 1) / 4);
    // A quarter of the bytes after the scene line, at most 8, serve as cuts: 20 bytes give 5 cuts
    // and 15 bytes of stream, while fewer than 4 give no cuts.
    const std::uint8_t* cuts = data + size - cutCount;
    std::string stream = text.substr(first + 1, text.size() - first - 1 - cutCount);

    std::vector<std::string> skipping, ending;
    bool referenceEnded = false;
    reference(stream, skipping, ending, referenceEnded);
    bool skipEnded = false, endEnded = false;
    check(framed(ScriptLineReader::Overlong::Skips, stream, cuts, cutCount, skipEnded) == skipping, "the child's reader splits as a whole");
    check(!skipEnded, "the child's reader never ends");
    check(framed(ScriptLineReader::Overlong::Ends, stream, cuts, cutCount, endEnded) == ending, "the parent's reader splits as a whole");
    check(endEnded == referenceEnded, "the parent's reader ends at an overlong line");

    json::Value sceneValue;
    if (!json::parse(std::string_view(text).substr(0, first), sceneValue))
        return 0;
    Scene scene;
    try {
        scene = Scene::decode(sceneValue);
    } catch (const std::exception&) {
        return 0;
    }
    std::vector<std::string> notes;
    scene = scene.sanitised(notes);

    // The override is shared state that outlives this call, so it is set only after the last early
    // return and reset at the end.
    OvraClock::override = at(0);
    SceneSimulation sim(scene, at(0));
    sim.random = [] { return 0.25; };
    sim.playSound = [](const std::string& name) { check(!name.empty(), "sounds have names"); };
    sim.size = {1440, 900};
    sim.cursor = Point{700, 400};
    int n = 0;
    // Only lines from the ending list are applied. Time moves by 0.05 s per applied reply, not per
    // line, so lines that aren't JSON objects leave the clock where it was.
    for (const std::string& line : ending) {
        json::Value reply;
        if (!json::parse(line, reply) || !reply.is_object())
            continue;
        sim.applyScript(reply);
        sim.step(at(0.05 * ++n));
    }
    double particles = 0;
    for (const Prop& p : sim.scene.props) {
        Point pos = sim.position(p, at(1));
        check(std::isfinite(pos.x) && std::isfinite(pos.y), "positions stay finite");
        check(std::isfinite(sim.scale(p, at(1), 1)) && std::isfinite(sim.opacity(p, at(1))), "scales and opacities stay finite");
        PropLook look = sim.activeLook(p);
        check(std::isfinite(look.size) && std::isfinite(look.glow) && std::isfinite(look.blur), "looks stay finite");
        // A negative count adds nothing, so it can't offset another prop's particles.
        if (p.kind == PropKind::Particles)
            particles += std::max(0.0, look.count);
    }
    // The small slack absorbs rounding in the floating-point sum.
    check(particles <= SceneLimits::particles + 1e-9, "the particle budget holds");
    OvraClock::override.reset();
    return 0;
}
