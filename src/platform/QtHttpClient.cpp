/*
 * Runs HTTP requests on a network thread and hands their results back through the main loop. A
 * request is checked and registered on the main thread, then queued to the network thread, which
 * sends it, collects the body up to the limit and follows redirects under the same id. Whichever
 * comes first of result, time-out and cancellation removes the entry on the main side, and that
 * removal is what keeps a completion from running twice. The two sides share no locked data: they
 * reach each other by queued calls and posts, and callbacks hold the main side weakly so that they
 * can outlive the client.
 */
#include "platform/QtHttpClient.h"

#include "platform/Format.h"
#include "platform/Localized.h"
#include "platform/QtCoreInstance.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <map>

namespace ovra {

namespace {

// What came back from the network thread: a reply, or the kind and sentence of an error.
struct Received {
    std::optional<HttpResponse> response;
    HttpError::Kind kind = HttpError::Kind::Transport;
    std::string failure;
};

QByteArray bytes(const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); }

std::string text(const QByteArray& data) { return std::string(data.constData(), size_t(data.size())); }

std::string timeoutText(Duration timeout)
{
    // Kept as a fraction, so 1500 ms gives 1.5 and not 1.
    auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count();
    return localized("{} seconds", seconds);
}

// Errors that mean no whole reply arrived, as opposed to Qt's names for HTTP error statuses.
bool transportFailure(QNetworkReply::NetworkError error)
{
    // Qt numbers connection and proxy errors below 200 and errors for HTTP statuses from 201 up. A
    // refused connection is 1 and fails the request; a 404 is reported as 203 and still reaches
    // the caller as a response.
    int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

// The length is given because the set contains a NUL, at which a plain literal would end.
bool unsafeInHeader(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

bool sameName(const std::string& a, const std::string& b)
{
    return bytes(a).compare(bytes(b), Qt::CaseInsensitive) == 0;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    auto defaultPort = [](const QUrl& url) { return url.scheme() == "https" ? 443 : 80; };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool followsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

} // namespace

// Main-thread side: the requests waiting for their results.
struct QtHttpClient::Shared {
    struct InFlight {
        Completion completion;
        Timer timeout;
        // Kept for the sentence of a cancellation, when the request itself has moved to the
        // network thread.
        std::string host;
    };
    MainLoop* loop = nullptr;
    // Null until the first valid request starts the network thread. An entry in inFlight implies
    // that it is set.
    Network* network = nullptr;
    // An entry here means that its completion has not been run or claimed yet. Main thread only.
    std::map<uint64_t, InFlight> inFlight;
    uint64_t nextId = 1;
    // Set when the client is being destroyed. A callback may still hold a locked pointer to this
    // state then, so a successful lock alone doesn't permit completing.
    bool closed = false;

    void finish(uint64_t id, Outcome<HttpResponse> outcome)
    {
        auto it = inFlight.find(id);
        if (closed || it == inFlight.end())
            return;
        // The entry goes before the completion runs, so a completion that starts or cancels
        // requests finds the map in order and this id already gone.
        auto completion = std::move(it->second.completion);
        inFlight.erase(it);
        completion(std::move(outcome));
    }

    void cancel(uint64_t id, const std::weak_ptr<Shared>& weak);
};

// Network-thread side: the manager and the exchanges (a request and its redirects), touched only on
// that thread.
struct QtHttpClient::Network {
    struct Exchange {
        HttpRequest request;  // as the next hop sends it
        QUrl url;
        // Redirects followed so far.
        int hops = 0;
        QNetworkReply* reply = nullptr;
        QByteArray body;
        std::optional<Received> stopped;  // why this side aborted the reply
        bool abandoned = false;           // the main side has already completed it
        std::function<void(Received)> deliver;
        // Keeps the main loop counting the request as pending work until conclude() lets go of it.
        std::shared_ptr<MainLoop::PendingWork> pending;
    };

    QThread thread;
    QObject* context = nullptr;  // lives on the thread; work is queued to it
    QNetworkAccessManager* manager = nullptr;
    std::map<uint64_t, Exchange> exchanges;

    Network()
    {
        ensureQtCoreInstance();
        thread.setObjectName("ovra-http");
        context = new QObject;
        // The context moves before the thread starts, and the manager is then made on the thread
        // itself, since Qt objects belong to the thread that creates them. The blocking call makes
        // sure that the manager exists before a request can be queued.
        context->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            context, [this] { manager = new QNetworkAccessManager(context); }, Qt::BlockingQueuedConnection);
    }

    ~Network()
    {
        // The replies, the manager and the context must be deleted on the thread they live on,
        // while its event loop still runs. Hence the blocking call first, then quit and wait; a
        // QThread must not be destroyed while it is running.
        QMetaObject::invokeMethod(
            context,
            [this] {
                auto open = std::move(exchanges);
                for (auto& entry : open) {
                    if (QNetworkReply* reply = entry.second.reply) {
                        // Disconnected first, because abort() emits finished at once and would
                        // otherwise enter finished() in the middle of this teardown.
                        reply->disconnect();
                        reply->abort();
                        delete reply;
                    }
                }
                delete context;  // and the manager with it
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // Called from the main thread when the main side has given up on the request.
    void abort(uint64_t id)
    {
        // Queued behind the begin() of the same id, so the exchange is found unless it has already
        // concluded.
        QMetaObject::invokeMethod(context, [this, id] {
            if (auto it = exchanges.find(id); it != exchanges.end() && it->second.reply) {
                // Set before the abort, which runs finished() and erases the exchange before it
                // returns; the iterator is dead afterwards.
                it->second.abandoned = true;
                it->second.reply->abort();
            }
        });
    }

    void begin(uint64_t id, Exchange exchange)
    {
        // References into a std::map stay valid while other entries come and go, so send() can
        // work on the stored exchange.
        auto& entry = exchanges[id] = std::move(exchange);
        send(id, entry);
    }

    void send(uint64_t id, Exchange& exchange)
    {
        QNetworkRequest qrequest(exchange.url);
        // Redirects are decided in redirected(); the client keeps no cookies of its own.
        qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        qrequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        qrequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // Repeated names travel as one field with the values joined, as HTTP allows.
        HttpHeaders merged;
        // setRawHeader replaces an earlier value of the same name, so the values are joined
        // beforehand: "Accept: a" and "accept: b" go out as "Accept: a, b", in the first one's
        // spelling.
        for (const auto& field : exchange.request.headers) {
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&field](const auto& m) { return sameName(m.first, field.first); });
            if (same == merged.end())
                merged.push_back(field);
            else
                same->second += ", " + field.second;
        }
        for (const auto& field : merged)
            qrequest.setRawHeader(bytes(field.first), bytes(field.second));
        const HttpRequest& request = exchange.request;
        QNetworkReply* reply =
            request.body.empty()
                ? manager->sendCustomRequest(qrequest, bytes(request.method))
                : manager->sendCustomRequest(qrequest, bytes(request.method), bytes(request.body));
        exchange.reply = reply;
        // Drops what a redirect's reply carried; otherwise it would precede the final body and
        // count towards its limit.
        exchange.body.clear();
        // The handlers look the exchange up by id instead of keeping a reference, since it may
        // have been erased by the time a signal comes.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, context, [this, id] {
            Exchange* e = find(id);
            if (!e)
                return;
            // Stops a reply whose declared length is over the limit before its body is collected.
            // Without a usable length, the count in the next handler decides.
            bool known = false;
            qint64 length = e->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > 0 && uint64_t(length) > e->request.maxBodyBytes)
                stopTooLarge(*e);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, context, [this, id] {
            Exchange* e = find(id);
            if (!e || e->stopped)
                return;
            e->body += e->reply->readAll();
            // The limit is inclusive: with 1000 allowed, 1000 bytes pass and 1001 stop the reply.
            if (size_t(e->body.size()) > e->request.maxBodyBytes)
                stopTooLarge(*e);
        });
        QObject::connect(reply, &QNetworkReply::finished, context, [this, id] { finished(id); });
    }

    Exchange* find(uint64_t id)
    {
        auto it = exchanges.find(id);
        return it == exchanges.end() ? nullptr : &it->second;
    }

    // Aborting finishes the reply at once, so nothing may touch the exchange after this.
    void stopTooLarge(Exchange& exchange)
    {
        // Stored before the abort, because finished() runs inside it and reads the reason from
        // here.
        exchange.stopped = Received{{}, HttpError::Kind::TooLarge,
                                    tooLargeMessage(describeHost(exchange.request.url), exchange.request.maxBodyBytes)};
        exchange.reply->abort();
    }

    void finished(uint64_t id)
    {
        Exchange* e = find(id);
        if (!e)
            return;
        // This runs inside the reply's own signal, so the reply is detached and deleted later,
        // from the event loop. The exchange is then free to take the next hop's reply.
        QNetworkReply* reply = std::exchange(e->reply, nullptr);
        reply->disconnect();
        reply->deleteLater();
        // Both of these come before the error check: an aborted reply carries the error
        // OperationCanceledError, 5, which transportFailure() would report as a failed connection.
        if (e->abandoned)
            return conclude(id, std::nullopt);
        if (e->stopped)
            return conclude(id, std::move(*e->stopped));

        std::string host = describeHost(e->request.url);
        QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A missing status means that no HTTP response came. An error below 200 can also follow a
        // status, when the connection drops halfway through the body.
        if (!status.isValid() || transportFailure(reply->error()))
            return conclude(id, Received{{}, HttpError::Kind::Transport,
                                         localized("The request to {} failed: {}.", host, reply->errorString().toStdString())});
        // Takes the bytes that arrived since the last readyRead, which makes a second check of the
        // limit necessary.
        e->body += reply->readAll();
        if (size_t(e->body.size()) > e->request.maxBodyBytes)
            return conclude(id, Received{{}, HttpError::Kind::TooLarge, tooLargeMessage(host, e->request.maxBodyBytes)});

        HttpResponse response;
        response.status = status.toInt();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            response.headers.emplace_back(text(name), text(value));
        // A redirect status without a Location, or with followRedirects off, goes to the caller as
        // an ordinary response.
        if (auto location = response.header("Location");
            location && followsRedirect(response.status) && e->request.followRedirects) {
            // The exchange is changed in place and sent again under the same id, so one time-out
            // and one handle cover the whole chain.
            if (auto refusal = redirect(*e, response.status, *location))
                return conclude(id, Received{{}, HttpError::Kind::RedirectRefused, std::move(*refusal)});
            return send(id, *e);
        }
        response.body = text(e->body);
        conclude(id, Received{std::move(response), {}, {}});
    }

    // Points the exchange at the redirect's target, or says why it won't go there.
    std::optional<std::string> redirect(Exchange& e, int status, const std::string& location)
    {
        std::string host = describeHost(e.request.url);
        QUrl target = e.url.resolved(QUrl(QString::fromStdString(location)));
        if (!target.isValid() || (target.scheme() != "http" && target.scheme() != "https") || target.host().isEmpty())
            return localized("The request to {} was redirected to an address that isn't http or https.", host);
        // Counts the redirects already followed: with a limit of 5, the sixth finds hops at 5 and
        // is refused.
        if (e.hops >= HttpClient::maxRedirects)
            return localized("The request to {} was redirected more than {} times.", host, HttpClient::maxRedirects);
        // Applies within one host as well, whatever crossOrigin says.
        if (e.url.scheme() == "https" && target.scheme() == "http")
            return localized("The request to {} was redirected from a secure address to an insecure one.", host);
        HttpRequest& request = e.request;
        if (!sameOrigin(e.url, target)) {
            if (request.crossOrigin == CrossOriginRedirect::Refuse)
                return localized("The request to {} was redirected to another site, {}.", host,
                              describeHost(target.toString().toStdString()));
            // Credentials were meant for the site they were given to. They are erased from the
            // stored request, so a later hop back to the first site goes without them too.
            std::erase_if(request.headers, [&request](const auto& field) {
                return sameName(field.first, "Authorization") || sameName(field.first, "Cookie") ||
                       sameName(field.first, "Proxy-Authorization") ||
                       std::any_of(request.credentialHeaders.begin(), request.credentialHeaders.end(),
                                   [&field](const std::string& name) { return sameName(field.first, name); });
            });
        }
        // As browsers do: 303 always, and 301/302 after a POST, go on as a GET without the body.
        bool toGet = (status == 303 && request.method != "HEAD") ||
                     ((status == 301 || status == 302) && request.method == "POST");
        // 307 and 308 keep method and body, as does a 301 after a PUT. Once the body is dropped,
        // the headers that describe it must go as well.
        if (toGet) {
            request.method = "GET";
            request.body.clear();
            std::erase_if(request.headers, [](const auto& field) {
                return sameName(field.first, "Content-Type") || sameName(field.first, "Content-Length");
            });
        }
        ++e.hops;
        e.url = target;
        // Kept in step with e.url, because the error sentences take their host from request.url: a
        // failure after a redirect names the site that was asked last.
        request.url = target.toString(QUrl::FullyEncoded).toStdString();
        return std::nullopt;
    }

    // Hands the result to the main side (none when it has already completed) and forgets the exchange.
    void conclude(uint64_t id, std::optional<Received> received)
    {
        // The id must be present, as it is for the callers here, which have just looked it up.
        // Extracting takes it out of the map but keeps the exchange alive until the end of this
        // method; the caller's pointer to it is dead after that.
        auto node = exchanges.extract(id);
        Exchange& e = node.mapped();
        if (received)
            e.deliver(std::move(*received));
        // Released after deliver() has posted the result, so the main loop doesn't see a moment
        // with neither pending work nor a post.
        e.pending.reset();
    }
};

// Claims the completion, tells the network side to stop and posts the cancellation error. Posting
// means that the completion doesn't run inside the caller's own cancel call. With the entry gone,
// a result or time-out that was already on its way finds nothing to complete; cancelling a
// finished request does nothing.
void QtHttpClient::Shared::cancel(uint64_t id, const std::weak_ptr<Shared>& weak)
{
    auto it = inFlight.find(id);
    if (closed || it == inFlight.end())
        return;
    auto completion = std::move(it->second.completion);
    std::string host = std::move(it->second.host);
    inFlight.erase(it);
    network->abort(id);
    loop->post([weak, completion = std::move(completion), host] {
        if (auto shared = weak.lock(); shared && !shared->closed)
            completion(Outcome<HttpResponse>{{}, cancelledError(host)});
    });
}

QtHttpClient::QtHttpClient() : shared_(std::make_shared<Shared>()) { shared_->loop = &MainLoop::main(); }

QtHttpClient::~QtHttpClient()
{
    // Set first, so that finish() and cancel() return early if something reaches them while the
    // entries are destroyed. Resetting the network then waits for its thread to end.
    shared_->closed = true;
    shared_->inFlight.clear();
    network_.reset();
}

// Checks the request, registers it and queues it to the network thread. The completion doesn't run
// inside this call: even an invalid request gets its error by a post, and an empty handle, as
// there is nothing to cancel.
HttpRequestHandle QtHttpClient::start(HttpRequest request, Completion completion)
{
    MainLoop& loop = *shared_->loop;
    std::string host = describeHost(request.url);
    // Strict parsing rejects a malformed address instead of repairing it.
    QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    std::string problem;
    if (request.method.empty() || request.method.find_first_of(" \t\r\n") != std::string::npos)
        problem = localized("The request to {} has no valid method.", host);
    else if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty())
        problem = localized("The request to {} has no valid http or https address.", host);
    else if (std::any_of(request.headers.begin(), request.headers.end(), [](const auto& field) {
                 // A line break would end the field early, and a colon in the name would move the
                 // point where its value begins.
                 return field.first.empty() || unsafeInHeader(field.first) || unsafeInHeader(field.second) ||
                        field.first.find(':') != std::string::npos;
             }))
        problem = localized("The request to {} has a header with a line break or a malformed name.", host);
    else if (auto empty = emptyReplacingHeader(request))
        problem = *empty;
    std::weak_ptr<Shared> weak = shared_;
    if (!problem.empty()) {
        auto error = std::make_exception_ptr(HttpError(HttpError::Kind::InvalidRequest, problem));
        loop.post([weak, completion = std::move(completion), error] {
            if (auto shared = weak.lock(); shared && !shared->closed)
                completion(Outcome<HttpResponse>{{}, error});
        });
        return {};
    }

