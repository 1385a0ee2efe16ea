// The desktop entry as rendered for an executable: its Exec line read back by the desktop's own
// tools (desktop-file-validate, and GLib launching it), and the launch-at-login copy.
#include "TestEnvironment.h"

#include "platform/DesktopEntries.h"
#include "platform/Files.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ovra;
using ovra::testing::runTool;
using namespace std::chrono_literals;

namespace {

// Returns the first line that starts with Exec=, prefix included. An entry without one gives an
// empty string, which then fails the comparison in the caller.
std::string execLine(const std::string& entry)
{
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0)
            return line;
    return {};
}

} // namespace

TEST(DesktopEntries, ExecLinesQuoteAndEscapeThePathAsTheFormatAsks)
{
    // Escaping happens twice. Inside the quotes a double quote, backtick, dollar sign or backslash
    // gets a backslash in front, then the key's string value doubles every backslash. So a double
    // quote comes out with two backslashes before it, and a single backslash in the path comes out
    // as four. A space or an apostrophe needs only the quotes.
    struct Case {
        std::string executable, exec;
    } cases[] = {
        {"/usr/bin/ovra", "Exec=/usr/bin/ovra %U"},
        {"/opt/My Apps/ovra", "Exec=\"/opt/My Apps/ovra\" %U"},
        {"/tmp/it's/ovra", "Exec=\"/tmp/it's/ovra\" %U"},
        {"/tmp/a\"b/ovra", "Exec=\"/tmp/a\\\\\"b/ovra\" %U"},
        {"/tmp/$HOME/ovra", "Exec=\"/tmp/\\\\$HOME/ovra\" %U"},
        {"/tmp/back\\slash/ovra", "Exec=\"/tmp/back\\\\\\\\slash/ovra\" %U"},
        {"/tmp/`id`/ovra", "Exec=\"/tmp/\\\\`id\\\\`/ovra\" %U"},
    };
    for (auto& c : cases) {
        std::string entry = DesktopEntries::entry(c.executable);
        EXPECT_EQ(execLine(entry), c.exec) << c.executable;
        EXPECT_NE(entry.find("MimeType=x-scheme-handler/ovra;application/x-ovratheme;"), std::string::npos);
    }
    // An autostart entry takes no %U, as a login hands over no links to open.
    EXPECT_EQ(execLine(DesktopEntries::entry("/usr/bin/ovra", DesktopEntries::Purpose::Autostart)),
              "Exec=/usr/bin/ovra");
    // A relative or empty path is refused, and so are control characters: a newline would begin a
    // second Exec line of the path's own choosing. The percent sign is refused too, as it
    // introduces field codes such as %U.
    for (const char* bad : {"ovra", "", "./ovra", "/tmp/a\nExec=/bin/evil", "/tmp/tab\there", "/home/a/100%/ovra"})
        EXPECT_THROW(DesktopEntries::entry(bad), std::invalid_argument) << bad;
}

TEST(DesktopEntries, TheDesktopsToolsReadTheEntryAsWritten)
{
    test::ScratchHome home;
    // A folder name with every kind of character that needs quoting.
    std::string folder = home.path() + "/odd $dir \"q\" `b` back\\slash";
    std::filesystem::create_directories(folder);
    std::string record = home.path() + "/started";
    std::string program = folder + "/ovra";
    // The script appends its own path and then each argument, with a bar after each. A link split
    // at its space would therefore show up as one bar too many.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> '" << record << "'\n";
    // The launch needs the execute bit, which a newly written file doesn't have.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    std::string entryPath = home.path() + "/" + DesktopEntries::entryFileName;
    files::writeAtomically(entryPath, DesktopEntries::entry(program), 0644);
    std::string report;
    EXPECT_EQ(runTool("/usr/bin/desktop-file-validate", {entryPath}, &report), 0) << report;
    // The validator can print remarks and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(report, "");

    // GLib splits the Exec line back into the very path and passes the link as one argument.
    ASSERT_EQ(runTool("/usr/bin/gio", {"launch", entryPath, "ovra://theme?d=a b"}, &report), 0) << report;
    std::string started;
    // gio can return before the script has written its record, so the file is polled for up to 200
    // * 20 ms, or 4 s.
    for (int i = 0; i < 200 && started.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        started = files::read(record).value_or("");
    }
    EXPECT_EQ(started, program + "|ovra://theme?d=a b|");

    std::string package = home.path() + "/package.xml";
    files::writeAtomically(package, DesktopEntries::mimePackage());
    EXPECT_NE(DesktopEntries::mimePackage().find("<glob pattern=\"*.ovratheme\"/>"), std::string::npos);
}

TEST(DesktopEntries, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    test::ScratchHome home;
    EXPECT_EQ(DesktopEntries::autostartPath(), home.path() + "/config/autostart/com.quillmore.ovra.desktop");
    EXPECT_FALSE(DesktopEntries::isAutostartInstalled());
    DesktopEntries::installAutostart("/usr/bin/ovra");
    EXPECT_TRUE(DesktopEntries::isAutostartInstalled());
    std::string text = files::read(DesktopEntries::autostartPath()).value_or("");
    EXPECT_EQ(execLine(text), "Exec=/usr/bin/ovra");
    std::string report;
    EXPECT_EQ(runTool("/usr/bin/desktop-file-validate", {DesktopEntries::autostartPath()}, &report), 0) << report;

    // A desktop that turns the entry off marks it hidden rather than removing it.
    files::writeAtomically(DesktopEntries::autostartPath(), text + "Hidden=true\n", 0644);
    // The file is still there, so the answer has to come from its content and not from its mere
    // existence.
    EXPECT_FALSE(DesktopEntries::isAutostartInstalled());
    // Installing over a hidden entry replaces it, which turns launch at login back on.
    DesktopEntries::installAutostart("/usr/bin/ovra");
    EXPECT_TRUE(DesktopEntries::isAutostartInstalled());
    DesktopEntries::removeAutostart();
    EXPECT_FALSE(DesktopEntries::isAutostartInstalled());
    DesktopEntries::removeAutostart();  // already gone: fine
    // The previous entry is already removed here, so the check that follows shows that a refused
    // path leaves no file behind.
    EXPECT_THROW(DesktopEntries::installAutostart("relative/ovra"), std::invalid_argument);
    EXPECT_FALSE(files::exists(DesktopEntries::autostartPath()));
}
