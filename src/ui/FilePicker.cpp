/*
 * Turns a file request into one checked answer. The two public calls set the mode and hand over to
 * a chooser that tries the live scripted picker first, then the desktop portal, then Qt's own
 * dialog. On each of these routes a chosen path passes the same check, which refuses unusable
 * files and remembers the folder of an accepted one. The scripted picker and the last folder are
 * process-wide state without a lock, so everything here belongs on the main thread.
 */
#include "ui/FilePicker.h"

#include "platform/FileChooserPortal.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "ui/Window.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace ovra {

namespace fs = std::filesystem;

namespace {

Log log("ui.panel");

// Hands out the slot itself, so the picker's constructor and destructor can assign through it.
// Null means no script is in charge.
ScriptedFilePicker*& scripted()
{
    static ScriptedFilePicker* picker = nullptr;
    return picker;
}

// Written by checked() when it accepts a file and read by runDialog() when the request names no
// directory. The portal route passes the request's directory on as it is.
std::string& lastFolder()
{
    static std::string folder;
    return folder;
}

// Works byte by byte. The cast matters because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

Window* parentFor(const FileRequest& request)
{
    if (request.parent)
        return request.parent;
    // A key window that is hidden doesn't count; the search below takes over.
    if (Window* key = Window::keyWindow(); key && key->native().isVisible())
        return key;
    // The newest visible window that is no popup of another.
    const auto& all = Window::all();
    // Windows are listed oldest first, so walking backwards finds the newest.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->native().isVisible() && !(*it)->native().parent())
            return *it;
    return nullptr;
}

// The Qt window behind one of ours (none off screen or for a fake backend's).
QWindow* qtWindow(Window* window) { return window ? dynamic_cast<QWindow*>(&window->native()) : nullptr; }

// Names the parent for the portal as "x11:" and the window id in hex: id 255 gives "x11:ff". The
// result is empty on other platforms.
std::string parentHandle(Window* window)
{
    // The handle is tested before winId() is called, because winId() would create a native window
    // that doesn't exist yet.
    QWindow* w = qtWindow(window);
    if (!w || !w->handle() || QGuiApplication::platformName() != "xcb")
        return {};
    return "x11:" + QString::number(qulonglong(w->winId()), 16).toStdString();
}

// Only a regular file (or, to save, a new name or a regular file in an existing folder) is an answer.
FilePick checked(FileRequest::Mode mode, const std::string& chosen)
{
    std::error_code ec;
    fs::path path = fs::absolute(chosen, ec);
    if (ec || chosen.empty())
        return FilePick::failed(localized("Ovra can't use that file."));
    // With an error code this doesn't throw: a missing file gives a status that is not a regular
    // file, which refuses it for opening but allows it as a new name for saving.
    auto status = fs::status(path, ec);
    if (mode == FileRequest::Mode::Open) {
        if (!fs::is_regular_file(status))
            return FilePick::failed(localized("“{}” isn't a file Ovra can open.", path.filename().string()));
        // Resolves symbolic links, so the answer and the remembered folder are those of the real
        // file. A save can't do this, since its target may not exist yet.
        path = fs::canonical(path, ec);
    } else {
        if (fs::exists(status) && !fs::is_regular_file(status))
            return FilePick::failed(localized("Ovra can't save over “{}”.", path.filename().string()));
        if (!fs::is_directory(path.parent_path(), ec))
            return FilePick::failed(localized("The folder for “{}” doesn't exist.", path.filename().string()));
    }
    // Reached only by accepted files; a refused choice leaves the remembered folder alone.
    lastFolder() = path.parent_path().string();
    return FilePick::chosen(path.string());
}

// Takes the dialog away when its task goes, answered or not.
struct DialogCloser {
    // Becomes null if the dialog is destroyed elsewhere, so the destructor never touches a dead
    // one.
    QPointer<QFileDialog> dialog;
    ~DialogCloser()
    {
        if (dialog) {
            // Signals are cut before hiding, so nothing that happens on the way out reaches the
            // resolver. Deletion waits for the event loop, as the dialog may still be inside one
            // of its own signals.
            QObject::disconnect(dialog, nullptr, nullptr, nullptr);
            dialog->hide();
            dialog->deleteLater();
        }
    }
};

Task<FilePick> runDialog(FileRequest request)
{
    // QFileDialog is a widget and needs a QApplication; a plain QGuiApplication isn't enough.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        log.warning("no file dialog without a widget application");
        co_return FilePick::failed(localized("Ovra can't show a file chooser here."));
    }
    bool save = request.mode == FileRequest::Mode::Save;
    std::string folder = request.directory.value_or(lastFolder());
    auto* dialog = new QFileDialog(nullptr, q(request.message), q(folder));
    // Lives in the coroutine's frame, so the dialog goes both when the answer is returned and when
    // the task is destroyed early.
    DialogCloser closer{dialog};
    dialog->setObjectName("ovra.filePicker");
    // Qt's own dialog: the same on every desktop, and it runs off screen.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // AnyFile lets the user type a name that doesn't exist yet.
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!request.extensions.empty())
        dialog->setNameFilter(q(request.nameFilter()));
    if (save && !request.proposedName.empty())
        dialog->selectFile(q(request.proposedName));
    QWindow* parent = qtWindow(parentFor(request));
    auto answer = awaitCallback<FilePick>([dialog, parent, mode = request.mode](Resolver<FilePick> resolver) {
        // This signal comes for accepting and rejecting alike. Rejecting, or accepting with
        // nothing selected, counts as cancelled rather than failed.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, mode, resolver](int result) mutable {
            QStringList files = dialog->selectedFiles();
            if (result != QDialog::Accepted || files.isEmpty())
                resolver.resolve(FilePick::cancelled());
            else
                resolver.resolve(checked(mode, files.first().toStdString()));
        });
        // open(), not exec(): the main loop goes on running while the dialog shows.
        dialog->open();
        // The dialog has a window handle only once it is shown, so the parent is set after open().
        if (QWindow* own = dialog->windowHandle(); own && parent)
            own->setTransientParent(parent);
    });
    co_return co_await answer;
}

