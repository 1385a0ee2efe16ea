#pragma once

#include "platform/Json.h"

#include <optional>
#include <string>

namespace ovra {

// Turns the reports the platform's stand-ins deliver into frames and figures of the event records.
namespace SystemReports {

// The path from the first thread-attributed call stack's first root frame down through the first
// sub-frame of every level, at most 40 frames: "binary", "uuid", "offset" where the tree gives them.
json::Value frames(const std::string& callStackTreeJSON);
json::Value frames(const json::Value& callStackTree);

// The bucket-midpoint mean of a histogram of durations ([{"start": ms, "end": ms, "count": n}]),
// rounded; nothing without samples.
std::optional<double> average(const json::Value& buckets);

} // namespace SystemReports

} // namespace ovra