    // The network thread starts with the first request: a process that asks nothing holds none.
    if (!network_) {
        network_ = std::make_unique<Network>();
        shared_->network = network_.get();
    }
    uint64_t id = shared_->nextId++;
    auto& entry = shared_->inFlight[id];
    entry.completion = std::move(completion);
    entry.host = host;
    Network* network = network_.get();
    // Runs from here to the final result, redirects included; a new hop doesn't start it afresh.
    entry.timeout = loop.after(request.timeout, [weak, id, host, network, timeout = request.timeout] {
        auto shared = weak.lock();
        // Finding the entry also proves that the network pointer is good: the destructor empties
        // the map before it destroys the network side.
        if (!shared || !shared->inFlight.count(id))
            return;
        network->abort(id);
        auto error = std::make_exception_ptr(HttpError(
            HttpError::Kind::TimedOut, localized("The request to {} timed out after {}.", host, timeoutText(timeout))));
        shared->finish(id, Outcome<HttpResponse>{{}, error});
    });

    Network::Exchange exchange;
    exchange.url = url;
    exchange.request = std::move(request);
    exchange.pending = std::make_shared<MainLoop::PendingWork>(loop);
    // Called on the network thread, so it does no more than post; the main side's state is touched
    // in the posted callback, where finish() ignores an id already timed out or cancelled.
    exchange.deliver = [weak, id, &loop](Received received) {
        loop.post([weak, id, received = std::move(received)]() mutable {
            auto shared = weak.lock();
            if (!shared)
                return;
            Outcome<HttpResponse> outcome;
            if (received.response)
                outcome.value = std::move(received.response);
            else
                outcome.error = std::make_exception_ptr(HttpError(received.kind, received.failure));
            shared->finish(id, std::move(outcome));
        });
    };
    QMetaObject::invokeMethod(network->context, [network, id, exchange = std::move(exchange)]() mutable {
        network->begin(id, std::move(exchange));
    });
    return HttpRequestHandle([weak, id] {
        if (auto shared = weak.lock())
            shared->cancel(id, weak);
    });
}

} // namespace ovra
