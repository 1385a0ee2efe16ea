// The JSON-RPC layer: one input line to at most one reply line, with a dispatcher that only records.
#include "ConnectorTesting.h"

namespace ovra::testing {
namespace {

// The dispatcher answers each call with "called " and the tool's name, so a test can check both
// what was passed on and what came back. The lambda holds this, so a Recorder has to stay in place
// and outlive its dispatcher.
struct Recorder {
    std::vector<std::pair<std::string, json::Value>> calls;
    OvraConnector::Dispatcher dispatcher()
    {
        return [this](const std::string& name, const json::Value& arguments) {
            calls.emplace_back(name, arguments);
            return OvraConnector::text("called " + name);
        };
    }
};

// Returns the reply parsed, or a null value when there was none. The checks are EXPECTs because
// gtest's ASSERT macros can't be used in a function that returns a value.
json::Value reply(const std::string& line, Recorder& recorder)
{
    auto out = OvraConnector::respond(line, recorder.dispatcher());
    if (!out)
        return nullptr;
    EXPECT_EQ(out->back(), '\n');
    // The first line feed must also be the last byte: for "{}\n" it is found at 2, with a size of
    // 3.
    EXPECT_EQ(out->find('\n'), out->size() - 1) << "one line per reply";
    json::Value parsed;
    EXPECT_TRUE(json::parse(*out, parsed)) << *out;
    return parsed;
}

TEST(ConnectorProtocol, LinesThatGetNoReply)
{
    // Without an "id" an object is a notification, so even initialize and tools/call go
    // unanswered, and the tools/call must not reach the dispatcher either. "{}" falls under the
    // same rule and isn't reported as an invalid request.
    for (const char* line : {"", "   \t ", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                             R"({"jsonrpc":"2.0","method":"initialize","params":{}})", "{}",
                             R"({"method":"tools/call","params":{"name":"add_task"}})"}) {
        Recorder recorder;
        EXPECT_FALSE(OvraConnector::respond(line, recorder.dispatcher())) << line;
        EXPECT_TRUE(recorder.calls.empty()) << line;
    }
}

TEST(ConnectorProtocol, UnreadableLinesAndNonObjectsGetTheirErrorsWithANullId)
{
    // Compared byte for byte, with "jsonrpc" first; the internal error further down has its keys
    // in alphabetical order instead.
    const std::string parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})" "\n";
    const std::string invalidRequest =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})" "\n";
    // The second row does hold an id, but a line that can't be parsed gets a null one all the
    // same. The byte 0xff can't occur in UTF-8, so that line fails although "{}" follows.
    struct Case {
        const char* line;
        const std::string& reply;
    } cases[] = {
        {"{", parseError},
        {"{\"id\":1,}", parseError},
        {"\xff{}", parseError},
        // Valid JSON, but not a request object (a batch is an array).
        {"[1,2]", invalidRequest},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]", invalidRequest},
        {"\"x\"", invalidRequest},
        {"42", invalidRequest},
        {"null", invalidRequest},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        auto out = OvraConnector::respond(c.line, recorder.dispatcher());
        ASSERT_TRUE(out) << c.line;
        EXPECT_EQ(*out, c.reply) << c.line;
        EXPECT_TRUE(recorder.calls.empty()) << c.line;
    }
}

TEST(ConnectorProtocol, IdsAreEchoedAsGiven)
{
    // An explicit null id still makes a request, unlike a missing one. Arrays and objects come
    // back whole too, though JSON-RPC itself allows only strings, numbers and null.
    for (const char* id : {"\"a\"", "7", "-3", "2.5", "null", "[1,\"x\"]", "{\"k\":true}", "\"slash/ok\""}) {
        Recorder recorder;
        json::Value r = reply(std::string("{\"jsonrpc\":\"2.0\",\"id\":") + id + ",\"method\":\"ping\"}", recorder);
        json::Value expected;
        ASSERT_TRUE(json::parse(id, expected));
        EXPECT_EQ(r["id"], expected) << id;
        EXPECT_EQ(r["result"], json::Value::object());
        EXPECT_EQ(r["jsonrpc"], "2.0");
    }
}

