#pragma once

#include "capture/checks/CheckRow.h"

namespace ovra {

// The notes grid's placement and the order of a card's checklist lines.
namespace NoteGridChecks {

CheckRows all();

} // namespace NoteGridChecks

} // namespace ovra
