#include "platform/Localized.h"

namespace ovra {

std::string localized(std::string_view english) { return std::string(english); }

} // namespace ovra
