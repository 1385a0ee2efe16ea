/*
 * Evaluates a damped spring in closed form and finds when it comes to rest. Position comes from
 * the exact solution, velocity from differences of position, and the settling time from stepping
 * through both, with recent results remembered per thread.
 */
#include "ui/Spring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ovra {

namespace {
constexpr double twoPi = 2 * std::numbers::pi;
}

double Spring::stiffness() const
{
    double r = std::max(response, 1e-3);
    return (twoPi / r) * (twoPi / r);
}

// This is 2ζω: about 20.7 for the standard spring.
double Spring::damping() const { return 4 * std::numbers::pi * dampingFraction / std::max(response, 1e-3); }

// Displacement x = progress − 1 solves x'' + 2ζω x' + ω² x = 0 with x(0) = −1, x'(0) = v0.
double Spring::value(double t, double v0) const
{
    if (t <= 0)
        return 0;
    double w = std::sqrt(stiffness());
    double z = std::max(dampingFraction, 0.0);
    double x0 = -1;
    double x;
    // Critical damping needs its own form, since both other branches would divide by zero there.
    if (z < 1) {
        double wd = w * std::sqrt(1 - z * z);
        double a = x0, b = (v0 + z * w * x0) / wd;
        x = std::exp(-z * w * t) * (a * std::cos(wd * t) + b * std::sin(wd * t));
    } else if (z == 1) {
        double a = x0, b = v0 + w * x0;
        x = std::exp(-w * t) * (a + b * t);
    } else {
        double s = w * std::sqrt(z * z - 1);
        double r1 = -z * w + s, r2 = -z * w - s;
        // From c1 + c2 = x0 and r1·c1 + r2·c2 = v0.
        double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
    }
    return 1 + x;
}

double Spring::velocity(double t, double v0) const
{
    double h = 1e-5;
    if (t <= 0)
        return v0;
    return (value(t + h, v0) - value(t - h, v0)) / (2 * h);
}

namespace {

// The last settling times worked out on this thread: views animate a few springs over and over,
// and stepping one through its motion costs hundreds of exponentials.
struct SettlingMemo {
    struct Entry {
        double response, dampingFraction, epsilon, v0, duration;
    };
    static constexpr std::size_t size = 16;
    std::array<Entry, size> entries{};
    std::size_t count = 0, next = 0;

    const double* find(const Spring& s, double epsilon, double v0) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            const Entry& e = entries[i];
            if (e.response == s.response && e.dampingFraction == s.dampingFraction && e.epsilon == epsilon && e.v0 == v0)
                return &e.duration;
        }
        return nullptr;
    }
    void add(const Spring& s, double epsilon, double v0, double duration)
    {
        entries[next] = {s.response, s.dampingFraction, epsilon, v0, duration};
        next = (next + 1) % size;
        // When next wraps to 0 the table is full, and count stays at 16 from then on.
        count = std::max(count, next == 0 ? size : next);
    }
};

} // namespace

double Spring::settlingDuration(double epsilon, double v0) const
{
    thread_local SettlingMemo memo;
    if (const double* known = memo.find(*this, epsilon, v0))
        return *known;
    double duration = steppedSettlingDuration(epsilon, v0);
    memo.add(*this, epsilon, v0, duration);
    return duration;
}

double Spring::steppedSettlingDuration(double epsilon, double v0) const
{
    // Step forward until the motion stays inside the band for a while, then refine backwards.
    const double step = 1.0 / 240;
    double lastOutside = 0;
    double t = 0;
    double quietFor = 0;
    // The limit ends the search for a spring with little or no damping.
    while (t < 60) {
        t += step;
        // The speed must be low too, or an oscillation rushing through 1 would count as rest.
        bool inside = std::fabs(value(t, v0) - 1) <= epsilon && std::fabs(velocity(t, v0)) <= epsilon * 10;
        if (!inside) {
            lastOutside = t;
            // For a response of 0.5 the quiet must last over a second; the result leaves that wait
            // out.
            quietFor = 0;
        } else if ((quietFor += step) > std::max(response, 0.05) * 2) {
            break;
        }
    }
    return lastOutside + step;
}

} // namespace ovra
