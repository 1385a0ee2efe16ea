// Redirects, reply caps and cancellation of the real client, against loopback servers.
#include "HttpTest.h"
#include "platform/FakeHttpClient.h"
#include "platform/Log.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <memory>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;
using ovra::test::HttpTest;

namespace {

// Percent-encodes every byte outside the unreserved set, so "/landing" becomes "%2Flanding".
// Without it, an "&" or "=" inside a location would be read as part of the outer query.
std::string encodeComponent(const std::string& text)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because a negative char would be an invalid argument to
    // isalnum and would give a negative index into digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += char(c);
        else
        {
            out += '%';
            // The high four bits come first, then the low four: "/" is 0x2F, so it gives "2" and
            // "F".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Answers "/to?status=S&location=L" with that redirect, "/hop/N" with a redirect to "/hop/N-1" until
// N is 0, and anything else with 200 "landed".
LoopbackHttpServer::Reply redirector(const ServedRequest& request)
{
    if (request.path == "/to") {
        HttpResponse response{std::stoi(request.queryValue("status").value_or("302")),
                              {{"Location", request.queryValue("location").value_or("/")}}, "moved"};
        return {response, {}};
    }
    if (request.path.starts_with("/hop/")) {
        // The prefix "/hop/" is five characters long, and the rest is the number of redirects
        // still to come. "/hop/2" therefore leads to "/hop/1" and "/hop/0": two redirects, three
        // requests.
        int left = std::stoi(request.path.substr(5));
        if (left > 0)
            return {HttpResponse{302, {{"Location", "/hop/" + std::to_string(left - 1)}}, ""}, {}};
    }
    return {LoopbackHttpServer::text(200, "landed"), {}};
}

// Builds an address on one server that redirects to the given location. Calls can be nested: the
// inner address is encoded once more as a whole, so its own query survives until the first
// redirect hands it out.
std::string via(const LoopbackHttpServer& from, int status, const std::string& location)
{
    return from.url("/to?status=" + std::to_string(status) + "&location=" + encodeComponent(location));
}

// Gives both servers the same handler, so a chain can start on one, pass through the other and
// come back.
class HttpRedirectTest : public HttpTest {
protected:
    HttpRedirectTest()
    {
        server.setHandler(redirector);
        other.setHandler(redirector);
    }
    LoopbackHttpServer other;  // another origin: same host, another port
};

TEST_F(HttpRedirectTest, CredentialsStayWithTheirOrigin)
{
    // Three fields count as credentials here, X-Api-Key because the request marks it so. X-Trace
    // and Content-Type are ordinary fields, which shows that a redirect doesn't simply strip
    // everything.
    const HttpHeaders sent = {{"Authorization", "Bearer s3cret"},
                              {"Cookie", "session=abc"},
                              {"X-Api-Key", "k3y"},
                              {"X-Trace", "t1"},
                              {"Content-Type", "text/plain"}};
    // Where the chain ends: on the server that was asked first, on the other one, or nowhere
    // because the client refused to go on.
    enum class Lands { Here, There, Nowhere };
    // The defaults describe a plain GET redirected once within its origin, which takes two
    // requests: the redirect and the landing. A case names just the members in which it differs.
    struct Case {
        std::string name;
        std::function<std::string()> start;
        std::string method = "GET";
        CrossOriginRedirect crossOrigin = CrossOriginRedirect::DropCredentials;
        Lands lands = Lands::Here;
        std::string landingPath = "/landing";
        bool credentials = true;     // Authorization, Cookie and the marked X-Api-Key arrive
        std::string methodThere = "GET";
        std::string bodyThere = "";
        size_t requestsHere = 2;     // how many requests this origin saw in all
    };
    // Ten redirects are the limit. "/hop/10" takes requests 10 down to 0, eleven in all, and
    // lands. "/hop/11" also makes eleven, 11 down to 1, but the redirect in the last reply would
    // be the eleventh and is refused.
    const std::vector<Case> cases = {
        {.name = "same origin, relative location", .start = [&] { return via(server, 302, "/landing"); }},
        {.name = "same origin, absolute location", .start = [&] { return via(server, 301, server.url("/landing")); }},
        {.name = "same origin keeps a POST and its body on 307",
         .start = [&] { return via(server, 307, "/landing"); }, .method = "POST", .methodThere = "POST",
         .bodyThere = "payload"},
        {.name = "same origin keeps a PUT on 308", .start = [&] { return via(server, 308, "/landing"); },
         .method = "PUT", .methodThere = "PUT", .bodyThere = "payload"},
        {.name = "303 goes on as a GET without the body", .start = [&] { return via(server, 303, "/landing"); },
         .method = "POST"},
        {.name = "another origin gets no credentials", .start = [&] { return via(server, 302, other.url("/landing")); },
         .lands = Lands::There, .credentials = false, .requestsHere = 1},
        {.name = "credentials dropped once stay dropped on the way back",
         .start = [&] { return via(server, 302, via(other, 302, server.url("/landing"))); }, .credentials = false},
        {.name = "another origin is refused where asked",
         .start = [&] { return via(server, 302, other.url("/landing")); },
         .crossOrigin = CrossOriginRedirect::Refuse, .lands = Lands::Nowhere, .requestsHere = 1},
        {.name = "ten hops are followed", .start = [&] { return server.url("/hop/10"); }, .landingPath = "/hop/0",
         .requestsHere = 11},
        {.name = "eleven hops are refused", .start = [&] { return server.url("/hop/11"); }, .lands = Lands::Nowhere,
         .requestsHere = 11},
        {.name = "a redirect to another scheme is refused",
         .start = [&] { return via(server, 302, "ftp://127.0.0.1/file"); }, .lands = Lands::Nowhere, .requestsHere = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both servers live through all the cases, so the counts are compared as differences from
        // these.
        size_t hereBefore = server.requestCount(), thereBefore = other.requestCount();
        HttpRequest request{c.method, c.start(), sent, c.method == "GET" ? "" : "payload"};
        request.crossOrigin = c.crossOrigin;
        // The field was sent as "X-Api-Key" but is marked in lower case, so the match must ignore
        // case.
        request.credentialHeaders = {"x-api-key"};
        Outcome<HttpResponse> outcome = exchange(request);
        std::vector<ServedRequest> here = server.requests(), there = other.requests();
        EXPECT_EQ(here.size() - hereBefore, c.requestsHere);
        if (c.lands == Lands::Nowhere) {
            ASSERT_FALSE(outcome.ok());
            std::string message;
            EXPECT_EQ(kindOf(outcome, message), HttpError::Kind::RedirectRefused);
            EXPECT_NE(message.find("redirected"), std::string::npos) << message;
            // A refused redirect must not have reached the other server at all, not even without
            // credentials.
            EXPECT_EQ(there.size(), thereBefore);
            continue;
        }
        ASSERT_TRUE(outcome.ok()) << describe(outcome.error);
        EXPECT_EQ(outcome.value->status, 200);
        EXPECT_EQ(outcome.value->body, "landed");
        // The landing is the last request its server saw, since the redirects come before it.
        const ServedRequest& landed = c.lands == Lands::Here ? here.back() : there.back();
        EXPECT_EQ(landed.path, c.landingPath);
        EXPECT_EQ(landed.method, c.methodThere);
        EXPECT_EQ(landed.body, c.bodyThere);
        EXPECT_EQ(landed.header("X-Trace"), "t1");
        // Content-Type describes the body, so it must go when the method changes. The 303 case
        // turns a POST into a GET and drops both; a GET that stays a GET keeps the field.
        EXPECT_EQ(landed.header("Content-Type").has_value(), c.method == c.methodThere);
        for (const char* name : {"Authorization", "Cookie", "X-Api-Key"})
            EXPECT_EQ(landed.header(name).has_value(), c.credentials) << name;
        if (c.credentials) {
            EXPECT_EQ(landed.header("Authorization"), "Bearer s3cret");
        }
    }
}

// A self-signed certificate for 127.0.0.1, made fresh for the run.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// Copies the bytes out of a memory BIO. BIO_get_mem_data yields a pointer into the BIO's own
// buffer, which has no closing NUL, so the length is passed along and the copy must be made before
// the BIO is freed.
QByteArray readBio(BIO* bio)
{
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(length));
}

// Builds the key and certificate with OpenSSL and carries them over to Qt as PEM text held in
// memory, so nothing is written to disk.
Identity loopbackIdentity()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions such
    // as the address entry below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Both offsets are in seconds from now: valid since an hour ago and for another 24 hours.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    // This pointer belongs to the certificate and must not be freed. Changing the name through it
    // changes the subject in place; set_issuer_name then copies it, which makes subject and issuer
    // equal, as a self-signed certificate needs.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // Clients compare an IP address in a URL with the address entries of this extension, so it has
    // to be of type IP and not DNS.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(san);
    // The signature covers the fields set above, so signing comes last; a later change would make
    // it invalid.
    X509_sign(cert, key, EVP_sha256());
    BIO* certOut = BIO_new(BIO_s_mem());
    BIO* keyOut = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certOut, cert);
    PEM_write_bio_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr);
    Identity identity{QSslCertificate(readBio(certOut), QSsl::Pem), QSslKey(readBio(keyOut), QSsl::Ec, QSsl::Pem)};
    BIO_free(certOut);
    BIO_free(keyOut);
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

