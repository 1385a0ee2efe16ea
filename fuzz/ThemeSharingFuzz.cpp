// Theme files and links from anywhere: reading never crashes, fails only with one of the three
// failures, and whatever it accepts is sanitised, encodes, and reads back the same. The JSON
// reader is checked against the library's own parser on the same bytes.
#include "platform/Base64.h"
#include "themes/ThemeSharing.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ovra;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Nothing is written and nothing is decoded by the platform while fuzzing.
    ThemeSharing::pictures().opensAsPicture = ThemeSharing::looksLikePicture;
    ThemeSharing::pictures().store = [](std::string_view, const std::string&) { return std::string("/nowhere/picture.jpg"); };
    ThemeSharing::pictures().jpeg = [](const std::optional<std::string>&) { return std::optional<std::string>(); };
    return 0;
}

static void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

static void readBack(const ThemeSharing::Shared& shared)
{
    ThemeStyle withoutPicture = shared.style;
    withoutPicture.imagePath.reset();
    check(withoutPicture.sanitised() == withoutPicture, "a read style is sanitised");
    auto link = ThemeSharing::link(shared.name, shared.style);
    check(link.has_value(), "a read style encodes");
    if (link->size() - 15 <= ThemeSharing::maxLinkCharacters) {
        ThemeSharing::Shared again = ThemeSharing::readLink(*link);
        ThemeStyle expected = shared.style;
        expected.imagePath.reset();
        check(again.name == shared.name, "the name survives a link");
        check(again.style.keyText() == expected.keyText(), "the style survives a link");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    json::Value ours;
    bool oursRead = json::parse(bytes, ours);
    nlohmann::json theirs = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    bool theirsRead = !theirs.is_discarded();
    // The library has no depth limit, so it may accept what this reader refuses; never the reverse.
    if (oursRead && theirsRead)
        check(ours == theirs, "both JSON readers agree on the value");
    if (oursRead && !theirsRead)
        check(false, "the JSON reader accepted what the library refuses");

    try {
        readBack(ThemeSharing::read(bytes));
    } catch (const ThemeSharing::ReadError&) {
    }
    try {
        readBack(ThemeSharing::readLink(bytes));
    } catch (const ThemeSharing::ReadError&) {
    }
    try {
        readBack(ThemeSharing::readLink("ovra://theme?d=" + base64::encodeUrl(bytes)));
    } catch (const ThemeSharing::ReadError&) {
    }
    return 0;
}
