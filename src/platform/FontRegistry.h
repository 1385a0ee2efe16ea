#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ovra::FontRegistry {

// Makes font files usable by family name in this process. Needs the GUI application to exist;
// files that can't be added are skipped. Returns how many were added.
int addApplicationFonts(const std::vector<std::string>& paths);

// For each pair, draws the second family wherever the first is asked for.
void substitute(const std::vector<std::pair<std::string, std::string>>& families);

} // namespace ovra::FontRegistry