// An https server on 127.0.0.1: "/landing" gets 200 "secure", anything else a 302 to the location.
class TlsServer {
public:
    // Starts the server thread and returns once the port is known, so url() works straight away.
    // The sockets are created inside the thread because Qt sockets belong to the thread that made
    // them.
    explicit TlsServer(Identity identity) : identity_(std::move(identity))
    {
        // -1 means not listening yet, 0 that listening failed. The thread refers to this local
        // variable, which is fine because it writes it once and the constructor waits for that
        // write.
        std::atomic<int> port{-1};
        thread_ = std::thread([this, &port] {
            Listener listener;
            port = listener.listen(QHostAddress::LocalHost, 0) ? int(listener.serverPort()) : 0;
            // The wait ends after at most 50 ms, so an idle server notices the stop flag soon.
            while (!stopping_) {
                if (!listener.waitForNewConnection(50) || listener.accepted.empty())
                    continue;
                QSslSocket socket;
                socket.setSocketDescriptor(listener.accepted.back());
                listener.accepted.pop_back();
                socket.setLocalCertificate(identity_.certificate);
                socket.setPrivateKey(identity_.key);
                socket.startServerEncryption();
                // A failed handshake is not counted as served, and the loop goes on with the next
                // connection.
                if (!socket.waitForEncrypted(5000))
                    continue;
                QByteArray head;
                // Reads up to the blank line that closes the header, or until 5 s pass without
                // data. A body would not be waited for.
                while (!head.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
                    head += socket.readAll();
                // Counted before the reply is written, so a client that holds the reply also finds
                // the count up to date.
                ++served_;
                // The space after the path makes the match exact, so "/landing/x" would get the
                // redirect. Both replies close the connection, so each hop opens a new one and
                // adds one to the count.
                std::string reply = head.startsWith("GET /landing ")
                                        ? "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecure"
                                        : "HTTP/1.1 302 Found\r\nLocation: " + location() +
                                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                socket.write(QByteArray::fromStdString(reply));
                socket.waitForBytesWritten(5000);
                socket.disconnectFromHost();
                // The disconnect may already be complete here, and then there is nothing left to
                // wait for.
                if (socket.state() != QAbstractSocket::UnconnectedState)
                    socket.waitForDisconnected(1000);
            }
        });
        while (port < 0)
            std::this_thread::yield();
        port_ = port;
    }
    ~TlsServer()
    {
        // The flag must be set before the join, or the thread would never leave its loop. Joining
        // here also keeps the members alive for as long as the thread uses them.
        stopping_ = true;
        thread_.join();
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    int served() const { return served_; }
    void setLocation(std::string location)
    {
        // The test changes the location while the server thread is running, so both sides go
        // through the mutex; the reader takes a copy and uses it after unlocking.
        std::lock_guard lock(mutex_);
        location_ = std::move(location);
    }

private:
    // Hands over accepted descriptors as they are, for the TLS socket to take.
    struct Listener : QTcpServer {
        std::vector<qintptr> accepted;
        // The base class would wrap the descriptor in a plain QTcpSocket. Keeping the bare number
        // lets a QSslSocket take the connection over before a byte has been read.
        void incomingConnection(qintptr descriptor) override { accepted.push_back(descriptor); }
    };
    std::string location()
    {
        std::lock_guard lock(mutex_);
        return location_;
    }
    Identity identity_;
    std::mutex mutex_;
    std::string location_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> served_{0};
    int port_ = 0;
    std::thread thread_;
};

TEST_F(HttpRedirectTest, SecureRequestsNeverGoOnOverPlainHttp)
{
    Identity identity = loopbackIdentity();
    ASSERT_FALSE(identity.certificate.isNull());
    ASSERT_FALSE(identity.key.isNull());
    // The client has to trust the certificate, or the exchange would fail in the handshake and
    // never get as far as the redirect. The default configuration applies to the whole process.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(identity.certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);

    TlsServer tls(identity);
    struct Case {
        std::string name;
        std::string location;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{
             {"to http on another origin", server.url("/landing"), true},
             {"to http on the same host and port", "http://127.0.0.1:" + std::to_string(tls.port()) + "/landing", true},
             {"to https on the same origin", "/landing", false},
         }) {
        SCOPED_TRACE(c.name);
        tls.setLocation(c.location);
        int servedBefore = tls.served();
        size_t plainBefore = server.requestCount();
        Outcome<HttpResponse> outcome = exchange({"GET", tls.url("/start"), {{"Authorization", "Bearer s3cret"}}});
        // Holds for the allowed case too: the plain server sees no request, with or without the
        // Authorization field.
        EXPECT_EQ(server.requestCount(), plainBefore);
        if (!c.refused) {
            ASSERT_TRUE(outcome.ok()) << describe(outcome.error);
            EXPECT_EQ(outcome.value->body, "secure");
            // Two requests, "/start" and "/landing". A refused case stops at one, the "/start"
            // that carried the redirect.
            EXPECT_EQ(tls.served() - servedBefore, 2);
            continue;
        }
        ASSERT_FALSE(outcome.ok());
        std::string message;
        EXPECT_EQ(kindOf(outcome, message), HttpError::Kind::RedirectRefused) << message;
        EXPECT_NE(message.find("from a secure address to an insecure one"), std::string::npos) << message;
        EXPECT_EQ(tls.served() - servedBefore, 1);
    }
}

TEST_F(HttpTest, RepliesPastTheirCapAreAbortedWithASentence)
{
    // 256 KiB of one letter packs into a few hundred bytes: the cap counts what comes out, not what
    // travels.
    QByteArray packed = qCompress(QByteArray(256 * 1024, 'z')).mid(4);  // a bare zlib stream
    server.route("GET", "/big", LoopbackHttpServer::text(200, std::string(10 * 1024, 'x')));
    server.route("GET", "/packed", HttpResponse{200, {{"Content-Encoding", "deflate"}}, packed.toStdString()});
    server.route("GET", "/exact", LoopbackHttpServer::text(200, std::string(4096, 'e')));
    server.route("GET", "/huge", LoopbackHttpServer::text(200, std::string(5 << 20, 'h')));
    struct Case {
        std::string path;
        std::optional<size_t> cap;
        std::string tooLargeAt;  // empty: the reply fits
    };
    // A body exactly at the cap passes and one byte more fails, as "/exact" shows with 4096 and
    // 4095. Whole KiB are named as such, other caps in bytes. "/huge" sets no cap and runs into
    // the default of 4 MiB with its 5 MiB.
    for (const Case& c : std::vector<Case>{{"/big", 4096, "4 KiB"},
                                           {"/packed", 64 * 1024, "64 KiB"},
                                           {"/packed", 300 * 1024, ""},
                                           {"/exact", 4096, ""},
                                           {"/exact", 4095, "4095 bytes"},
                                           {"/huge", std::nullopt, "4 MiB"}}) {
        SCOPED_TRACE(c.path);
        HttpRequest request{"GET", server.url(c.path)};
        if (c.cap)
            request.maxBodyBytes = *c.cap;
        Outcome<HttpResponse> outcome = exchange(request);
        if (c.tooLargeAt.empty()) {
            ASSERT_TRUE(outcome.ok()) << describe(outcome.error);
            // The packed reply must arrive unpacked: 262,144 bytes, under its cap of 307,200.
            EXPECT_EQ(outcome.value->body.size(), c.path == "/packed" ? 256u * 1024 : 4096u);
            continue;
        }
        ASSERT_FALSE(outcome.ok());
        std::string message;
        EXPECT_EQ(kindOf(outcome, message), HttpError::Kind::TooLarge);
        EXPECT_EQ(message, "The reply from 127.0.0.1:" + std::to_string(server.port()) + " is larger than " +
                               c.tooLargeAt + ", so it was not loaded.");
    }
}

TEST_F(HttpTest, CancelledRequestsReportCancelledOnceAndNothingAfter)
{
    constexpr auto serverDelay = 1500ms;
    server.route("GET", "/slow", LoopbackHttpServer::text(200, "late"), serverDelay);
    // The three ways to give up a request: an explicit cancel, destroying its handle, or
    // destroying the task that awaits it.
    enum class How { Cancel, DropTheHandle, DropTheTask };
    for (How how : {How::Cancel, How::DropTheHandle, How::DropTheTask}) {
        SCOPED_TRACE(int(how));
        size_t before = server.requestCount();
        std::vector<Outcome<HttpResponse>> outcomes;
        // Held in an optional and a unique_ptr so that either can be destroyed in the middle of
        // the test.
        std::optional<HttpRequestHandle> handle;
        std::unique_ptr<Task<HttpResponse>> task;
        if (how == How::DropTheTask) {
            task = std::make_unique<Task<HttpResponse>>(client.send({"GET", server.url("/slow")}));
            task->start();
        } else {
            handle.emplace(client.start({"GET", server.url("/slow")},
                                        [&](Outcome<HttpResponse> outcome) { outcomes.push_back(outcome); }));
        }
        // Waits until the server has the request, so the cancel hits one that is under way and not
        // one still unsent.
        ASSERT_TRUE(server.waitForRequests(before + 1));
        if (how == How::Cancel)
            handle->cancel();
        else if (how == How::DropTheHandle)
            handle.reset();
        else
            task.reset();
        EXPECT_TRUE(outcomes.empty()) << "the completion ran inside the cancel";

        // Aborted, not waited out: the request lets go of the loop well before the server would answer.
        EXPECT_TRUE(loop.runUntil([&] { return loop.pendingWork() == 0; }, 0s, serverDelay - 500ms));
        loop.runUntilIdle();
        // A destroyed task has nobody left to report to. The other two ways still get their one
        // Cancelled outcome, delivered through the loop.
        if (how != How::DropTheTask) {
            ASSERT_EQ(outcomes.size(), 1u);
            std::string message;
            EXPECT_EQ(kindOf(outcomes[0], message), HttpError::Kind::Cancelled);
            EXPECT_EQ(message, "The request to 127.0.0.1:" + std::to_string(server.port()) + " was cancelled.");
        }
        // The server's delay passes in real time, so the test really sleeps through it; after that
        // the loop's own clock is moved past the time-out. Neither the late reply nor the timer
        // may add an outcome.
        std::this_thread::sleep_for(serverDelay);
        loop.runUntilIdle();
        loop.advance(120s);  // past the time-out too
        // Cancelling a second time must change nothing. After DropTheHandle the optional is empty,
        // so there is nothing to call.
        if (handle)
            handle->cancel();
        loop.runUntilIdle();
        EXPECT_EQ(outcomes.size(), how == How::DropTheTask ? 0u : 1u);
    }
}

TEST_F(HttpTest, CancellingAFinishedRequestChangesNothing)
{
    server.route("GET", "/quick", LoopbackHttpServer::text(200, "done"));
    std::vector<Outcome<HttpResponse>> outcomes;
    HttpRequestHandle handle =
        client.start({"GET", server.url("/quick")}, [&](Outcome<HttpResponse> outcome) { outcomes.push_back(outcome); });
    ASSERT_TRUE(loop.runUntil([&] { return !outcomes.empty(); }, 1s));
    // The outcome has already been delivered, so a late cancel must neither add a second one nor
    // replace the first.
    handle.cancel();
    loop.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].ok()) << describe(outcomes[0].error);
    EXPECT_EQ(outcomes[0].value->body, "done");
}

