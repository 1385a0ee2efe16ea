/*
 * Turns performance results into the text a run prints: a header, one aligned line per scene, a
 * comparison with an earlier report, energy averages and a closing line. The functions only build
 * strings and print or store nothing themselves. Optional measurements show as a dash padded to
 * the width of the number they replace, which keeps the columns in place. Scene names are fitted
 * by code points, since they contain characters longer than one byte.
 */
#include "perf/PerfLines.h"

#include "platform/Printf.h"

#include <cmath>
#include <map>

namespace ovra::PerfLines {

namespace {

constexpr std::size_t nameWidth = 34;
constexpr const char* dash = "\u2013";

// UTF-8 continuation bytes have the top bits 10. The middle dot is C2 B7: C2 counts as a start and
// B7 doesn't, so the dot counts once.
bool startsCodePoint(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

// Cuts or pads to 34 code points. The loop stops on the first byte of the 35th, so a character is
// never split. "menu home · aurora" has 18 code points in 19 bytes and gets 16 spaces; padding by
// bytes would leave it one column short.
std::string sceneName(std::string_view name)
{
    std::size_t codePoints = 0, i = 0;
    for (; i < name.size(); ++i) {
        if (startsCodePoint(name[i]) && codePoints++ == nameWidth)
            break;
    }
    std::string out(name.substr(0, i));
    if (codePoints < nameWidth)
        out.append(nameWidth - codePoints, ' ');
    return out;
}

std::string line(const PerfResult& r)
{
    // Three spaces and the dash fill the four columns of %4.0f; the GPU value below needs four
    // spaces for its five.
    std::string layer = r.minContentFPS ? formatted("%4.0f", *r.minContentFPS) : std::string("   ") + dash;
    std::string gpu = r.gpuP99Ms ? formatted("%5.1f", *r.gpuP99Ms) : std::string("    ") + dash;
    // The lowest scale decides whether this block appears. A missing last scale repeats the
    // lowest, and missing step counts show as 0.
    std::string scale = r.minEffectScale
        ? formatted("scale %.2f\u2192%.2f steps %d(%d)", *r.minEffectScale, r.lastEffectScale.value_or(*r.minEffectScale),
                       r.effectSteps.value_or(0), r.effectReversals.value_or(0))
        : std::string("scale ") + dash;
    std::string energy;
    if (r.energy) {
        std::string watts = r.energy->cpuMilliwatts ? formatted("%4.0f", *r.energy->cpuMilliwatts) : std::string("   ") + dash;
        energy = "cpu " + watts + formatted(" mW %4.0f ms/s  gpu %4.0f ms/s", r.energy->cpuMsPerSec, r.energy->gpuMsPerSec);
    } else {
        // Spaced like the branch above with each number replaced by a dash; change the two
        // together.
        energy = "cpu    \u2013 mW    \u2013 ms/s  gpu    \u2013 ms/s";
    }
    std::string verdict = "ok";
    if (!r.failures.empty()) {
        verdict = "FAIL  " + joined(r.failures, ", ");
        // The time of the worst gap is added only to a failed scene, even if a passing one has it
        // too.
        if (r.worstGapAt)
            verdict += formatted(" (worst at %.2f s)", *r.worstGapAt);
    }
    return sceneName(r.scene) + formatted(" %4.0f fps  hitch %5.1f ms  slowest layer ", r.minFPS, r.worstGapMs) + layer
        + formatted(" fps  main %5.1f ms/frame  gpu ", r.mainP99Ms) + gpu + " ms  " + scale + "  " + energy + "  "
        + verdict;
}

// Lists the scenes in the order of the new results and leaves out those the earlier report lacks.
// Differences are new minus old, so a plus is better for fps but worse for times and energy.
std::vector<std::string> compare(const std::vector<PerfResult>& results, const std::optional<PerfReport>& earlier,
                                 const std::string& path)
{
    if (!earlier)
        return {"", "Couldn't read " + path + " to compare."};
    // Holds pointers into the earlier report, which outlives the map. If a name occurs twice
    // there, emplace keeps the first entry.
    std::map<std::string, const PerfResult*> index;
    for (const auto& r : earlier->results)
        index.emplace(r.scene, &r);
    std::vector<std::string> out{"", "Compared with " + path + " (" + earlier->tier + "):"};
    for (const auto& now : results) {
        auto found = index.find(now.scene);
        if (found == index.end())
            continue;
        const PerfResult& old = *found->second;
        std::string status;
        // Speaks up only when the verdict changed; a scene that passed or failed both times gets
        // no remark.
        if (old.failures.empty() != now.failures.empty())
            status = now.failures.empty() ? "  now passes" : "  now FAILS";
        std::string energy;
        if (old.energy && now.energy)
            energy = formatted("  cpu %+5.0f mW %+5.0f ms/s  gpu %+5.0f ms/s",
                                  now.energy->cpuMilliwatts.value_or(0) - old.energy->cpuMilliwatts.value_or(0),
                                  now.energy->cpuMsPerSec - old.energy->cpuMsPerSec,
                                  now.energy->gpuMsPerSec - old.energy->gpuMsPerSec);
        out.push_back("  " + sceneName(now.scene)
                      + formatted(" min fps %+5.0f  main p99 %+6.1f ms", now.minFPS - old.minFPS, now.mainP99Ms - old.mainP99Ms)
                      + energy + status);
    }
    return out;
}

double estimate(const std::vector<double>& sceneSeconds)
{
    double sum = 0;
    // Each scene counts 0.6 s on top of its own length: scenes of 4, 2 and 2.5 s add up to 8.5 +
    // 1.8 = 10.3, which rounds to 10.
    for (double s : sceneSeconds)
        sum += s + 0.6;
    return std::round(sum);
}

std::string header(const Header& h)
{
    std::string out = "Ovra perf \u00b7 tier " + h.tier + " \u00b7 " + std::to_string(h.scenes) + " scenes \u00b7 "
        + formatted("%.0f", h.refreshHz) + " Hz screen \u00b7 " + std::to_string(h.windows) + " window(s) \u00b7 about "
        + formatted("%.0f", h.estimateSeconds) + " s";
    if (h.repeats >= 2)
        out += " (best of " + std::to_string(h.repeats) + " per scene)";
    return out;
}

std::vector<std::string> powerSaverWarning()
{
    return {"WARNING: the power-saver profile is on. It slows the CPU,",
            "so these numbers aren't representative. Switch the power profile in your desktop's settings."};
}

std::vector<std::string> energyAverage(const std::vector<PerfResult>& results)
{
    double watts = 0, cpu = 0, gpu = 0, wakeups = 0;
    // Power has its own count because a scene can have energy figures without milliwatts. With
    // three such scenes, two of them metered at 300 and 500 mW, power averages 800 / 2 = 400 while
    // the other sums are divided by 3.
    int n = 0, metered = 0;
    for (const auto& r : results) {
        if (!r.energy)
            continue;
        ++n;
        if (r.energy->cpuMilliwatts) {
            ++metered;
            watts += *r.energy->cpuMilliwatts;
        }
        cpu += r.energy->cpuMsPerSec;
        gpu += r.energy->gpuMsPerSec;
        wakeups += r.energy->wakeupsPerSec;
    }
    // Without any energy figures the section is left out, which also avoids dividing by zero
    // below.
    if (n == 0)
        return {};
    std::string power = metered ? formatted("%.0f", watts / metered) : std::string(dash);
    return {"", "Ovra's own energy, average over the scenes: CPU " + power
                    + formatted(" mW (%.0f ms/s), GPU %.0f ms/s, %.0f wakeups/s", cpu / n, gpu / n, wakeups / n)};
}

std::string closing(const std::vector<PerfResult>& results, const std::string& out, bool written)
{
    // A failed write replaces the summary altogether, so no report path is announced that wasn't
    // written.
    if (!written)
        return "Couldn't write the report to " + out + ".";
    std::size_t passed = 0;
    // An empty failure list counts as 1, so a scene passes only if nothing at all was recorded
    // against it.
    for (const auto& r : results)
        passed += r.failures.empty();
    return std::to_string(passed) + "/" + std::to_string(results.size()) + " scenes held 75 fps. Report: " + out;
}

} // namespace ovra::PerfLines
