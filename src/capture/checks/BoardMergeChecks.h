#pragma once

#include "capture/checks/CheckRow.h"

namespace ovra {

// The per-item merge, notes written before labels existed, and labels renamed or deleted elsewhere.
namespace BoardMergeChecks {

CheckRows all();

} // namespace BoardMergeChecks

} // namespace ovra