TEST(FakeHttpClientLimitsTest, CapsAndCancelsAsTheRealClientDoes)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    FakeHttpClient fake([](const HttpRequest&) { return HttpResponse{200, {}, std::string(2048, 'x')}; });
    struct Case {
        size_t cap;
        bool cancel;
        std::optional<HttpError::Kind> error;
    };
    // The reply is 2048 bytes long: a cap of 2048 lets it through, 1024 doesn't. The third case
    // would fit as well, so its error can come from the cancel alone.
    for (const Case& c : std::vector<Case>{{2048, false, std::nullopt},
                                           {1024, false, HttpError::Kind::TooLarge},
                                           {2048, true, HttpError::Kind::Cancelled}}) {
        std::vector<Outcome<HttpResponse>> outcomes;
        HttpRequest request{"GET", "https://example.test/a"};
        request.maxBodyBytes = c.cap;
        HttpRequestHandle handle = fake.start(request, [&](Outcome<HttpResponse> o) { outcomes.push_back(o); });
        // The loop hasn't run since start, so the reply is still undelivered and the cancel comes
        // in time.
        if (c.cancel)
            handle.cancel();
        loop.runUntilIdle();
        handle.cancel();
        loop.runUntilIdle();
        ASSERT_EQ(outcomes.size(), 1u);
        if (!c.error) {
            EXPECT_TRUE(outcomes[0].ok());
            continue;
        }
        try {
            // The outcome holds an exception pointer, and rethrowing it is the way to reach the
            // kind. Anything other than an HttpError escapes the catch and fails the test.
            std::rethrow_exception(outcomes[0].error);
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), *c.error) << error.what();
        }
    }
    // The loop is a local variable, so it is unregistered before it goes out of scope.
    MainLoop::setMain(nullptr);
}

} // namespace
