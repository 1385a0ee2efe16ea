#pragma once

#include "library/LibraryChecks.h"

#include <memory>

namespace ovra {

class AppDelegate;
class CloudLibrary;
class GoogleAuth;
class HttpClient;
class OvraAccount;
class SystemSignal;

// Makes the application's online library client and gives it what it calls of the other subsystems
// (whether an overlay shows, the previews, the effect and script checks), and the delegate the calls
// that start it at launch and sync it after the menu showed.
std::unique_ptr<CloudLibrary> installLibrary(AppDelegate& delegate, HttpClient& http, SystemSignal* wake);

// The product account over the library, signing in with Google through the calendars' sign-in.
std::unique_ptr<OvraAccount> installAccount(CloudLibrary& library, HttpClient& http, GoogleAuth& auth);

// The settings page's account and connector sections, over the shared account and library; the
// sign-in runs inside the shell's sign-in window.
void installSections(AppDelegate& delegate);
void uninstallSections();

// The effect and script checks the library starts for themes it holds: each runs the code in its
// sandboxed child, never in this process.
LibraryChecks libraryChecks();

} // namespace ovra
