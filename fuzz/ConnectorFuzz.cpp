// Lines from an assistant's client: the line decoder and the JSON-RPC handler, with a dispatcher that
// only records. For every input: at most one reply line, no raw line feed inside it, and a request's id
// echoed exactly.
#include "connector/OvraConnector.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ovra;

static void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    // The server splits its input at line feeds, so a line never holds one.
    if (line.find('\n') != std::string_view::npos)
        return 0;
    int calls = 0;
    OvraConnector::Dispatcher recording = [&](const std::string& name, const json::Value& arguments) {
        ++calls;
        check(arguments.is_object(), "tools get an arguments object");
        return OvraConnector::text("called " + name);
    };
    auto reply = OvraConnector::respond(line, recording);
    check(calls <= 1, "at most one tool call per line");
    if (!reply)
        return 0;
    check(!reply->empty() && reply->back() == '\n', "a reply ends its line");
    check(reply->find('\n') == reply->size() - 1, "one line per reply");

    json::Value answer;
    check(json::parse(*reply, answer) && answer.is_object(), "the reply is a JSON object");
    check(answer.value("jsonrpc", "") == "2.0", "the reply says jsonrpc 2.0");
    check(answer.contains("id"), "every reply carries an id");
    json::Value message;
    size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t");
    std::string_view trimmed = first == std::string_view::npos ? "" : line.substr(first, last - first + 1);
    if (!json::parse(trimmed, message)) {
        check(answer["id"].is_null() && answer["error"]["code"] == -32700, "unreadable lines get the parse error");
    } else if (!message.is_object()) {
        check(answer["id"].is_null() && answer["error"]["code"] == -32600, "other values get the invalid request");
    } else {
        check(message.contains("id"), "only requests are answered");
        check(answer["id"] == message["id"], "the id is echoed exactly");
        check(answer.contains("result") != answer.contains("error"), "a result or an error");
    }
    return 0;
}
