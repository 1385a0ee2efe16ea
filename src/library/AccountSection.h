#pragma once

#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>

namespace ovra {

class CloudLibrary;
class OvraAccount;

// The settings page's "Ovra account" section: the account card with its one button (sign in with
// Google, waiting, sign out), the library's status with the two-press delete, a note, and the
// account's last error. Its only state is the armed delete. Main thread.
struct AccountSection {
    OverlayTheme theme;
    OvraAccount* account = nullptr;
    CloudLibrary* cloud = nullptr;
    // Starts the sign-in (the application runs it inside its sign-in window); none: a plain task.
    std::function<void()> signIn;

    View body() const;

    // The avatar's letter: the first character of the name, else of the e-mail, in capitals; empty
    // when neither has one.
    static std::string initial(const OvraAccount& account);
    // The status beside the dot: syncing, signed in before any sync, else the time of the last one.
    static std::string status(const CloudLibrary& cloud);
};

} // namespace ovra
