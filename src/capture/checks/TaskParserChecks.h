#pragma once

#include "capture/checks/BoardMoment.h"
#include "capture/checks/CheckRow.h"

namespace ovra {

// The quick-add parser reads a date, a time and a star only from the end of the text.
namespace TaskParserChecks {

CheckRows all(const BoardMoment& moment);

} // namespace TaskParserChecks

} // namespace ovra
