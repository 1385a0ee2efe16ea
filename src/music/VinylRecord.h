#pragma once

#include "ui/views/Forward.h"

#include <optional>
#include <string>

namespace ovra {

class HttpClient;

// A black record with five grooves, the cover art as its label and a centre hole, `size` points
// across. While `spinning` it turns clockwise once every 4 s as one repeating layer animation (no
// timer, no rebuild); stopping eases it back to rest over 0.6 s from where it is on screen. Only
// the label's layer turns: the disc and its grooves look alike at every angle.
View VinylRecord(std::optional<std::string> art, bool spinning, double size, HttpClient* client = nullptr);

namespace vinyl {
constexpr double turnSeconds = 4;
constexpr double settleSeconds = 0.6;
constexpr const char* layerName = "VinylRecord";  // the turning label
constexpr const char* discName = "VinylDisc";
constexpr const char* spinKey = "spin";
} // namespace vinyl

} // namespace ovra
