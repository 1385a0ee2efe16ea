// Pins the time zone, the locale and the folders for every service test; the diagnostics views need
// a GUI application (the offscreen platform).
#include "service/CrashCapture.h"
#include "support/TestSetup.h"

#include <cstdlib>

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// A real fault, left for the signal to report: the sanitizers would stop at the store itself.
[[gnu::no_sanitize("undefined", "address")]] void crash()
{
    // A volatile pointer: the compiler can't know it is null and leave the store out.
    static volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The crash tests start this executable again as a child that really crashes.
    if (const char* folder = std::getenv("OVRA_CRASH_CHILD")) {
        ovra::CrashCapture::install(folder, "9.9.9");
        crash();
        return 0;
    }
    ovra::testing::pinZone("Europe/Berlin");
    ovra::testing::pinLocale("en_US");
    ovra::testing::usePrivateHome("service", {.removeAtExit = true});
    ovra::testing::preferOffscreenPlatform();
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
