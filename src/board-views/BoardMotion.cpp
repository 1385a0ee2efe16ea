/*
 * Makes each of the board's animations on its first use as a function-local static and returns
 * that same object by reference from then on; four are springs, while the check mark's eases out
 * over a fixed time.
 */
#include "board-views/BoardMotion.h"

#include "ui/Spring.h"

namespace ovra::BoardMotion {

const ViewAnimation& hover()
{
    static const ViewAnimation a = ViewAnimation::springy(Spring::withResponse(0.25, 1.0));
    return a;
}

const ViewAnimation& press()
{
    static const ViewAnimation a = ViewAnimation::springy(Spring::withResponse(0.22, 0.65));
    return a;
}

const ViewAnimation& reflow()
{
    static const ViewAnimation a = ViewAnimation::springy(Spring::withResponse(0.35, 0.82));
    return a;
}

const ViewAnimation& open()
{
    static const ViewAnimation a = ViewAnimation::springy(Spring::withResponse(0.34, 0.88));
    return a;
}

const ViewAnimation& tick()
{
    static const ViewAnimation a = ViewAnimation::easeOut(0.18);
    return a;
}

} // namespace ovra::BoardMotion
