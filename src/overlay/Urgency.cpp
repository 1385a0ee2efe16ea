#include "overlay/Urgency.h"

#include <algorithm>
#include <cmath>

namespace ovra {

double Urgency::extraTime(SystemTime at, double k) const
{
    double t = Seconds(start - at).count();
    if (t >= 60)
        return 0;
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
