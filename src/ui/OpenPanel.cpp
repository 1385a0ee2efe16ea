/*
 * Asks for one existing file and returns its absolute path, or nothing. run hands the question to
 * the installed runner if there is one, otherwise to a Qt dialog. The runner and the last folder
 * live in function-local statics without a lock, so calls belong on one thread.
 */
#include "ui/OpenPanel.h"

#include "platform/Log.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <cctype>

namespace ovra {

namespace {

Log log("ui.panel");

OpenPanel::Runner& runner()
{
    static OpenPanel::Runner r;
    return r;
}

// Starts empty and changes only when runDialog returns a file, so a cancelled dialog or a runner's
// answer leaves it alone.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

std::string upper(std::string s)
{
    // toupper is undefined for negative values, which a plain char may hold for non-ASCII bytes.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::string> runDialog(const OpenPanel& panel)
{
    // The cast also gives null when no application object exists at all.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        log.warning("no file dialog without a widget application");
        return std::nullopt;
    }
    QString folder = panel.directory ? QString::fromStdString(*panel.directory) : lastFolder();
    QFileDialog dialog(nullptr, QString::fromStdString(panel.message), folder);
    dialog.setObjectName("ovra.openPanel");
    // Qt's own dialog: the same on every desktop, and it runs off screen.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // With no extensions nameFilter would end in an empty pattern list, "()", so no filter is set.
    if (!panel.extensions.empty())
        dialog.setNameFilter(QString::fromStdString(panel.nameFilter()));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    QFileInfo chosen(files.first());
    if (!chosen.isFile())
        return std::nullopt;
    lastFolder() = chosen.absolutePath();
    return chosen.absoluteFilePath().toStdString();
}

} // namespace

// Extensions {"wav"} with no filterName give "Files (*.wav *.WAV)".
std::string OpenPanel::nameFilter() const
{
    std::string patterns;
    for (const std::string& e : extensions)
        for (const std::string& spelling : {e, upper(e)}) {
            if (!patterns.empty())
                patterns += ' ';
            patterns += "*." + spelling;
        }
    return (filterName.empty() ? std::string("Files") : filterName) + " (" + patterns + ")";
}

std::optional<std::string> OpenPanel::run() const
{
    if (runner())
        return runner()(*this);
    return runDialog(*this);
}

void OpenPanel::setRunner(Runner r) { runner() = std::move(r); }

} // namespace ovra
