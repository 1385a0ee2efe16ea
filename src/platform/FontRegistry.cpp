#include "platform/FontRegistry.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace ovra::FontRegistry {

int addApplicationFonts(const std::vector<std::string>& paths)
{
    // A core application alone (a helper process, a test) has no font database to add to.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    int added = 0;
    for (const auto& path : paths)
        if (QFontDatabase::addApplicationFont(QString::fromStdString(path)) >= 0)
            ++added;
    return added;
}

void substitute(const std::vector<std::pair<std::string, std::string>>& families)
{
    for (const auto& [wanted, drawn] : families)
        QFont::insertSubstitution(QString::fromStdString(wanted), QString::fromStdString(drawn));
}

} // namespace ovra::FontRegistry
