#pragma once

#include "platform/Format.h"

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ovra {

// Every text a user sees goes through here: labels, titles, messages, the sentences of errors. The
// English text is its own key, written where it is used; a translation only changes what comes back,
// never a caller. English is the only language so far, so the text comes back as it is.
std::string localized(std::string_view english);

// The localized text with each "{}" replaced by the next argument, as format() does.
template <class First, class... Rest>
std::string localized(std::string_view english, First&& first, Rest&&... rest)
{
    return format(localized(english), std::forward<First>(first), std::forward<Rest>(rest)...);
}

// One named argument of a message: a number or a text.
struct MessageArgument {
    std::string name;
    std::variant<double, std::string> value;
};

// The localized ICU message pattern, formatted with its named arguments in the string table's
// language: plurals, spelled-out numbers ("{n, spellout}") and the words around them come from one
// string, so a translation can reorder them and numbers never mix languages with the words.
std::string localizedMessage(std::string_view english, const std::vector<MessageArgument>& arguments);

} // namespace ovra
