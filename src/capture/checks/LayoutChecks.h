#pragma once

#include "capture/checks/CheckRow.h"

namespace ovra {

// How a theme read from foreign JSON treats the layout family, the classic card's placement and the
// free-form grid.
namespace LayoutChecks {

CheckRows all();

} // namespace LayoutChecks

} // namespace ovra
