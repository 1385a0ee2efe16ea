/*
 * Turns the time to a meeting's start into the values that drive the countdown's look and text.
 * Urgency gives strength and pulse speed, meetingPhase names the stage, and Moment gathers both
 * for one drawing time.
 */
#include "overlay/Urgency.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ovra {

double Urgency::extraTime(SystemTime at, double k) const
{
    double t = Seconds(start - at).count();
    if (t >= 60)
        return 0;
    // The pieces meet without a jump in value or speed: with k = 1 this one reaches 20 at the
    // start, and the next goes from 20 to 23.75 at 6 s after it.
    if (t > 0)
        return k * std::pow(60 - t, 3) / 10800;
    if (t > -6)
        return k * (-t * t / 16 - t + 20);
    return k * ((-6 - t) / 4 + 23.75);
}

double Urgency::intensity(SystemTime at) const
{
    double t = Seconds(start - at).count();
    if (t > 0) {
        double f = std::max(0.0, 1 - t / 60);
        return f * f;
    }
    return std::max(1 + t / 8, 0.25);
}

} // namespace ovra

namespace ovra {

namespace {
constexpr double goSeconds = 1.6;
}

MeetingPhase meetingPhase(double s)
{
    // A bound belongs to the later phase: exactly 60 s is Final and exactly 0 is Go.
    if (s > 300)
        return MeetingPhase::Calm;
    if (s > 60)
        return MeetingPhase::Approach;
    if (s > 0)
        return MeetingPhase::Final;
    if (s > -goSeconds)
        return MeetingPhase::Go;
    return MeetingPhase::Late;
}

Moment::Moment(SystemTime start, SystemTime now, const std::optional<Urgency>& urgency)
    : remaining(Seconds(start - now).count()), phase(meetingPhase(remaining))
{
    if (!urgency)
        return;
    level = urgency->intensity(now);
    double e = Seconds(now - urgency->start).count();
    pulse = 0.5 - 0.5 * std::cos(std::numbers::pi * (e + urgency->extraTime(now, 1.5)));
    // For example, 0.8 s after the start gives 0.5.
    if (phase == MeetingPhase::Go)
        go = -remaining / goSeconds;
}

std::string Moment::clock() const
{
    if (!std::isfinite(remaining))
        return "0:00";
    // Rounds to the nearest second, so 59.6 shows as 1:00.
    long long n = std::llround(std::fabs(remaining));
    char text[40];
    if (n < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", n / 60, n % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", n / 3600, (n / 60) % 60, n % 60);
    return remaining < -0.5 ? "+" + std::string(text) : std::string(text);
}

} // namespace ovra
