/*
 * Turns SVG path data into absolute move, line, quad, cubic and close elements. parse checks the
 * length and looks in a shared cache; on a miss, build has tokens split the text into commands and
 * numbers, then walks them while tracking the current point, the start of the subpath and the last
 * control point. Arcs go through arc, which adds them as cubics or a line. An error at any stage
 * gives no path at all rather than the part read so far. The cache may be touched only while
 * lock() is held.
 */
#include "themes/ScenePath.h"
#include "themes/SceneLimits.h"

#include "platform/Text.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ovra::ScenePath {

namespace {

struct Token {
    bool isCommand = false;
    char command = 0;
    double number = 0;
};

// The range test has to come before the cast: char(c) would cut U+014D down to 0x4D, the letter M.
bool isCommandLetter(UChar32 c)
{
    return c < 0x80 && std::string_view("MmLlHhVvCcSsQqTtAaZz").find(char(c)) != std::string_view::npos;
}

std::optional<std::vector<Token>> tokens(std::string_view s)
{
    std::vector<Token> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = int32_t(s.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return std::nullopt;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',')
            continue;
        if (u_isalpha(c)) {
            if (!isCommandLetter(c))
                return std::nullopt;
            out.push_back({true, char(c), 0});
            continue;
        }
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
        // sign? digits* ('.' digits*)? ([eE] sign? digits+)?
        int32_t j = start;
        // A number ends where the pattern can't go on, so no separator is needed: "1.5.5-2" gives
        // 1.5, 0.5 and -2.
        auto digit = [&](int32_t k) { return k < length && s[k] >= '0' && s[k] <= '9'; };
        if (s[j] == '+' || s[j] == '-')
            ++j;
        while (digit(j))
            ++j;
        if (j < length && s[j] == '.') {
            ++j;
            while (digit(j))
                ++j;
        }
        if (j < length && (s[j] == 'e' || s[j] == 'E')) {
            int32_t k = j + 1;
            if (k < length && (s[k] == '+' || s[k] == '-'))
                ++k;
            if (digit(k)) {
                while (digit(k))
                    ++k;
                j = k;
            } else {
                return std::nullopt;  // an exponent mark without digits
            }
        }
        std::string text(s.substr(std::size_t(start), std::size_t(j - start)));
        bool hasDigit = text.find_first_of("0123456789") != std::string::npos;
        if (!hasDigit)
            return std::nullopt;
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        // An overflowing number such as 1e999 becomes infinite and is refused here.
        if (end != text.c_str() + text.size() || !std::isfinite(v))
            return std::nullopt;
        out.push_back({false, 0, v});
        i = j;
    }
    return out;
}

