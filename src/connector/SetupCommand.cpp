/*
 * Builds the command in steps: forThisExecutable() finds a path, forPath() sets it into the
 * command line, and shellQuoted() quotes just that path.
 */
#include "connector/SetupCommand.h"

#include "platform/ChildProcess.h"

#include <exception>

namespace ovra {

std::string SetupCommand::shellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string SetupCommand::forPath(std::string_view path)
{
    return "claude mcp add ovra -- " + shellQuoted(path) + " --mcp";
}

std::string SetupCommand::forThisExecutable()
{
    std::string path;
    // A failed lookup isn't reported: the path stays empty and the installed one takes over.
    try {
        path = ChildProcess::selfExecutable();
    } catch (const std::exception&) {
    }
    if (path.empty())
        path = OVRA_INSTALLED_EXECUTABLE;
    return forPath(path);
}

} // namespace ovra
