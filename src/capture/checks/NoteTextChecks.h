#pragma once

#include "capture/checks/CheckRow.h"

#include <string>

namespace ovra {

// The note body's Markdown subset: read and written back byte for byte, marks that are no marks
// left alone, nested marks settling, the words alone and a card's groups.
namespace NoteTextChecks {

// Fifteen lines with every format the editor shows and every escape.
const std::string& fullFormatBody();

CheckRows all();

} // namespace NoteTextChecks

} // namespace ovra
