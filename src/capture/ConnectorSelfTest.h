#pragma once

#include "platform/Json.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

class SelfTestReport;

// The assistant connector's server driven in process, as an assistant would: the handshake, the tool
// list, then the theme, effect, placement, deletion and asset tools, each reply checked against what
// the theme library then stores.
namespace ConnectorSelfTest {

// What answers one JSON-RPC message; the connector's own handler unless a test gives another.
using Handler = std::function<std::optional<json::Value>(const json::Value& message)>;
const Handler& connector();

// The `result` object of the request (id 1); an empty object when there is no reply, no `result`
// or a `result` that isn't an object.
json::Value rpc(const std::string& method, const json::Value& params, const Handler& handle = connector());
// A tools/call request through rpc.
json::Value tool(const std::string& name, const json::Value& arguments, const Handler& handle = connector());
// The `text` of the first content item; empty when that item has no string text.
std::string textOf(const json::Value& result);
// The bytes of the first "image" item's Base64 `data`; none without one or for text that isn't Base64.
std::optional<std::string> image(const json::Value& result);
// A tool result without any `isError` key, and one whose `isError` is the boolean true.
bool noError(const json::Value& result);
bool isError(const json::Value& result);

// Its 30 checks; `theme`, `customThemes` and `themeRules` are put back as they were.
void run(SelfTestReport& report);

} // namespace ConnectorSelfTest

} // namespace ovra
