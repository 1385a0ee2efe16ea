#pragma once

#include <string>
#include <string_view>

namespace ovra {

// The command that registers this executable with the assistant's command-line tool as an MCP
// server started with `--mcp`, for the user to paste in a terminal.
namespace SetupCommand {

// The command for the executable at `path`, the path single-quoted for the shell so that no
// character of it is read as shell syntax.
std::string forPath(std::string_view path);
// The command for the running executable, else the installed one.
std::string forThisExecutable();
// A text as one single-quoted shell word: each ' becomes '\''.
std::string shellQuoted(std::string_view text);

} // namespace SetupCommand

} // namespace ovra
