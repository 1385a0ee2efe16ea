#pragma once

#include "platform/Json.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra {

struct ThemeStyle;

// The assistant connector: an MCP server on standard input and output (`--mcp`), its tool dispatcher
// and the theme tools. Messages and replies are JSON values; every handler reads the shared settings
// and files afresh, so nothing is cached between requests.
namespace OvraConnector {

// The error a tool handler throws; `message` is the whole sentence the assistant sees.
struct Failure : std::runtime_error {
    explicit Failure(std::string message) : std::runtime_error(message), message(std::move(message)) {}
    std::string message;
};

// Runs one tool: the name and its arguments object give a tool result.
using Dispatcher = std::function<json::Value(const std::string& name, const json::Value& arguments)>;

// The longest request line read (its line feed aside); a longer one is answered with -32600, unread.
inline constexpr std::size_t maxRequestLine = std::size_t(16) << 20;

// The standard-input server loop on the main loop; returns at the end of input or on SIGTERM, SIGINT
// or SIGHUP, once the board's pending save is on disk. Replies go to `replyFd`.
void run(int replyFd);

// One JSON-RPC message to its reply, or nothing for a notification.
std::optional<json::Value> handle(const json::Value& message, const Dispatcher& dispatch);
std::optional<json::Value> handle(const json::Value& message);
// One input line to the reply line (compact JSON and a line feed), or nothing when no reply is due.
std::optional<std::string> respond(std::string_view line, const Dispatcher& dispatch);

// The tool dispatcher: always a tool result, failures marked isError.
json::Value call(const std::string& name, const json::Value& arguments);
// The full tool list, as tools/list gives it: the theme tools, then the board tools.
json::Value tools();
json::Value themeTools();

// The initialize reply's parts.
const std::string& instructions();
const std::vector<std::string>& protocolVersions();
extern const char* const defaultProtocolVersion;

// Result helpers.
json::Value text(std::string_view text);
// Pretty-printed, keys sorted, "/" not escaped; "{}" when the value can't be written.
std::string json(const json::Value& value);
// The argument under the key when it is a non-empty string; else Failure "'<key>' is required.".
std::string str(const json::Value& arguments, std::string_view key);
json::Value schema(json::Value properties, const std::vector<std::string>& required);
// A theme record as a JSON object; an empty object when it can't be written.
json::Value dict(const ThemeStyle& style);
// A theme name cut to the characters the user sees (40).
std::string cutName(std::string_view name);

// The theme tools' handlers.
json::Value listThemes();
json::Value themeInfo(const std::string& id);
json::Value create(const json::Value& arguments);
json::Value update(const json::Value& arguments);
std::string apply(const json::Value& arguments);
std::string remove(const std::string& id);

// The style patch: the cleaned style and the notes on what was ignored or adjusted. Throws Failure
// for a value of the wrong kind; the caller stores nothing then.
std::pair<ThemeStyle, std::vector<std::string>> merge(const json::Value& patch, const ThemeStyle& style);

// The theme format guide (106 lines, no line feed at the end).
std::string themeFormat();

// Writes the connector's data files into the folder (made when missing); never fails: a file that
// can't be made or written is left out.
void exportTo(const std::string& folder);

} // namespace OvraConnector

} // namespace ovra
