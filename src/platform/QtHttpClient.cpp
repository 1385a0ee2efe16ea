#include "platform/QtHttpClient.h"

#include "platform/Format.h"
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

// What came back from the network thread: a reply, or the sentence of a transport error.
struct Received {
    std::optional<HttpResponse> response;
    std::string failure;
};

QByteArray bytes(const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); }

std::string text(const QByteArray& data) { return std::string(data.constData(), size_t(data.size())); }

std::string timeoutText(Duration timeout)
{
    auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count();
    return format("{} seconds", seconds);
}

// Errors that mean no whole reply arrived, as opposed to Qt's names for HTTP error statuses.
bool transportFailure(QNetworkReply::NetworkError error)
{
    int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

Received collect(QNetworkReply* reply, const std::string& host)
{
    Received result;
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !transportFailure(reply->error())) {
        HttpResponse response;
        response.status = status.toInt();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            response.headers.emplace_back(text(name), text(value));
        response.body = text(reply->readAll());
        result.response = std::move(response);
        return result;
    }
    result.failure = format("The request to {} failed: {}.", host, reply->errorString().toStdString());
    return result;
}

bool unsafeInHeader(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

} // namespace

// Main-thread side: the requests waiting for their results.
struct QtHttpClient::Shared {
    struct InFlight {
        Completion completion;
        Timer timeout;
    };
    MainLoop* loop = nullptr;
    std::map<uint64_t, InFlight> inFlight;
    uint64_t nextId = 1;
    bool closed = false;

    void finish(uint64_t id, Outcome<HttpResponse> outcome)
    {
        auto it = inFlight.find(id);
        if (closed || it == inFlight.end())
            return;
        auto completion = std::move(it->second.completion);
        inFlight.erase(it);
        completion(std::move(outcome));
    }
};

// Network-thread side: the manager and its replies, touched only on that thread.
struct QtHttpClient::Network {
    QThread thread;
    QObject* context = nullptr;  // lives on the thread; work is queued to it
    QNetworkAccessManager* manager = nullptr;
    std::map<uint64_t, QNetworkReply*> replies;

    Network()
    {
        ensureQtCoreInstance();
        thread.setObjectName("ovra-http");
        context = new QObject;
        context->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            context,
            [this] {
                manager = new QNetworkAccessManager(context);
                manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
            },
            Qt::BlockingQueuedConnection);
    }

    ~Network()
    {
        QMetaObject::invokeMethod(
            context,
            [this] {
                auto open = std::move(replies);
                for (auto& [id, reply] : open) {
                    reply->disconnect();
                    reply->abort();
                    delete reply;
                }
                delete context;  // and the manager with it
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    void abort(uint64_t id)
    {
        QMetaObject::invokeMethod(context, [this, id] {
            if (auto it = replies.find(id); it != replies.end())
                it->second->abort();
        });
    }
};

QtHttpClient::QtHttpClient() : shared_(std::make_shared<Shared>()), network_(std::make_unique<Network>())
{
    shared_->loop = &MainLoop::main();
}

QtHttpClient::~QtHttpClient()
{
    shared_->closed = true;
    shared_->inFlight.clear();
    network_.reset();
}

void QtHttpClient::start(HttpRequest request, Completion completion)
{
    MainLoop& loop = *shared_->loop;
    std::string host = describeHost(request.url);
    QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    std::string problem;
    if (request.method.empty() || request.method.find_first_of(" \t\r\n") != std::string::npos)
        problem = format("The request to {} has no valid method.", host);
    else if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty())
        problem = format("The request to {} has no valid http or https address.", host);
    else if (std::any_of(request.headers.begin(), request.headers.end(), [](const auto& field) {
                 return field.first.empty() || unsafeInHeader(field.first) || unsafeInHeader(field.second) ||
                        field.first.find(':') != std::string::npos;
             }))
        problem = format("The request to {} has a header with a line break or a malformed name.", host);
    if (!problem.empty()) {
        auto error = std::make_exception_ptr(HttpError(HttpError::Kind::InvalidRequest, problem));
        std::weak_ptr<Shared> weak = shared_;
        loop.post([weak, completion = std::move(completion), error] {
            if (auto shared = weak.lock(); shared && !shared->closed)
                completion(Outcome<HttpResponse>{{}, error});
        });
        return;
    }

    uint64_t id = shared_->nextId++;
    auto& entry = shared_->inFlight[id];
    entry.completion = std::move(completion);
    std::weak_ptr<Shared> weak = shared_;
    Network* network = network_.get();
    entry.timeout = loop.after(request.timeout, [weak, id, host, network, timeout = request.timeout] {
        auto shared = weak.lock();
        if (!shared || !shared->inFlight.count(id))
            return;
        network->abort(id);
        auto error = std::make_exception_ptr(HttpError(
            HttpError::Kind::TimedOut, format("The request to {} timed out after {}.", host, timeoutText(timeout))));
        shared->finish(id, Outcome<HttpResponse>{{}, error});
    });

    auto pending = std::make_shared<MainLoop::PendingWork>(loop);
    QMetaObject::invokeMethod(network->context, [weak, id, host, network, pending, &loop, url,
                                                 request = std::move(request)]() mutable {
        QNetworkRequest qrequest(url);
        // Repeated names travel as one field with the values joined, as HTTP allows.
        std::vector<std::pair<std::string, std::string>> merged;
        for (const auto& header : request.headers) {
            const auto& [name, value] = header;
            // The lambda names the pair, not the binding: clang 14 can't capture structured bindings.
            auto same = std::find_if(merged.begin(), merged.end(), [&header](const auto& m) {
                return QByteArray::fromStdString(m.first).compare(bytes(header.first), Qt::CaseInsensitive) == 0;
            });
            if (same == merged.end())
                merged.emplace_back(name, value);
            else
                same->second += ", " + value;
        }
        for (const auto& [name, value] : merged)
            qrequest.setRawHeader(bytes(name), bytes(value));
        QNetworkReply* reply =
            request.body.empty()
                ? network->manager->sendCustomRequest(qrequest, bytes(request.method))
                : network->manager->sendCustomRequest(qrequest, bytes(request.method), bytes(request.body));
        network->replies[id] = reply;
        QObject::connect(reply, &QNetworkReply::finished, network->context,
                         [weak, id, host, network, pending, &loop, reply]() mutable {
                             network->replies.erase(id);
                             Received received = collect(reply, host);
                             QMetaObject::invokeMethod(network->context, [reply] { delete reply; }, Qt::QueuedConnection);
                             loop.post([weak, id, pending, received = std::move(received)]() mutable {
                                 auto shared = weak.lock();
                                 if (!shared)
                                     return;
                                 Outcome<HttpResponse> outcome;
                                 if (received.response)
                                     outcome.value = std::move(received.response);
                                 else
                                     outcome.error = std::make_exception_ptr(
                                         HttpError(HttpError::Kind::Transport, received.failure));
                                 shared->finish(id, std::move(outcome));
                             });
                             pending.reset();
                         });
    });
}

} // namespace ovra
