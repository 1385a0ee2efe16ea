/*
 * Turns theme colours, dates, meeting urgency and clicks into the numbers the shaders read. The
 * two `apply` functions write separate fields of the same record, so their order doesn't matter,
 * and both measure from the `date` passed in, not from the current time.
 */
#include "backgrounds/ShaderUniforms.h"

#include "overlay/OverlayEnvironment.h"
#include "overlay/Urgency.h"
#include "themes/OverlayTheme.h"

#include <cmath>

namespace ovra {

namespace {
constexpr double unixAt2001 = 978307200;
}

std::array<float, 4> shaderColor(const Color& color)
{
    return {float(color.red), float(color.green), float(color.blue), 1.0f};
}

std::pair<Color, Color> shaderColors(const OverlayTheme& theme)
{
    if (theme.palette.size() >= 2)
        return {theme.palette[0], theme.palette[1]};
    if (auto* g = std::get_if<ThemeBackground::Gradient>(&theme.background.kind))
        return {g->from, g->to};
    if (auto* s = std::get_if<ThemeBackground::Solid>(&theme.background.kind))
        return {s->color, theme.accent.opacity(0.3)};
    return {Color::black(), theme.accent.opacity(0.4)};
}

double secondsSince2001(SystemTime date)
{
    return std::chrono::duration<double>(date.time_since_epoch()).count() - unixAt2001;
}

void applyFrameValues(ShaderUniforms& u, SystemTime date, const std::optional<Urgency>& urgency)
{
    double extra = urgency ? urgency->extraTime(date, 1.5) : 0;
    // Wrapped while still a double, because a float can't hold seconds since 2001 finely enough
    // for smooth motion. `fmod` keeps the sign, so a date 10 s before 2001 gives -10, and the next
    // step makes it 3590.
    u.time = float(std::fmod(secondsSince2001(date) + extra, 3600.0));
    if (u.time < 0)
        u.time += 3600;
    if (!urgency) {
        u.urgency = 0;
        u.pad = -1;
        return;
    }
    u.urgency = float(urgency->intensity(date));
    double since = std::chrono::duration<double>(date - urgency->start).count();
    // 90 s after the start gives 90; 30 s before it gives -1, the same as no meeting.
    u.pad = since >= 0 ? float(since) : -1.0f;
}

void applyClick(ShaderUniforms& u, const ClickRipple& click, SystemTime date, Size view)
{
    // An empty view leaves `click` as it was and avoids dividing by zero. Otherwise a click at
    // (50, 20) in a 200 × 100 view becomes (0.25, 0.2).
    if (view.width <= 0 || view.height <= 0)
        return;
    u.click = {float(click.point.x / view.width), float(click.point.y / view.height),
               float(std::chrono::duration<double>(date - click.time).count()), 1.0f};
}

} // namespace ovra
