/*
 * Returns user-visible text, with the English key as the result, and formats ICU message patterns
 * with named arguments. ICU pairs names and values by index, so localizedMessage() fills two
 * parallel arrays in step.
 */
#include "platform/Localized.h"

#include "platform/Log.h"

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

namespace ovra {

namespace {
// The language of the string table: English is the only one so far.
const char* tableLanguage() { return "en"; }
} // namespace

std::string localized(std::string_view english) { return std::string(english); }

std::string localizedMessage(std::string_view english, const std::vector<MessageArgument>& arguments)
{
    std::string pattern = localized(english);
    // Both ICU calls report through this status: a bad pattern sets it in the constructor,
    // format() is then skipped, and the check below logs either failure and falls back to the raw
    // pattern.
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(icu::UnicodeString::fromUTF8(pattern), icu::Locale(tableLanguage()), status);
    std::vector<icu::UnicodeString> names;
    std::vector<icu::Formattable> values;
    for (const MessageArgument& a : arguments) {
        names.push_back(icu::UnicodeString::fromUTF8(a.name));
        if (const double* d = std::get_if<double>(&a.value))
            values.emplace_back(*d);
        else
            values.emplace_back(icu::UnicodeString::fromUTF8(std::get<std::string>(a.value)));
    }
    icu::UnicodeString out;
    if (U_SUCCESS(status))
        format.format(names.data(), values.data(), int32_t(values.size()), out, status);
    if (U_FAILURE(status)) {
        Log("strings").error("The message \"{}\" couldn't be formatted: {}", pattern, u_errorName(status));
        return pattern;
    }
    // For example, "{n, plural, one {# file} other {# files}}" with n = 1 gives "1 file".
    std::string text;
    out.toUTF8String(text);
    return text;
}

} // namespace ovra
