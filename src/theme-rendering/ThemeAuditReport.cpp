/*
 * Turns a measured or estimated frame cost into text: a verdict, the figures behind it, the
 * costliest props, advice for the limits that were passed, and finally the cost's own notes. The
 * background's time goes to either the CPU or the GPU total, and those totals with the script time
 * drive both the verdict and the advice. Particle and soft-edge advice comes from the theme's
 * scene instead, so it can appear under a smooth verdict.
 */
#include "theme-rendering/ThemeAudit.h"

#include "themes/OverlayTheme.h"
#include "themes/Scene.h"

#include <cmath>
#include <cstdio>

namespace ovra::ThemeAudit {

namespace {

// Milliseconds per frame, or per tick for the script. The lower pair marks where a verdict turns
// to "close"; script time has no such middle band.
constexpr double cpuBudget = 4.0, gpuBudget = 2.0, scriptBudget = 1.0;
constexpr double cpuClose = 2.8, gpuClose = 1.4;

// Text longer than 1023 characters is cut. Strings must be passed as c_str(), since the values go
// straight to snprintf.
std::string formatted(const char* format, auto... values)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// Infinity and NaN become 0 because converting them to an integer is undefined; 5.9 becomes 5.
long long whole(double count) { return std::isfinite(count) ? static_cast<long long>(count) : 0; }

} // namespace

std::string report(const Cost& cost, const OverlayTheme& theme)
{
    // For example, a 1.2 ms GPU background with 2 ms of props and 1 ms of widgets gives GPU 1.2
    // and CPU 3.0, which is close to the limit but within it.
    double gpu = cost.backgroundOnGPU ? cost.backgroundMs : 0;
    double cpu = (cost.backgroundOnGPU ? 0 : cost.backgroundMs) + cost.propsMs + cost.widgetsMs;
    double script = cost.scriptMs;
    std::vector<std::string> lines;
    if (cost.estimated)
        lines.push_back("(Prop costs are estimates for an entry-level laptop; the background effect's GPU time is measured.)");
    // The comparisons are strict, so exactly 4.0 ms of CPU still passes.
    if (cpu > cpuBudget || gpu > gpuBudget || script > scriptBudget)
        lines.push_back("Verdict: WILL STUTTER. Cut cost before using this theme.");
    else if (cpu > cpuClose || gpu > gpuClose)
        lines.push_back("Verdict: OK but close to the limit; fine on a fast computer, risky on an entry-level laptop or with "
                        "two displays.");
    else
        lines.push_back("Verdict: smooth, with room to spare.");
    std::string background = cost.backgroundOnGPU ? "on GPU" : formatted("%.1f", cost.backgroundMs);
    lines.push_back(formatted("Per frame: CPU %.1f ms of %.1f (background %s, props %.1f, widgets %.1f); GPU %.2f ms of %.1f; "
                              "script tick %.1f ms of %.1f.",
                              cpu, cpuBudget, background.c_str(), cost.propsMs, cost.widgetsMs, gpu, gpuBudget, script,
                              scriptBudget));
    if (!cost.perProp.empty()) {
        std::string list;
        // Takes the first five in the order given; nothing is sorted here, so perProp must arrive
        // with the costliest first.
        for (std::size_t i = 0; i < cost.perProp.size() && i < 5; ++i)
            list += (i ? ", " : "") + formatted("%s %.2f ms", cost.perProp[i].id.c_str(), cost.perProp[i].ms);
        lines.push_back("Most expensive props: " + list + ".");
    }
    if (theme.scene) {
        const auto& props = theme.scene->props;
        std::vector<std::string> soft;
        long long symbolParticles = 0, particles = 0;
        for (const Prop& p : props) {
            if (p.look.glow > 0 || p.look.blur > 0)
                soft.push_back(p.id);
            // Symbol particles count towards both totals: 50 of them pass the symbol limit alone,
            // while 90 pass both.
            if (p.kind == PropKind::Particles) {
                particles += whole(p.look.count);
                if (p.look.symbol)
                    symbolParticles += whole(p.look.count);
            }
        }
        if (soft.size() > 3) {
            std::string ids;
            // The list stops at five ids, though the count before it covers all the soft props.
            for (std::size_t i = 0; i < soft.size() && i < 5; ++i)
                ids += (i ? ", " : "") + soft[i];
            lines.push_back("Fix: " + std::to_string(soft.size()) + " props use glow or blur; keep it to 2–3 (" + ids + ").");
        }
        if (symbolParticles > 40)
            lines.push_back("Fix: " + std::to_string(symbolParticles) + " symbol particles; use plain circle particles or ≤ 40.");
        if (particles > 80)
            lines.push_back("Fix: " + std::to_string(particles) + " particles; aim for ≤ 80.");
        // A large number of props matters here just when the CPU budget is already exceeded.
        if (cpu > cpuBudget && props.size() > 12)
            lines.push_back("Fix: " + std::to_string(props.size()) +
                            " props; the most expensive ones above are the first to cut or simplify.");
    }
    if (gpu > gpuBudget)
        lines.push_back("Fix: the background effect is heavy; use fewer fbm()/noise calls per pixel or a built-in effect.");
    if (script > scriptBudget)
        lines.push_back("Fix: onTick is slow; set only what changed, and leave motion to behaviours.");
    lines.insert(lines.end(), cost.notes.begin(), cost.notes.end());
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

} // namespace ovra::ThemeAudit
