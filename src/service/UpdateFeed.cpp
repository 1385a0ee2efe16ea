/*
 * Decides whether a downloaded update feed can be believed and takes the version and page from it.
 * The bytes pass a size limit, then the signature check, then JSON parsing; a failure on the way
 * throws Refused with a sentence for the user. The version helpers work on text alone, and read
 * uses isVersion so that later comparisons get dotted numbers.
 */
#include "service/UpdateFeed.h"

#include "platform/Base64.h"
#include "platform/Json.h"
#include "platform/Signature.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace ovra {

namespace {

const char* unreadable = "The update feed isn't one Ovra can read.";

// The next number of a dotted version from `at`, moving past its dot; 0 once the text is used up.
unsigned long nextPart(std::string_view text, size_t& at)
{
    if (at >= text.size())
        return 0;
    size_t dot = text.find('.', at);
    std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    at = dot == std::string_view::npos ? text.size() : dot + 1;
    unsigned long value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    return value;
}

bool isWebPage(const std::string& url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

} // namespace

// Takes "7" and "0.10.2", but not "1..2", ".1" or "1.".
bool UpdateFeed::isVersion(std::string_view text)
{
    if (text.empty() || text.size() > 64 || text.front() == '.' || text.back() == '.')
        return false;
    char previous = 0;
    for (char c : text) {
        if (c == '.' ? previous == '.' : (c < '0' || c > '9'))
            return false;
        previous = c;
    }
    return true;
}

// Compares part by part as numbers: "0.10" is above "0.9" because 10 > 9, and "1" equals "1.0"
// because the missing part reads as 0.
int UpdateFeed::compareVersions(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        unsigned long x = nextPart(a, i), y = nextPart(b, j);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

UpdateFeed UpdateFeed::read(std::string_view body, std::string_view signatureText, std::string_view publicKey)
{
    if (body.size() > maxBytes)
        throw Refused("The update feed is larger than 64 KiB; Ovra ignored it.");
    // Text files often end in a newline, which isn't part of the base64.
    while (!signatureText.empty() && (signatureText.back() == '\n' || signatureText.back() == '\r' || signatureText.back() == ' '))
        signatureText.remove_suffix(1);
    std::optional<std::string> signature = base64::isStrict(signatureText) ? base64::decode(signatureText) : std::nullopt;
    if (!signature || !signature::ed25519Verifies(publicKey, body, *signature))
        throw Refused("The update feed's signature doesn't match, so Ovra ignored it.");
    json::Value json;
    if (!json::parse(body, json) || !json.is_object())
        throw Refused(unreadable);
    auto version = json.find("version");
    auto page = json.find("page");
    if (version == json.end() || !version->is_string() || !isVersion(version->get<std::string>()))
        throw Refused(unreadable);
    UpdateFeed feed;
    feed.version = version->get<std::string>();
    // The page is optional: a missing one, or one that isn't a web address, leaves it empty and
    // the version still counts.
    if (page != json.end() && page->is_string() && isWebPage(page->get<std::string>()))
        feed.page = page->get<std::string>();
    return feed;
}

} // namespace ovra