Task<FilePick> runPortal(FileRequest request)
{
    FileChooserRequest asked{
        .mode = request.mode == FileRequest::Mode::Save ? FileChooserRequest::Mode::Save : FileChooserRequest::Mode::Open,
        .title = request.message,
        .parentWindow = parentHandle(parentFor(request)),
        .filterName = request.filterName,
        .patterns = request.patterns(),
        .currentName = request.proposedName,
        .currentFolder = request.directory,
    };
    FilePick pick = co_await FileChooserPortal::shared().choose(std::move(asked));
    // The portal's path gets the same check as the dialog's; cancelled and failed answers pass
    // through unchanged.
    if (pick.isChosen())
        pick = checked(request.mode, pick.path);
    co_return pick;
}

Task<FilePick> choose(FileRequest request)
{
    // Asked first, so a scripted run never queries the portal.
    if (ScriptedFilePicker* picker = scripted())
        co_return co_await picker->ask(std::move(request));
    if (co_await FileChooserPortal::shared().available())
        co_return co_await runPortal(std::move(request));
    co_return co_await runDialog(std::move(request));
}

} // namespace

std::vector<std::string> FileRequest::patterns() const
{
    std::vector<std::string> out;
    // Each extension is followed by its upper-case spelling unless that repeats the pattern just
    // added: "wav" gives *.wav and *.WAV, while "MP3" gives *.MP3 alone.
    for (const std::string& e : extensions)
        for (const std::string& spelling : {e, upper(e)})
            if (out.empty() || out.back() != "*." + spelling)
                out.push_back("*." + spelling);
    return out;
}

std::string FileRequest::nameFilter() const
{
    std::string joined;
    for (const std::string& p : patterns()) {
        if (!joined.empty())
            joined += ' ';
        joined += p;
    }
    return (filterName.empty() ? localized("Files") : filterName) + " (" + joined + ")";
}

Task<FilePick> FilePicker::open(FileRequest request)
{
    // Overwrites whatever mode the caller left in the request.
    request.mode = FileRequest::Mode::Open;
    return choose(std::move(request));
}

Task<FilePick> FilePicker::save(FileRequest request)
{
    request.mode = FileRequest::Mode::Save;
    return choose(std::move(request));
}

ScriptedFilePicker::ScriptedFilePicker() { scripted() = this; }

ScriptedFilePicker::~ScriptedFilePicker()
{
    // A newer picker may have taken the slot, and destroying an older one must not unregister it.
    if (scripted() == this)
        scripted() = nullptr;
    // Requests still waiting end as cancelled instead of hanging forever.
    for (auto& r : waiting_)
        r->resolve(FilePick::cancelled());
}

ScriptedFilePicker* ScriptedFilePicker::current() { return scripted(); }

void ScriptedFilePicker::answer(FilePick pick)
{
    if (waiting_.empty()) {
        answers_.push_back(std::move(pick));
        return;
    }
    auto resolver = std::move(waiting_.front());
    // Taken off the queue before resolving, since the resumed code may ask or answer again.
    waiting_.pop_front();
    resolver->resolve(std::move(pick));
}

Task<FilePick> ScriptedFilePicker::ask(FileRequest request)
{
    Asked asked{request, {}};
    for (Window* w : Window::all())
        asked.levels.emplace_back(w, w->native().level());
    asked_.push_back(std::move(asked));
    std::optional<FilePick> ready;
    // A queued answer is claimed before the wait begins, so it belongs to this request alone.
    if (!answers_.empty()) {
        ready = std::move(answers_.front());
        answers_.pop_front();
    }
    auto answer = awaitCallback<FilePick>([this, ready](Resolver<FilePick> resolver) {
        if (ready)
            resolver.resolve(*ready);
        else
            waiting_.push_back(std::make_shared<Resolver<FilePick>>(resolver));
    });
    FilePick pick = co_await answer;
    // Scripted paths are checked too: a test that answers with a missing file to open gets a
    // failure.
    if (pick.isChosen())
        pick = checked(request.mode, pick.path);
    co_return pick;
}

} // namespace ovra
