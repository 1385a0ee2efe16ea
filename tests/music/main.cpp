// Pins the time zone, the locale and the folders for every music test; views need a GUI application
// (the offscreen platform).
#include "support/TestSetup.h"
#include "ui/Font.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sign-in tests reach libsecret, whose own leaks are suppressed by name; GLib is built without
// frame pointers, so that name is on a leak's stack only with full unwinding.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

int main(int argc, char** argv)
{
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("music", {.removeAtExit = true});
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    ovra::fonts::registerInstalled();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