TEST(ConnectorProtocol, InitializeAnswersAKnownVersionOrTheDefault)
{
    // The first three versions are known and come back unchanged. An unknown date, a number, a
    // missing member and params that aren't an object get 2025-06-18, so the default isn't the
    // newest version accepted.
    struct Case {
        const char* params;
        const char* version;
    } cases[] = {
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2099-01-01"})", "2025-06-18"},
        {R"({"protocolVersion":20241105})", "2025-06-18"},
        {R"({})", "2025-06-18"},
        {R"("not an object")", "2025-06-18"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        json::Value r = reply(std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)") + c.params + "}", recorder);
        EXPECT_EQ(r["result"]["protocolVersion"], c.version) << c.params;
        EXPECT_EQ(r["result"]["capabilities"], json::Value::parse(R"({"tools":{"listChanged":false}})"));
        EXPECT_EQ(r["result"]["serverInfo"], json::Value::parse(R"({"name":"ovra","title":"Ovra","version":"1.0"})"));
    }
    Recorder recorder;
    json::Value r = reply(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", recorder);
    EXPECT_EQ(r["result"]["protocolVersion"], "2025-06-18");
}

TEST(ConnectorProtocol, TheInstructionsAreThirtySixLines)
{
    const std::string& text = OvraConnector::instructions();
    // Line feeds separate the lines and none ends the text, so 36 lines hold 35 of them.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 35);
    EXPECT_NE(text.back(), '\n');
    EXPECT_TRUE(text.starts_with("Ovra covers the user's screens just before each meeting."));
    EXPECT_TRUE(text.ends_with("and get_scene_guide; within them, use the budget."));
    EXPECT_NE(text.find("\n\nLooks: "), std::string::npos);
    EXPECT_NE(text.find("\n\nPerformance:\n"), std::string::npos);
    EXPECT_EQ(text.find("MacBook"), std::string::npos);
}

TEST(ConnectorProtocol, MethodsAndToolCalls)
{
    Recorder recorder;
    json::Value r = reply(R"({"jsonrpc":"2.0","id":9,"method":"resources/list"})", recorder);
    EXPECT_EQ(r["error"], json::Value::parse(R"({"code":-32601,"message":"Method not found: resources/list"})"));
    EXPECT_FALSE(r.contains("result"));
    // A method that isn't a string is read as an empty name, so the message ends right after the
    // colon and space instead of naming 7.
    r = reply(R"({"jsonrpc":"2.0","id":9,"method":7})", recorder);
    EXPECT_EQ(r["error"]["message"], "Method not found: ");
    r = reply(R"({"jsonrpc":"2.0","id":9,"method":"Ping"})", recorder);
    EXPECT_EQ(r["error"]["code"], -32601) << "methods compare case-sensitively";

    // From here the requests carry no "jsonrpc" member, and they are answered all the same.
    r = reply(R"({"id":3,"method":"tools/call","params":{"name":"list_tasks","arguments":{"label":"Home"}}})", recorder);
    EXPECT_EQ(r["result"]["content"][0]["text"], "called list_tasks");
    // A name or arguments of the wrong type aren't refused at this layer: 5 becomes an empty name
    // and [1] an empty object. The next call, without params, also gets through with an empty
    // name.
    r = reply(R"({"id":4,"method":"tools/call","params":{"name":5,"arguments":[1]}})", recorder);
    r = reply(R"({"id":5,"method":"tools/call"})", recorder);
    // Three calls, so the unknown methods above didn't reach the dispatcher. An ASSERT, since the
    // lines below index into the list.
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[0].second, json::Value::parse(R"({"label":"Home"})"));
    EXPECT_EQ(recorder.calls[1].first, "");
    EXPECT_EQ(recorder.calls[1].second, json::Value::object());
    EXPECT_EQ(recorder.calls[2].first, "");
}

