#pragma once

#include "platform/Json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra {

struct OverlayTheme;
struct Scene;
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
// The full tool list, as tools/list gives it: the theme tools, the scene tools, then the board tools.
json::Value tools();
json::Value themeTools();
json::Value sceneTools();
// Runs a scene tool; nothing for a name that isn't one. Throws Failure.
std::optional<json::Value> sceneCall(const std::string& name, const json::Value& arguments);

// Set by `run`: measure_theme plays the overlay for real only in the connector's own process, never
// when the app runs a relayed call.
inline bool measuresLive = false;

// The host of the assistant's web app, and the one the settings give (`assistantWebHost`) or it.
extern const char* const defaultAssistantWebHost;
std::string assistantWebHost();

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
// Content items: a text, and a picture's bytes in base64 with its MIME type.
json::Value textItem(std::string_view text);
json::Value imageItem(const std::vector<std::uint8_t>& bytes, std::string_view mimeType);
// A tool result of these items.
json::Value content(json::Value items);
// Checks the theme's custom effect now when it has no stored verdict, so renders draw it as the
// overlay would; the verdict itself isn't looked at.
void ensureEffectChecked(const OverlayTheme& theme);
// A theme record as a JSON object; an empty object when it can't be written.
json::Value dict(const ThemeStyle& style);
// A theme name cut to the characters the user sees (40).
std::string cutName(std::string_view name);

// The theme tools' handlers.
OverlayTheme existing(const std::string& id);
// The theme to change for an id: the user's own as it is, else a new copy of the built-in one, with
// the note saying so (ending in a space, so a sentence can follow). Throws Failure.
std::pair<std::string, std::string> editable(const std::string& id);
// The text, then the 960 × 600 still of the overlay in the theme (left out when it can't be drawn).
json::Value withPreview(const std::string& text, const OverlayTheme& theme);
json::Value previewTheme(const json::Value& arguments);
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

// The effect and asset tools.
json::Value setEffect(const json::Value& arguments);
json::Value uploadAsset(const json::Value& arguments);

// The background alone, 1440 × 900 JPEG with the text area outlined; throws Failure.
json::Value effectPreview(const OverlayTheme& theme);
// A close-up at 2 pixels per point, PNG; throws Failure.
json::Value cropPreview(const OverlayTheme& theme, const json::Value& crop, bool effectOnly);
// The 3 × 3 contact sheet and its motion report as content items; empty when no sheet was made.
json::Value motionPreview(const OverlayTheme& theme, double from, double span);

// The theme of any tier whose id is the `id` argument (a string); nothing for anything else.
std::optional<OverlayTheme> knownTheme(const json::Value& arguments);

// The scene tools' handlers.
json::Value setScene(const json::Value& arguments);
json::Value setScript(const json::Value& arguments);
json::Value previewScene(const json::Value& arguments);
json::Value previewSwipe(const json::Value& arguments);
// The assistant's scene object, read strictly and cleaned: the scene and the notes on what changed.
// Throws Failure.
std::pair<Scene, std::vector<std::string>> decodeScene(const json::Value& scene);

// Writes the connector's data files into the folder (made when missing); never fails: a file that
// can't be made or written is left out.
void exportTo(const std::string& folder);

} // namespace OvraConnector

} // namespace ovra
