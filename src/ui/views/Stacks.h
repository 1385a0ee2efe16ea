#pragma once

#include "ui/views/Alignment.h"
#include "ui/views/Spacing.h"
#include "ui/views/ViewValue.h"

#include <string>
#include <utility>
#include <vector>

namespace ovra {

View HStack(Views children);
View HStack(VAlign align, Views children);
View HStack(Spacing spacing, VAlign align, Views children);
View HStack(Spacing spacing, Views children);
View VStack(Views children);
View VStack(HAlign align, Views children);
View VStack(Spacing spacing, HAlign align, Views children);
View VStack(Spacing spacing, Views children);
View ZStack(Views children, Alignment align = {});
// A list of views by id (the ids keep each row's state through inserts and moves).
View ForEach(std::vector<std::pair<std::string, View>> rows);
View Group(Views children);

} // namespace ovra
