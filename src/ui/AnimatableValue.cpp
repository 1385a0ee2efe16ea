/*
 * Blends, adds and subtracts animation values of matching kinds. The operations go through
 * combine(), which applies a scalar function to the components, except where a kind needs its own
 * arithmetic: interpolate() takes out transforms and paths first, and add() takes out transforms.
 * When two values don't fit together, one operand is returned unchanged.
 */
#include "ui/AnimatableValue.h"

namespace ovra {

namespace {

// t isn't clamped, so a curve that overshoots carries the value past b: 0 to 10 at t = 1.2 gives
// 12.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

template <class F>
AnimatableValue combine(const AnimatableValue& a, const AnimatableValue& b, F f, bool fallbackB)
{
    // Must come before the visit: std::get<T>(b) throws when b holds another alternative than a.
    if (a.index() != b.index())
        return fallbackB ? b : a;
    return std::visit(
        [&](const auto& x) -> AnimatableValue {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, double>)
                return f(x, y);
            else if constexpr (std::is_same_v<T, Point>)
                return Point{f(x.x, y.x), f(x.y, y.y)};
            else if constexpr (std::is_same_v<T, Size>)
                return Size{f(x.width, y.width), f(x.height, y.height)};
            else if constexpr (std::is_same_v<T, Rect>)
                return Rect{f(x.x, y.x), f(x.y, y.y), f(x.width, y.width), f(x.height, y.height)};
            else if constexpr (std::is_same_v<T, Color>)
                return Color{f(x.red, y.red), f(x.green, y.green), f(x.blue, y.blue), f(x.alpha, y.alpha)};
            else if constexpr (std::is_same_v<T, std::vector<double>>) {
                if (x.size() != y.size())
                    return fallbackB ? y : x;
                std::vector<double> r(x.size());
                // Locations {0, 0.5} and {0.2, 1} interpolated at 0.5 give {0.1, 0.75}.
                for (size_t i = 0; i < x.size(); ++i)
                    r[i] = f(x[i], y[i]);
                return r;
            } else if constexpr (std::is_same_v<T, Path>) {
                return fallbackB ? y : x; // interpolate() handles paths; sums of outlines mean nothing
            } else {
                Transform3D r;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        r.m[i][j] = f(x.m[i][j], y.m[i][j]);
                return r;
            }
        },
        a);
}

} // namespace

AnimatableValue interpolate(const AnimatableValue& a, const AnimatableValue& b, double t)
{
    if (auto* ta = std::get_if<Transform3D>(&a))
        if (auto* tb = std::get_if<Transform3D>(&b))
            return ovra::interpolate(*ta, *tb, t);
    // Outlines that can't be matched yield no path, and the target then shows for every t, even 0.
    if (auto* pa = std::get_if<Path>(&a))
        if (auto* pb = std::get_if<Path>(&b))
            return pa->interpolated(*pb, t).value_or(*pb);
    return combine(a, b, [t](double x, double y) { return lerp(x, y, t); }, true);
}

AnimatableValue add(const AnimatableValue& a, const AnimatableValue& b)
{
    // Matrix products depend on their order, so the operands can't be swapped: b's matrix is the
    // receiver and a's the argument.
    if (auto* ta = std::get_if<Transform3D>(&a))
        if (auto* tb = std::get_if<Transform3D>(&b))
            return tb->concat(*ta);
    return combine(a, b, [](double x, double y) { return x + y; }, false);
}

AnimatableValue subtract(const AnimatableValue& a, const AnimatableValue& b)
{
    return combine(a, b, [](double x, double y) { return x - y; }, false);
}

} // namespace ovra
