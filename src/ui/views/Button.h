#pragma once

#include "ui/views/ViewValue.h"

#include <functional>
#include <string>

namespace ovra {

View Button(std::string title, std::function<void()> action);
View Button(View label, std::function<void()> action);

} // namespace ovra
