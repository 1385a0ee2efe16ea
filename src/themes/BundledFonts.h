#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovra::BundledFonts {

// The faces of the font choices that the application brings itself.
const std::vector<std::string_view>& faces();

// The font files found for those faces: the packaged faces under the resource folder's "fonts"
// and the system's own copies. Missing folders give no files.
std::vector<std::string> files();

// Faces that only exist on other systems, with the family drawn in their place here.
const std::vector<std::pair<std::string, std::string>>& standIns();

// Makes the faces usable by name in this process; needs the GUI application. Returns how many
// files were added.
int registerFonts();

} // namespace ovra::BundledFonts
