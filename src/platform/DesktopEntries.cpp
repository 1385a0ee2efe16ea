/*
 * Renders the built-in desktop entry for a given executable and manages the copy that starts the
 * program at login. entry() puts the path escaped by execProgram into the template's Exec line;
 * installAutostart writes that text to autostartPath(), where isAutostartInstalled and
 * removeAutostart look for it too.
 */
#include "platform/DesktopEntries.h"

#include "platform/DesktopEntryTemplates.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <sstream>
#include <stdexcept>

namespace ovra {

namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`";

} // namespace

std::string DesktopEntries::execProgram(const std::string& executable)
{
    if (executable.empty() || executable[0] != '/')
        throw std::invalid_argument("The program of a desktop entry needs an absolute path.");
    // A line break in the path would end the Exec line and start another key.
    for (unsigned char c : executable)
        if (c < 0x20 || c == 0x7f)
            throw std::invalid_argument("The program's path holds a control character.");
    // The format writes it %%, but GLib looks for the program under that spelling and gives up.
    if (executable.find('%') != std::string::npos)
        throw std::invalid_argument("The program's path holds a %, which desktop launchers can't start.");
    // The characters escaped below are all in the reserved set, so a path that holds one is always
    // quoted.
    bool quote = executable.find_first_of(reserved) != std::string::npos;
    std::string out;
    if (quote)
        out += '"';
    for (char c : executable) {
        if (quote && c == '\\') {
            out += "\\\\\\\\";  // quoting escapes it, then the value's own escaping doubles both
        } else if (quote && (c == '"' || c == '`' || c == '$')) {
            // Two backslashes, since the value's own unescaping turns them into the one that the
            // quoting needs: /opt/a b$c becomes "/opt/a b\\$c", quotes included.
            out += "\\\\";
            out += c;
        } else {
            out += c;
        }
    }
    if (quote)
        out += '"';
    return out;
}

std::string DesktopEntries::entry(const std::string& executable, Purpose purpose)
{
    std::string program = execProgram(executable);
    std::istringstream in{std::string(desktopEntryTemplate)};
    std::string out, line;
    while (std::getline(in, line)) {
        // Matches at the start of the line, so a key such as TryExec stays as the template has it.
        // %U is where the launcher puts the links or files to open.
        if (line.rfind("Exec=", 0) == 0)
            line = "Exec=" + program + (purpose == Purpose::Application ? " %U" : "");
        out += line + "\n";
    }
    return out;
}

std::string DesktopEntries::mimePackage() { return std::string(mimePackageTemplate); }

std::string DesktopEntries::autostartPath()
{
    // The autostart folder lies beside the program's own configuration folder, not in it.
    return files::parent(folders::config()) + "/autostart/" + entryFileName;
}

bool DesktopEntries::isAutostartInstalled()
{
    std::optional<std::string> text;
    try {
        text = files::read(autostartPath());
    } catch (const std::system_error&) {
        // An entry that can't be read counts as not installed instead of failing the caller.
        return false;
    }
    if (!text)
        return false;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);)
        if (line == "Hidden=true")
            return false;
    return true;
}

void DesktopEntries::installAutostart(const std::string& executable)
{
    // Rendered before anything is written, so a path that execProgram rejects throws with no
    // folder or file touched.
    std::string text = entry(executable, Purpose::Autostart);
    std::string path = autostartPath();
    files::makeFolders(files::parent(path), 0700);
    files::writeAtomically(path, text, 0644);
}

void DesktopEntries::removeAutostart() { files::remove(autostartPath()); }

} // namespace ovra
