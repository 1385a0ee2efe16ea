// Process set-up shared by the test mains: one zone and locale whatever the machine's, and a private
// home, so no test reads or writes the user's files.
#pragma once

#include <string>

namespace ovra::testing {

// TZ and ICU's default zone, so local days and formatting agree on every machine.
void pinZone(const char* zone);
void pinLocale(const char* locale);

struct HomeOptions {
    // Names an environment variable that carries the home to processes the tests start again:
    // when it is set, this process is such a child and keeps the parent's folders.
    const char* sharedWith = nullptr;
    // XDG_RUNTIME_DIR inside the home (mode 0700), for sockets and the keyring.
    bool runtimeFolder = false;
    // Remove the home when the process exits.
    bool removeAtExit = false;
};

// A fresh folder under /tmp as HOME, with the XDG config, data and cache folders inside it and
// their "ovra" folders made. Returns the home's path.
std::string usePrivateHome(const char* name, HomeOptions options = {});

// Qt's offscreen platform unless the run names one (tests that start an X server do).
void preferOffscreenPlatform();

// Ends a test process that played sound, once its application object has gone, without the static
// teardown of the libraries: Qt 6.4's PulseAudio layer can abort there, racing its own thread,
// after every test has passed. Sanitized builds return and end normally, for their leak check.
void endWithoutLibraryTeardown(int result);

} // namespace ovra::testing
