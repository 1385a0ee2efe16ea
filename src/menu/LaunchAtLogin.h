#pragma once

#include <stdexcept>
#include <string>

namespace ovra {

// The registration could not be changed; what() is the reason in a sentence.
class LaunchAtLoginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether Ovra starts when the user logs in: the desktop entry
// $XDG_CONFIG_HOME/autostart/com.quillmore.ovra.desktop, present, readable and not hidden.
namespace LaunchAtLogin {

inline constexpr const char* entryName = "com.quillmore.ovra.desktop";

// The answer, read at most once per 5 seconds.
bool isEnabled();
// Reads the entry now and keeps the answer for the next 5 seconds.
bool readNow();
// Writes the entry (Exec = the running executable), or removes it; an entry the system provides in
// $XDG_CONFIG_DIRS/autostart is turned off with Hidden=true. Throws LaunchAtLoginError.
void setEnabled(bool on);

// Where the user's entry lives, and the system's directories searched for one.
std::string userEntryPath();
// The Exec value for a program path, quoted as desktop entries require.
std::string execValue(const std::string& program);
// Forgets the cached answer (tests).
void forget();

} // namespace LaunchAtLogin

} // namespace ovra
