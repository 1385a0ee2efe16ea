#include "ui/Font.h"

#include "platform/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace ovra {

namespace {

Log log("ui.fonts");

// The font packages' folders (scripts/packages.txt) and the families each design uses.
const char* const fontFolders[] = {
    "/usr/share/fonts/opentype/inter", "/usr/share/fonts/truetype/jetbrains-mono",
    "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/comfortaa",
    "/usr/share/fonts/truetype/noto",
};

bool wanted(const QString& file)
{
    // Of the Noto faces only the Latin sans and serif families and the colour emoji (which Qt's
    // fallback doesn't pick on its own); the rest stay with fontconfig.
    if (file.contains("/noto/"))
        return file.contains("/NotoSerif-") || file.contains("/NotoSans-") || file.endsWith("/NotoColorEmoji.ttf");
    return file.endsWith(".ttf") || file.endsWith(".otf");
}

} // namespace

Font Font::system(double size, FontWeight weight, FontDesign design)
{
    Font f;
    f.size = size;
    f.weight = weight;
    f.design = design;
    return f;
}

Font Font::named(std::string family, double size, FontWeight weight)
{
    Font f;
    f.family = std::move(family);
    f.size = size;
    f.weight = weight;
    return f;
}

std::string Font::resolvedFamily() const { return family ? *family : fonts::familyFor(design); }

QFont Font::qt(double scale) const
{
    fonts::registerInstalled();
    QFont f(QString::fromStdString(resolvedFamily()));
    // Every surface the toolkit draws on has 72 dpi, so a point of the font is a point of layer space.
    f.setPointSizeF(std::max(0.1, size * scale));
    f.setWeight(QFont::Weight(int(weight)));
    f.setItalic(italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setKerning(true);
    return f;
}

namespace fonts {

int registerInstalled()
{
    // The font database needs a GUI application; without one there is nothing to register yet.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    static const int count = [] {
        int n = 0;
        for (const char* folder : fontFolders) {
            QDirIterator it(QString::fromUtf8(folder), {"*.ttf", "*.otf"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QString file = it.next();
                if (wanted(file) && QFontDatabase::addApplicationFont(file) >= 0)
                    ++n;
            }
        }
        if (n == 0)
            log.warning("no font files found; run scripts/setup");
        return n;
    }();
    return count;
}

std::string familyFor(FontDesign design)
{
    switch (design) {
    case FontDesign::Rounded: {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return "Inter";
        static const bool comfortaa = (registerInstalled(), QFontDatabase::hasFamily("Comfortaa"));
        return comfortaa ? "Comfortaa" : "Inter";
    }
    case FontDesign::Serif: return "Noto Serif";
    case FontDesign::Monospaced: return "JetBrains Mono";
    case FontDesign::Default: break;
    }
    return "Inter";
}

} // namespace fonts

} // namespace ovra