TEST(ConnectorProtocol, AReplyThatCantBeWrittenIsAnsweredWithAnInternalError)
{
    // JSON has no way to write infinity, so the dispatcher succeeds and the failure comes only
    // when the reply is turned into text.
    OvraConnector::Dispatcher broken = [](const std::string&, const json::Value&) {
        return json::Value{{"content", std::numeric_limits<double>::infinity()}};
    };
    auto out = OvraConnector::respond(R"({"id":"q","method":"tools/call","params":{"name":"x"}})", broken);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "{\"error\":{\"code\":-32603,\"message\":\"Internal error\"},\"id\":\"q\",\"jsonrpc\":\"2.0\"}\n");
}

TEST(ConnectorProtocol, ToolsListHoldsTheThemeSceneAndBoardTools)
{
    Recorder recorder;
    json::Value r = reply(R"({"id":1,"method":"tools/list"})", recorder);
    const json::Value& tools = r["result"]["tools"];
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        names.push_back(tool["name"]);
        EXPECT_TRUE(tool["description"].is_string());
        EXPECT_EQ(tool["inputSchema"]["type"], "object");
        EXPECT_TRUE(tool["inputSchema"]["properties"].is_object());
        EXPECT_TRUE(tool["inputSchema"]["required"].is_array());
        for (const auto& required : tool["inputSchema"]["required"])
            EXPECT_TRUE(tool["inputSchema"]["properties"].contains(required)) << tool["name"];
    }
    // The order counts too: the checks below pick tools by position, such as 6 for delete_theme, 9
    // for set_custom_effect and 22 for add_note. A tool put in the middle moves the indexes after
    // it.
    EXPECT_EQ(names, (std::vector<std::string>{"get_theme_format", "list_themes", "get_theme", "create_theme",
                                                "update_theme", "apply_theme", "delete_theme", "preview_theme",
                                                "get_effect_guide", "set_custom_effect", "upload_asset",
                                                "get_scene_guide", "set_scene", "preview_scene", "measure_theme",
                                                "check_design", "preview_swipe", "set_script", "list_tasks", "add_task",
                                                "update_task", "list_notes", "add_note", "update_note", "update_label"}));
    EXPECT_EQ(tools[6]["annotations"], json::Value::parse(R"({"destructiveHint":true})"));
    EXPECT_EQ(tools[7]["annotations"], json::Value::parse(R"({"readOnlyHint":true})"));
    EXPECT_FALSE(tools[9].contains("annotations"));
    EXPECT_FALSE(tools[16]["inputSchema"]["properties"]["swipe"].contains("type")) << "a name or an object";
    EXPECT_EQ(tools[18]["annotations"], json::Value::parse(R"({"readOnlyHint":true})"));
    EXPECT_FALSE(tools[19].contains("annotations"));
    EXPECT_EQ(tools[22]["inputSchema"]["properties"]["color"]["enum"],
              json::Value::parse(R"(["default","coral","sand","sage","sky","lilac","rose","graphite"])"));
    EXPECT_EQ(tools[22]["description"], "Add a note card to the user's notes in Ovra: a title and text, or a checklist "
                                         "(items). Colours: default, coral, sand, sage, sky, lilac, rose, graphite.");
}

TEST(ConnectorProtocol, SlashesStayUnescapedAndLineFeedsInStringsAreEscaped)
{
    OvraConnector::Dispatcher dispatch = [](const std::string&, const json::Value&) {
        return OvraConnector::text("image/png\nasset:<id>");
    };
    auto out = OvraConnector::respond(R"({"id":1,"method":"tools/call","params":{"name":"x"}})", dispatch);
    ASSERT_TRUE(out);
    // The literal "\\n" is a backslash and an n, the escaped form. A raw line feed here would
    // split the reply in two and break the rule of one line per reply.
    EXPECT_NE(out->find("image/png\\nasset:<id>"), std::string::npos) << *out;
}

} // namespace
} // namespace ovra::testing
