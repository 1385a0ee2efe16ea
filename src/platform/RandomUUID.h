#pragma once
#include <string>

namespace ovra {

// A fresh random (version 4) UUID in its 36-character text form, lower-case unless asked otherwise.
std::string randomUUID(bool upperCase = false);

} // namespace ovra
