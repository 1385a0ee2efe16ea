/*
 * Asks the desktop's file chooser portal over D-Bus and turns its answer into a FilePick. The main
 * thread keeps the Impl state and awaits, while a ChooserWorker on a bus thread makes the blocking
 * calls and hears the signals; work reaches it through invokeMethod. Each choose() takes an id
 * that names the request on both threads: the worker subscribes to the request's object path,
 * makes the call, and later matches the Response to the id by that path. A guard in the coroutine
 * closes a request whose task ends first. available() shares one version probe among its callers
 * and keeps the result.
 */
#include "platform/FileChooserPortal.h"

#include "platform/BusThread.h"
#include "platform/Localized.h"
#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <map>

namespace ovra {

namespace {

const QString portalService = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";
const QString chooserInterface = "org.freedesktop.portal.FileChooser";
const QString requestInterface = "org.freedesktop.portal.Request";
constexpr int probeTimeoutMs = 2000;
constexpr int callTimeoutMs = 10000;

const Log& log()
{
    static const Log instance("ui.panel");
    return instance;
}

// The portal's filter: a name and its glob patterns, a(sa(us)) on the bus.
struct PortalPattern {
    uint kind = 0; // 0: a glob
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalPattern> patterns;
};

} // namespace

} // namespace ovra

// The macro must stand at global scope, so the namespaces close here and open again below.
Q_DECLARE_METATYPE(ovra::PortalPattern)
Q_DECLARE_METATYPE(ovra::PortalFilter)

