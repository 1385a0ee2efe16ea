#pragma once

#include <string>

namespace ovra {

// The plain-text manual from which an assistant learns to write scenes: the scene format, widgets,
// limits, the performance budget, scripts and worked examples. Its limits are the sanitiser's.
namespace SceneGuide {

std::string text();

} // namespace SceneGuide

} // namespace ovra
