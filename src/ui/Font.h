#pragma once

#include "platform/FontDesign.h"
#include "platform/FontWeight.h"

#include <optional>
#include <string>

class QFont;

namespace ovra {

// A font request: a named family, or the system font in a design.
struct Font {
    std::optional<std::string> family;
    double size = 13;
    FontWeight weight = FontWeight::Regular;
    FontDesign design = FontDesign::Default;
    bool italic = false;
    bool monospacedDigits = false;

    friend bool operator==(const Font&, const Font&) = default;

    static Font system(double size, FontWeight weight = FontWeight::Regular, FontDesign design = FontDesign::Default);
    static Font named(std::string family, double size, FontWeight weight = FontWeight::Regular);

    Font withSize(double s) const { Font f = *this; f.size = s; return f; }
    Font withWeight(FontWeight w) const { Font f = *this; f.weight = w; return f; }
    Font withMonospacedDigits(bool on = true) const { Font f = *this; f.monospacedDigits = on; return f; }
    Font withItalic(bool on = true) const { Font f = *this; f.italic = on; return f; }
    // The family actually used.
    std::string resolvedFamily() const;
    QFont qt(double scale = 1) const;
};

namespace fonts {
// Registers the font files of the installed font packages with Qt (once; later calls do nothing).
// Returns the number of faces registered.
int registerInstalled();
// The concrete family that stands for a design.
std::string familyFor(FontDesign design);
} // namespace fonts

} // namespace ovra