namespace ovra {

namespace {

QDBusArgument& operator<<(QDBusArgument& out, const PortalPattern& p)
{
    out.beginStructure();
    out << p.kind << p.pattern;
    out.endStructure();
    return out;
}
// qDBusRegisterMetaType needs a reading operator as well as a writing one, even for a type that is
// just sent. The field order is the wire order and must match operator<<.
const QDBusArgument& operator>>(const QDBusArgument& in, PortalPattern& p)
{
    in.beginStructure();
    in >> p.kind >> p.pattern;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const PortalFilter& f)
{
    out.beginStructure();
    out << f.name << f.patterns;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PortalFilter& f)
{
    in.beginStructure();
    in >> f.name >> f.patterns;
    in.endStructure();
    return in;
}

// Teaches QtDBus to marshal the filter types; without it the options map couldn't carry them. The
// static's initializer runs once, however many requests call this.
void registerTypes()
{
    static const bool once = [] {
        qDBusRegisterMetaType<PortalPattern>();
        qDBusRegisterMetaType<QList<PortalPattern>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    (void)once;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// What a Response of 0 carries: the first URI as a local path, or why it can't be one.
FilePick pickFrom(const QVariantMap& results)
{
    QStringList uris = results.value("uris").toStringList();
    if (uris.isEmpty())
        return FilePick::failed(localized("The file chooser didn't say which file was chosen."));
    QUrl url(uris.first(), QUrl::StrictMode);
    bool localHost = url.host().isEmpty() || url.host() == "localhost";
    if (!url.isValid() || url.scheme() != "file" || !localHost || url.path().isEmpty()) {
        log().warning("The file chooser answered a URI that isn't a local file: {}", uris.first().toStdString());
        return FilePick::failed(localized("Ovra can only use files on this computer."));
    }
    return FilePick::chosen(url.toLocalFile().toStdString());
}

// Lives on the bus thread: makes the calls and hears each request's Response.
class ChooserWorker : public QObject {
    Q_OBJECT
public:
    explicit ChooserWorker(QDBusConnection connection) : connection_(std::move(connection)) {}

    // The portal's version, 0 when it doesn't answer.
    uint probe()
    {
        QDBusMessage m = QDBusMessage::createMethodCall(portalService, portalPath, "org.freedesktop.DBus.Properties", "Get");
        m << chooserInterface << QString("version");
        QDBusMessage reply = connection_.call(m, QDBus::Block, probeTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            log().info("No file chooser portal ({}); Ovra's own dialog is used.", reply.errorMessage().toStdString());
            return 0;
        }
        // Properties.Get wraps the value in a variant, so it is unwrapped before the number is
        // read; a value that isn't a number gives 0.
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toUInt();
    }

    // Calls `done` at most once, on the bus thread: from here if the call fails, else from
    // response(), and not at all when close() comes first. The id must not be in use, as it keys
    // pending_ and makes the token.
    void begin(std::uint64_t id, const FileChooserRequest& request, std::function<void(FilePick)> done)
    {
        registerTypes();
        // For id 7 on connection :1.42 the token is ovra7 and the predicted path ends in
        // /request/1_42/ovra7.
        QString token = QString("ovra%1").arg(id);
        QString predicted = q(FileChooserPortal::requestPath(connection_.baseService().toStdString(), token.toStdString()));
        // Heard before the call, so a quick answer can't come between the call and the subscription.
        listen(predicted);
        pending_[id] = {std::move(done), {predicted}, predicted};

        bool save = request.mode == FileChooserRequest::Mode::Save;
        QVariantMap options;
        options["handle_token"] = token;
        options["modal"] = true;
        if (!request.patterns.empty()) {
            PortalFilter filter{q(request.filterName.empty() ? localized("Files") : request.filterName), {}};
            for (const std::string& p : request.patterns)
                filter.patterns.push_back({0, q(p)});
            options["filters"] = QVariant::fromValue(QList<PortalFilter>{filter});
            options["current_filter"] = QVariant::fromValue(filter);
        }
        if (save && !request.currentName.empty())
            options["current_name"] = q(request.currentName);
        // The portal takes the folder as bytes with a closing NUL, since a path needn't be valid
        // UTF-8.
        if (request.currentFolder)
            options["current_folder"] = QByteArray::fromStdString(*request.currentFolder) + '\0';
        QDBusMessage m = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface,
                                                        save ? "SaveFile" : "OpenFile");
        m << q(request.parentWindow) << q(request.title) << options;
        // Waits only for the portal to accept the request; the user's answer comes later as a
        // Response signal.
        QDBusMessage reply = connection_.call(m, QDBus::Block, callTimeoutMs);
        auto it = pending_.find(id);
        if (it == pending_.end())
            return; // answered already
        // No Response can be counted on after a failed call, so the request is finished here;
        // otherwise the awaiting task might never resume.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            log().warning("The file chooser portal refused the request: {}", reply.errorMessage().toStdString());
            finish(id, FilePick::failed(localized("The desktop's file chooser couldn't open.")));
            return;
        }
        QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
        it->second.handle = handle;
        if (handle != predicted) { // a portal older than handle_token
            listen(handle);
            // Kept so that forget() drops this subscription as well as the predicted one.
            it->second.paths.push_back(handle);
        }
    }

    // The request's task went away: the portal closes its dialog.
    void close(std::uint64_t id)
    {
        auto it = pending_.find(id);
        if (it == pending_.end())
            return;
        // Copied out first, since forget() erases the entry. The callback is dropped uncalled.
        QString handle = it->second.handle;
        forget(id);
        connection_.call(QDBusMessage::createMethodCall(portalService, handle, requestInterface, "Close"), QDBus::NoBlock);
    }

public Q_SLOTS:
    void response(const QDBusMessage& message)
    {
        for (auto& [id, p] : pending_) {
            if (!p.paths.contains(message.path()))
                continue;
            const QList<QVariant> arguments = message.arguments();
            uint code = arguments.value(0).toUInt();
            QVariantMap results;
            if (arguments.size() > 1)
                results = qdbus_cast<QVariantMap>(arguments.at(1));
            // Code 0 carries a result and 1 is the user's cancel. Other codes are logged but also
            // end as cancelled, so the caller sees no failure.
            FilePick pick = FilePick::cancelled();
            if (code == 0)
                pick = pickFrom(results);
            else if (code != 1)
                log().warning("The file chooser ended without an answer (response {}).", code);
            finish(id, std::move(pick));
            // finish() has erased the entry the loop stands on, so the loop must not go on.
            return;
        }
    }

private:
    struct Pending {
        std::function<void(FilePick)> done;
        QStringList paths;
        // Where Close is sent: the predicted path until the portal returns its own.
        QString handle;
    };

    void listen(const QString& path)
    {
        connection_.connect(portalService, path, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
    }
    // Undoes each listen() and erases the entry. The id must be pending: the iterator is used
    // unchecked.
    void forget(std::uint64_t id)
    {
        auto it = pending_.find(id);
        for (const QString& path : it->second.paths)
            connection_.disconnect(portalService, path, requestInterface, "Response", this, SLOT(response(QDBusMessage)));
        pending_.erase(it);
    }
    // Expects a pending id. The callback is moved out and the entry erased before it runs, so it
    // can't run twice.
    void finish(std::uint64_t id, FilePick pick)
    {
        auto done = std::move(pending_[id].done);
        forget(id);
        done(std::move(pick));
    }

    QDBusConnection connection_;
    std::map<std::uint64_t, Pending> pending_;
};

} // namespace

struct FileChooserPortal::Impl {
    std::unique_ptr<BusThread> thread;
    ChooserWorker* worker = nullptr; // lives on the thread
    std::optional<bool> offered;
    // Callers waiting for the probe; a non-empty list means one is under way.
    std::vector<Resolver<bool>> probing;
    std::uint64_t nextID = 1;

