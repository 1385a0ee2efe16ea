// The connector self-test's reply readers, fed replies an assistant's server could send: whatever is
// missing or malformed reads as empty, never as a passed check.
#include "capture/ConnectorSelfTest.h"

#include "platform/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ovra {
namespace {

using json::Value;
using namespace ConnectorSelfTest;

// A handler that answers every request with the reply, or with nothing.
Handler answering(std::optional<Value> reply)
{
    // The reply is copied into the lambda, so the handler stays usable after this function's
    // argument is gone, and a second request would get the same answer as the first.
    return [reply](const Value&) { return reply; };
}

// Type and key are separate from the value so that a row can put a value of the wrong kind under
// the right key, such as the number 7 under "text".
Value item(const char* type, const char* key, Value value) { return {{"type", type}, {key, std::move(value)}}; }

TEST(ConnectorSelfTestReplies, MalformedRepliesReadAsEmpty)
{
    // The byte 0x89 can't begin a UTF-8 character, so these 13 bytes can only travel in a JSON
    // string as Base64. None of them is zero, so the literal isn't cut short.
    const std::string png = "\x89PNG\r\n\x1a\nbytes";
    struct Case {
        const char* what;
        std::optional<Value> reply;
        std::string text;
        std::optional<std::string> picture;
    };
    // Order matters to one reader only. With the text first both are found, while in the row with
    // the picture first textOf is expected to give "" although "hi" follows, and image still finds
    // the picture.
    const Value textFirst = Value::array({item("text", "text", "hello"), item("image", "data", base64::encode(png))});
    const Case cases[] = {
        {"no reply", std::nullopt, "", std::nullopt},
        {"not an object", Value::array({1, 2}), "", std::nullopt},
        {"no result", Value{{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", -32601}}}}, "", std::nullopt},
        {"result not an object", Value{{"id", 1}, {"result", "done"}}, "", std::nullopt},
        {"content not a list", Value{{"result", {{"content", "hello"}}}}, "", std::nullopt},
        {"empty content", Value{{"result", {{"content", Value::array()}}}}, "", std::nullopt},
        {"text not a string", Value{{"result", {{"content", Value::array({item("text", "text", 7)})}}}}, "",
         std::nullopt},
        {"text, then the picture", Value{{"result", {{"content", textFirst}}}}, "hello", png},
        {"the picture first",
         Value{{"result",
                {{"content", Value::array({item("image", "data", base64::encode(png)), item("text", "text", "hi")})}}}},
         "", png},
        {"data that isn't Base64",
         Value{{"result", {{"content", Value::array({item("image", "data", "not base64 at all!")})}}}}, "",
         std::nullopt},
        {"data not a string", Value{{"result", {{"content", Value::array({item("image", "data", 12)})}}}}, "",
         std::nullopt},
        // Only the first picture counts: a later good one doesn't stand in for a broken first.
        {"a broken picture, then a good one",
         Value{{"result",
                {{"content", Value::array({item("image", "data", Value()), item("image", "data", base64::encode(png))})}}}},
         "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Both readers get what tool() makes of the reply, not the reply itself. It has to be an
        // object even for no reply or for the result "done", so a caller can read it without
        // checking first.
        Value result = tool("create_theme", Value::object(), answering(c.reply));
        EXPECT_TRUE(result.is_object()) << c.what;
        EXPECT_EQ(textOf(result), c.text) << c.what;
        EXPECT_EQ(image(result), c.picture) << c.what;
    }
}

TEST(ConnectorSelfTestReplies, RequestsCarryTheToolAndItsArguments)
{
    // Filled by reference from inside the handler, so the comparison below relies on tool() having
    // called the handler before it returns.
    Value sent;
    Handler recording = [&](const Value& message) -> std::optional<Value> {
        sent = message;
        return Value{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"ok", true}}}};
    };
    Value result = tool("apply_theme", {{"theme_id", "zen"}}, recording);
    // Only the "result" member comes back, without the envelope around it. The extra parentheses
    // keep the macro from splitting the braces at their commas.
    EXPECT_EQ(result, (Value{{"ok", true}}));
    // The whole message is compared, so an additional key fails the test just as a missing one
    // does; the order of the keys doesn't matter.
    EXPECT_EQ(sent, (Value{{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "tools/call"},
                           {"params", {{"name", "apply_theme"}, {"arguments", {{"theme_id", "zen"}}}}}}));
}

TEST(ConnectorSelfTestReplies, AnIsErrorKeyAndATrueIsErrorAreDifferentTests)
{
    struct Case {
        Value result;
        bool noError;
        bool isError;
    };
    // The two functions aren't opposites. noError wants the key to be absent and isError wants the
    // boolean true, so false, "true" and 1 make both of them answer false.
    const Case cases[] = {
        {Value::object(), true, false},
        {{{"isError", false}}, false, false},
        {{{"isError", true}}, false, true},
        {{{"isError", "true"}}, false, false},
        {{{"isError", 1}}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noError(c.result), c.noError) << c.result.dump();
        EXPECT_EQ(isError(c.result), c.isError) << c.result.dump();
    }
}

} // namespace
} // namespace ovra
