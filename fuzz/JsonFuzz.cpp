// JSON text from anywhere: the reader never crashes, agrees with the library's own parser on every
// document both accept, and what it reads writes out as text that reads back to the same value.
#include "platform/Json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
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
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    json::Value ours;
    bool oursRead = json::parse(bytes, ours);
    nlohmann::json theirs = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // The library has no depth limit, so it may accept what this reader refuses; never the reverse.
    if (oursRead)
        check(!theirs.is_discarded(), "the reader accepted what the library refuses");
    if (!oursRead)
        return 0;
    check(ours == theirs, "both readers agree on the value");

    for (bool pretty : {false, true}) {
        std::string text;
        try {
            text = json::write(ours, {.pretty = pretty, .sortKeys = pretty});
        } catch (const std::domain_error&) {
            // Only a number that isn't finite may refuse to be written; the reader never makes one.
            check(false, "a read value writes");
        }
        json::Value again;
        check(json::parse(text, again), "written text reads back");
        check(again == ours, "written text reads back to the same value");
    }
    return 0;
}
