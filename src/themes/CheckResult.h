#pragma once

#include "platform/CheckResult.h"

namespace ovra::CustomEffects {
// The verdict of an effect's or a scene script's check.
using CheckResult = ovra::CheckResult;
} // namespace ovra::CustomEffects
