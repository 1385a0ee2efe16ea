// Compiled by the suite, not linked: a timer dropped on the floor cancels itself at once, so dropping
// the handle must not compile quietly. With KEEP the same code keeps it and compiles.
#include "platform/MainLoop.h"

void schedule(ovra::MainLoop& loop)
{
#ifdef KEEP
    ovra::Timer kept = loop.after(std::chrono::seconds(1), [] {});
    kept.release();
    ovra::Timer repeating = loop.every(std::chrono::seconds(1), [] {});
#else
    loop.after(std::chrono::seconds(1), [] {});
    loop.every(std::chrono::seconds(1), [] {});
#endif
}