    // Stores the result and empties the list before resuming anyone, so a resumed caller that asks
    // again is answered from `offered` and can't disturb the loop.
    void probed(bool ok)
    {
        offered = ok;
        for (Resolver<bool>& r : std::exchange(probing, {}))
            r.resolve(ok);
    }
};

FileChooserPortal::FileChooserPortal(Options options) : impl_(std::make_shared<Impl>())
{
    std::string reason;
    impl_->thread = BusThread::open("ovra-chooser", options.busAddress, reason);
    if (!impl_->thread) {
        log().info("No session bus for the file chooser portal ({}).", reason);
        // Lets available() answer without a probe; the worker stays null, which makes choose()
        // fail at once.
        impl_->offered = false;
        return;
    }
    impl_->worker = new ChooserWorker(impl_->thread->connection());
    impl_->thread->start(impl_->worker);
}

FileChooserPortal::~FileChooserPortal() = default;

FileChooserPortal& FileChooserPortal::shared()
{
    static FileChooserPortal instance;
    return instance;
}

// Object path elements allow only letters, digits and underscores, so :1.42 becomes 1_42. The
// result must equal the path the portal builds, or the early subscription hears nothing.
std::string FileChooserPortal::requestPath(const std::string& uniqueName, const std::string& token)
{
    std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

Task<bool> FileChooserPortal::available()
{
    // Keeps the state alive across the suspension even if the portal object is destroyed
    // meanwhile.
    auto impl = impl_;
    if (impl->offered)
        co_return *impl->offered;
    // Named: a lambda made in the co_await expression would be destroyed twice (see Task.h).
    std::function<void(Resolver<bool>)> probe = [impl](Resolver<bool> resolver) {
        // The first caller starts the probe and the rest just queue: three calls before the answer
        // make one probe and three resolvers.
        impl->probing.push_back(resolver);
        if (impl->probing.size() > 1)
            return;
        // The bus thread carries a weak pointer that is locked only on the main loop, so it never
        // touches or keeps alive the Impl.
        std::weak_ptr<Impl> weak = impl;
        ChooserWorker* worker = impl->worker;
        QMetaObject::invokeMethod(worker, [worker, weak] {
            bool ok = worker->probe() > 0;
            MainLoop::main().post([weak, ok] {
                if (auto impl = weak.lock())
                    impl->probed(ok);
            });
        });
    };
    co_return co_await awaitCallback<bool>(std::move(probe));
}

namespace {
// Closes the portal's request when the choosing task goes before its answer (after the answer the
// worker knows the request no more, and closing it does nothing).
class RequestGuard {
public:
    RequestGuard(ChooserWorker* worker, std::uint64_t id) : worker_(worker), id_(id) {}
    // Copies the members into the call, since the guard is gone when it runs. It is queued after
    // the same request's begin(), so close() finds the entry made there.
    ~RequestGuard() { QMetaObject::invokeMethod(worker_, [w = worker_, id = id_] { w->close(id); }); }
    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;

private:
    ChooserWorker* worker_;
    std::uint64_t id_;
};
} // namespace

Task<FilePick> FileChooserPortal::choose(FileChooserRequest request)
{
    ChooserWorker* worker = impl_->worker;
    if (!worker)
        co_return FilePick::failed(localized("The desktop's file chooser couldn't open."));
    std::uint64_t id = impl_->nextID++;
    // Lives in the coroutine frame, so it fires on a normal return and also when the task is
    // destroyed while waiting.
    RequestGuard guard(worker, id);
    // The request is captured by value because the worker may start on it after the coroutine
    // frame is gone.
    std::function<void(Resolver<FilePick>)> begin = [worker, id, request](Resolver<FilePick> resolver) {
        QMetaObject::invokeMethod(worker, [worker, id, request, resolver]() mutable {
            worker->begin(id, request, [resolver](FilePick pick) mutable { resolver.resolve(std::move(pick)); });
        });
    };
    co_return co_await awaitCallback<FilePick>(std::move(begin));
}

} // namespace ovra

#include "FileChooserPortal.moc"
