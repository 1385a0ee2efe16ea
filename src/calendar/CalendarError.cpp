/*
 * Builds the message texts of calendar errors, taking the service's own explanation out of its
 * JSON reply where there is one.
 */
#include "calendar/CalendarError.h"

#include "platform/Localized.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

const char* serviceName(CalendarProvider provider)
{
    switch (provider) {
    case CalendarProvider::Google: return "Google Calendar";
    case CalendarProvider::Microsoft: return "Outlook";
    case CalendarProvider::Apple: return "Calendar";
    }
    return "Calendar";
}

// The first count characters (code points) of UTF-8 text.
std::string prefixCharacters(const std::string& text, size_t count)
{
    size_t i = 0, seen = 0;
    while (i < text.size() && seen < count) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence: 0xE2 >> 4 is 14, so three bytes. A stray
        // continuation byte counts as one, so the loop still advances.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i += length;
        ++seen;
    }
    // A sequence cut off at the end can push i past the text, hence the limit.
    return text.substr(0, std::min(i, text.size()));
}

} // namespace

std::string CalendarError::describe(int status, const std::string& body, CalendarProvider provider)
{
    if (status == 0)
        return body;
    std::optional<std::string> message;
    // Parsing without exceptions: a body that isn't JSON gives a value that is no object, and its
    // first 200 characters are shown instead.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object()) {
        auto error = json.find("error");
        if (error != json.end() && error->is_object()) {
            auto m = error->find("message");
            if (m != error->end() && m->is_string())
                message = m->get<std::string>();
        }
    }
    return localized("{} error {}: {}", localized(serviceName(provider)), status,
                     message ? *message : prefixCharacters(body, 200));
}

// The base class is initialized before the members, so describe() reads the body before it is
// moved away. The same order protects the calendar name in the constructor below.
CalendarError::CalendarError(int status, std::string body, CalendarProvider provider)
    : std::runtime_error(describe(status, body, provider)), status_(status), body_(std::move(body)),
      provider_(provider)
{
}

CalendarFetchError::CalendarFetchError(std::string calendar, std::exception_ptr underlying)
    : std::runtime_error(localized("{}: {}", calendar, ovra::describe(underlying))), calendar_(std::move(calendar)),
      underlying_(underlying)
{
}

} // namespace ovra
