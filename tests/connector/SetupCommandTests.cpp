#include "connector/SetupCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ovra {
namespace {

namespace fs = std::filesystem;

TEST(SetupCommand, ThePathIsOneShellWord)
{
    // A single quote cannot stand inside single quotes, so it closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. Double quotes, $ and backticks have no
    // meaning there and stay unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/ovra", "claude mcp add ovra -- '/usr/bin/ovra' --mcp"},
        {"/home/a b/ovra", "claude mcp add ovra -- '/home/a b/ovra' --mcp"},
        {"/x/it's/ovra", "claude mcp add ovra -- '/x/it'\\''s/ovra' --mcp"},
        {"/x/\"$HOME`id`/ovra", "claude mcp add ovra -- '/x/\"$HOME`id`/ovra' --mcp"},
    };
    for (const auto& [path, command] : cases)
        EXPECT_EQ(SetupCommand::forPath(path), command) << path;
    EXPECT_NE(SetupCommand::forThisExecutable().find(" --mcp"), std::string::npos);
}

// The command as a shell runs it: the assistant's tool (a recording script first on PATH) gets
// exactly its arguments, whatever the folder of the executable is called, and nothing else runs.
TEST(SetupCommand, AShellPassesAHostilePathThroughUnchanged)
{
    // The process id keeps parallel runs apart. The folder is cleared first so that an old argv or
    // ran file cannot decide the result.
    fs::path root = fs::temp_directory_path() / ("setup-command-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::path record = root / "argv";
    fs::path ran = root / "ran";
    {
        // The inner block closes the stream, so the script is fully written before the shell
        // starts it.
        std::ofstream script(root / "bin" / "claude");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string() << "'\n";
    }
    fs::permissions(root / "bin" / "claude", fs::perms::owner_all);
    // Were any of it read as shell syntax, `touch` would leave a file behind.
    fs::path folder = root / ("a b'c\"d$HOME`touch " + ran.string() + "`");
    // The touch target holds slashes, so this name is several nested folders, not one.
    fs::create_directories(folder);
    std::string executable = (folder / "ovra").string();
    std::string command = SetupCommand::forPath(executable);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string path = "PATH=" + (root / "bin").string() + ":/usr/bin:/bin";
        const char* argv[] = {"bash", "-c", command.c_str(), nullptr};
        // This is the child's whole environment. An expanded $HOME would show up as /nowhere in
        // the recorded argument.
        const char* envp[] = {path.c_str(), "HOME=/nowhere", nullptr};
        ::execve("/bin/bash", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits with 127 if bash cannot be started, which fails here instead of at the
    // missing record.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);)
        args.push_back(line);
    EXPECT_EQ(args, (std::vector<std::string>{"mcp", "add", "ovra", "--", executable, "--mcp"}));
    EXPECT_FALSE(fs::exists(ran));
    fs::remove_all(root);
}

} // namespace
} // namespace ovra
