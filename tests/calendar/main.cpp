// Pins the time zone, the locale and the folders for every calendar test.
#include "support/TestSetup.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sign-in and keyring tests reach libsecret, whose own leaks are suppressed by name; GLib is built
// without frame pointers, so that name is on a leak's stack only with full unwinding.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

int main(int argc, char** argv)
{
    // Berlin: daylight saving starts 2026-03-29 02:00 and ends 2026-10-25 03:00.
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("calendar", {.sharedWith = "OVRA_KEEP_HOME"});
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