// Finds the ellipse's centre from the two end points, then the start angle and the signed turn,
// and adds one cubic for each part of at most a quarter turn.
void arc(VectorPath& path, double x1, double y1, double rx, double ry, double degrees, bool large, bool sweep, double x2, double y2)
{
    using K = ScenePathElement::Kind;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Handled first because the code below divides by both radii, and equal end points define no
    // single ellipse.
    if (rx == 0 || ry == 0 || (x1 == x2 && y1 == y2)) {
        path.elements.push_back({K::Line, 0, 0, 0, 0, x2, y2});
        return;
    }
    double phi = degrees * M_PI / 180, cosP = std::cos(phi), sinP = std::sin(phi);
    double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    double xp = cosP * dx + sinP * dy, yp = -sinP * dx + cosP * dy;
    double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
    // Radii too small to span the end points are scaled up until they just reach. From (0,0) to
    // (4,0) with radii 1, lambda is 4 and both radii become 2.
    if (lambda > 1) {
        double root = std::sqrt(lambda);
        rx *= root;
        ry *= root;
    }
    double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    double den = rx * rx * yp * yp + ry * ry * xp * xp;
    // Rounding can push num slightly below zero when the radii only just reach, so the quotient is
    // held at 0 before the root.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    if (large == sweep)
        coef = -coef;
    double cxp = coef * rx * yp / ry, cyp = -coef * ry * xp / rx;
    double cx = cosP * cxp - sinP * cyp + (x1 + x2) / 2, cy = sinP * cxp + cosP * cyp + (y1 + y2) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double theta = angle(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
    double delta = angle((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
    // atan2 gives the shorter turn, so a full circle is added or taken away when its direction
    // disagrees with sweep: -90 degrees with sweep set becomes 270.
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;
    // A turn of 200 degrees gives 3 pieces; the minimum of 1 keeps the division below from
    // dividing by zero.
    int n = std::max(1, int(std::ceil(std::fabs(delta) / (M_PI / 2))));
    // t scales the tangents into handles that make a cubic follow the arc, about 0.5523 for a
    // quarter turn.
    double step = delta / n, t = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double a, double& px, double& py, double& tx, double& ty) {
        double ca = std::cos(a), sa = std::sin(a);
        px = cx + rx * ca * cosP - ry * sa * sinP;
        py = cy + rx * ca * sinP + ry * sa * cosP;
        tx = -rx * sa * cosP - ry * ca * sinP;
        ty = -rx * sa * sinP + ry * ca * cosP;
    };
    double a = theta;
    for (int k = 0; k < n; ++k) {
        double px0, py0, tx0, ty0, px1, py1, tx1, ty1;
        point(a, px0, py0, tx0, ty0);
        point(a + step, px1, py1, tx1, ty1);
        // The last piece ends on the exact target, so rounding leaves no gap before the next
        // element.
        if (k == n - 1) {
            px1 = x2;
            py1 = y2;
        }
        path.elements.push_back({K::Cubic, px0 + t * tx0, py0 + t * ty0, px1 - t * tx1, py1 - t * ty1, px1, py1});
        a += step;
    }
}

std::optional<VectorPath> build(std::string_view data)
{
    using K = ScenePathElement::Kind;
    auto list = tokens(data);
    if (!list || list->empty() || !list->front().isCommand)
        return std::nullopt;
    VectorPath path;
    double cx = 0, cy = 0, sx = 0, sy = 0;
    double lastCubicX = 0, lastCubicY = 0, lastQuadX = 0, lastQuadY = 0;
    bool wasCubic = false, wasQuad = false;
    char command = 0;
    int steps = 0;
    std::size_t i = 0;
    while (i < list->size()) {
        // Without a new letter the previous command repeats: "L 1 2 3 4" draws two lines.
        if ((*list)[i].isCommand)
            command = (*list)[i++].command;
        if (steps >= 2000)
            return std::nullopt;
        ++steps;
        char upper = char(std::toupper(static_cast<unsigned char>(command)));
        bool relative = command != upper;
        int need = upper == 'M' || upper == 'L' || upper == 'T' ? 2 : upper == 'H' || upper == 'V' ? 1
            : upper == 'C' ? 6 : upper == 'S' || upper == 'Q' ? 4 : upper == 'A' ? 7 : 0;
        double n[7];
        for (int k = 0; k < need; ++k) {
            if (i >= list->size() || (*list)[i].isCommand)
                return std::nullopt;
            n[k] = (*list)[i++].number;
        }
        // Both read the current point by reference, so the curve cases work out all their
        // coordinates before moving cx and cy.
        auto px = [&](double v) { return relative ? cx + v : v; };
        auto py = [&](double v) { return relative ? cy + v : v; };
        bool cubicStep = false, quadStep = false;
        switch (upper) {
        case 'M':
            cx = px(n[0]);
            cy = py(n[1]);
            sx = cx;
            sy = cy;
            path.elements.push_back({K::Move, 0, 0, 0, 0, cx, cy});
            // Further pairs after a move are lines: "m 1 0 0 1" moves to (1,0) and draws to (1,1).
            command = relative ? 'l' : 'L';
            break;
        case 'L':
            cx = px(n[0]);
            cy = py(n[1]);
            path.elements.push_back({K::Line, 0, 0, 0, 0, cx, cy});
            break;
        case 'H':
            cx = px(n[0]);
            path.elements.push_back({K::Line, 0, 0, 0, 0, cx, cy});
            break;
        case 'V':
            cy = py(n[0]);
            path.elements.push_back({K::Line, 0, 0, 0, 0, cx, cy});
            break;
        case 'C': {
            double x1 = px(n[0]), y1 = py(n[1]), x2 = px(n[2]), y2 = py(n[3]), x = px(n[4]), y = py(n[5]);
            path.elements.push_back({K::Cubic, x1, y1, x2, y2, x, y});
            lastCubicX = x2, lastCubicY = y2, cx = x, cy = y, cubicStep = true;
            break;
        }
        case 'S': {
            // Mirrors the previous cubic's second control point through the current point: at
            // (4,0) with (3,1) it gives (5,-1). After anything but a cubic, the current point
            // itself is used.
            double x1 = wasCubic ? 2 * cx - lastCubicX : cx, y1 = wasCubic ? 2 * cy - lastCubicY : cy;
            double x2 = px(n[0]), y2 = py(n[1]), x = px(n[2]), y = py(n[3]);
            path.elements.push_back({K::Cubic, x1, y1, x2, y2, x, y});
            lastCubicX = x2, lastCubicY = y2, cx = x, cy = y, cubicStep = true;
            break;
        }
        case 'Q': {
            double x1 = px(n[0]), y1 = py(n[1]), x = px(n[2]), y = py(n[3]);
            path.elements.push_back({K::Quad, x1, y1, 0, 0, x, y});
            lastQuadX = x1, lastQuadY = y1, cx = x, cy = y, quadStep = true;
            break;
        }
        case 'T': {
            double x1 = wasQuad ? 2 * cx - lastQuadX : cx, y1 = wasQuad ? 2 * cy - lastQuadY : cy;
            double x = px(n[0]), y = py(n[1]);
            path.elements.push_back({K::Quad, x1, y1, 0, 0, x, y});
            lastQuadX = x1, lastQuadY = y1, cx = x, cy = y, quadStep = true;
            break;
        }
        case 'A': {
            double x = px(n[5]), y = py(n[6]);
            arc(path, cx, cy, n[0], n[1], n[2], n[3] != 0, n[4] != 0, x, y);
            cx = x, cy = y;
            break;
        }
        case 'Z':
            path.elements.push_back({K::Close, 0, 0, 0, 0, sx, sy});
            cx = sx, cy = sy;
            // Z takes no numbers, so a number here would make the loop repeat Z without consuming
            // it.
            if (i < list->size() && !(*list)[i].isCommand)
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
        // Set anew on every step, so S and T mirror only a curve directly before them.
        wasCubic = cubicStep;
        wasQuad = quadStep;
    }
    if (path.elements.empty())
        return std::nullopt;
    return path;
}

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, std::shared_ptr<const VectorPath>>& cache()
{
    static std::unordered_map<std::string, std::shared_ptr<const VectorPath>> paths;
    return paths;
}

} // namespace

std::shared_ptr<const VectorPath> parse(std::string_view data)
{
    if (data.empty() || (data.size() > SceneLimits::pathCharacters && text::characterCount(data) > SceneLimits::pathCharacters))
        return nullptr;
    std::lock_guard guard(lock());
    auto& paths = cache();
    std::string key(data);
    if (auto it = paths.find(key); it != paths.end())
        return it->second;
    // Runs under the lock, so threads asking for the same new path build it once. Failures aren't
    // stored and are worked out again on each call.
    auto built = build(data);
    if (!built)
        return nullptr;
    // Emptying the cache leaves paths already handed out alive, since callers share ownership. It
    // can hold 201 entries before the next new path clears it.
    if (paths.size() > 200)
        paths.clear();
    auto shared = std::make_shared<const VectorPath>(std::move(*built));
    paths.emplace(std::move(key), shared);
    return shared;
}

} // namespace ovra::ScenePath
