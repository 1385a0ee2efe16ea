#pragma once

#include "capture/checks/CheckRow.h"

namespace ovra {

// What a note turns into when it becomes tasks.
namespace NoteConversionChecks {

CheckRows all();

} // namespace NoteConversionChecks

} // namespace ovra
