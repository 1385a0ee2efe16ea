#pragma once

#include "capture/checks/CheckRow.h"

namespace ovra {

// The theme trash in the standard settings: a deleted theme and its picture kept while undo is
// possible, both gone once the deletion is final, built-in themes left alone. Needs the main loop
// (each deletion arms the trash's timer) and writes its picture into the theme pictures' folder.
namespace TrashChecks {

// The picture the rows give their theme; three bytes, only its existence is looked at.
std::string picturePath();

CheckRows all();

} // namespace TrashChecks

} // namespace ovra
