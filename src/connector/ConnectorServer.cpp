/*
 * Answers JSON-RPC requests that arrive one per line on standard input, writing each reply as a
 * line to the descriptor given to run. The reader cuts the input into queued lines and hands them
 * one at a time to respond, which parses the text and checks it; handle then picks the method and
 * passes tool calls to the dispatcher. Everything but the signal handler runs on the main loop.
 * End of input and a termination signal both just quit that loop, so run goes on to flush the
 * board either way.
 */
#include "connector/OvraConnector.h"

#include "connector/BoardTools.h"

#include "platform/MainLoop.h"
#include "widgets/WidgetData.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <utility>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra {

namespace {

const std::string parseError = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";
const std::string invalidRequest = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})";
const std::string lineTooLong =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a request line holds at most 16 MiB"}})";

json::Value errorReply(const json::Value& id, int code, const std::string& message)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// Echoes the client's protocol version when it is a known one, otherwise offers the default:
// "2024-11-05" comes back as it is, while "2020-01-01", a number or no version at all gets
// "2025-06-18".
json::Value initializeResult(const json::Value& params)
{
    std::string version = OvraConnector::defaultProtocolVersion;
    if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string()) {
        for (const std::string& known : OvraConnector::protocolVersions())
            if (*it == known)
                version = known;
    }
    return {
        {"protocolVersion", version},
        {"capabilities", {{"tools", {{"listChanged", false}}}}},
        {"serverInfo", {{"name", "ovra"}, {"title", "Ovra"}, {"version", "1.0"}}},
        {"instructions", OvraConnector::instructions()},
    };
}

// Returns a view into the caller's text, so the line must outlive the result. For "\t {} " first
// is 2 and last is 3, which gives substr(2, 2), "{}".
std::string_view trimmed(std::string_view line)
{
    auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

// Writes everything, through partial writes and interruptions; false when the reader is gone.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// At file scope because a signal handler takes no context of its own: onSignal writes to end 1 and
// the main loop watches end 0.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler can interrupt code between a failed call and its look at errno, so the value is
    // put back after the write.
    int saved = errno;
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
    errno = saved;
}

// Standard input read on the main loop, one line handled per turn of the loop so that timers (the
// board's saves, the bus) run between requests. Reading pauses while a line waits, and a line over
// the cap is answered as soon as it passes it and dropped up to its line feed, never held whole.
class LineReader {
public:
    explicit LineReader(int replyFd) : replyFd_(replyFd) { arm(); }

private:
    struct Line {
        std::string text;
        bool tooLong = false;
    };

    void arm() { watch_ = MainLoop::main().watchReadable(0, [this] { readable(); }); }

    void readable()
    {
        char chunk[65536];
        ssize_t n = ::read(0, chunk, sizeof chunk);
        // Nothing was read, but the watch is still on, so the loop calls again. End of input and
        // other read errors both set ended_ below.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0)
            ended_ = true;
        else
            take(std::string_view(chunk, size_t(n)));
        if (ended_ || !lines_.empty()) {
            // Stopping the watch before posting keeps a single chain of next() calls going and the
            // queue short. A chunk that completes no line leaves the watch on.
            watch_.stop();
            MainLoop::main().post([this] { next(); });
        }
    }

    void take(std::string_view bytes)
    {
        // With "{" in partial_ and "}\n[1" arriving, the first pass queues "{}" and the second,
        // finding no line feed, keeps "[1" as the new partial_.
        for (;;) {
            size_t feed = bytes.find('\n');
            std::string_view piece = bytes.substr(0, feed);
            if (!dropping_) {
                // The line feed isn't counted, so a line of exactly maxRequestLine bytes still
                // passes.
                if (partial_.size() + piece.size() > OvraConnector::maxRequestLine) {
                    // Swapping with an empty string gives the buffer's memory back, which clear()
                    // needn't do.
                    std::string().swap(partial_);
                    lines_.push_back({{}, true});
                    dropping_ = true;
                } else {
                    partial_.append(piece);
                }
            }
            if (feed == std::string_view::npos)
                return;
            if (!dropping_)
                lines_.push_back({std::exchange(partial_, {}), false});
            // The line feed ends the dropped line as well, so the bytes after it start a new
            // request.
            dropping_ = false;
            bytes.remove_prefix(feed + 1);
        }
    }

    void next()
    {
        if (lines_.empty()) {
            if (!ended_) {
                arm();
                return;
            }
            if (partial_.empty()) {
                MainLoop::main().quit(0);
                return;
            }
            // Leaves partial_ empty, so the turn after this line is answered finds nothing left
            // and quits.
            lines_.push_back({std::exchange(partial_, {}), false});  // the last line needs no line feed
        }
        Line line = std::move(lines_.front());
        lines_.pop_front();
        if (line.tooLong)
            writeAll(replyFd_, lineTooLong + "\n");
        else if (auto reply = OvraConnector::respond(line.text, OvraConnector::call))
            writeAll(replyFd_, *reply);
        // Posted even when the queue is now empty: that next turn is what turns reading back on or
        // quits. The callback holds this, so the reader must live until the loop has stopped.
        MainLoop::main().post([this] { next(); });
    }

    int replyFd_;
    FdWatch watch_;
    std::deque<Line> lines_;
    std::string partial_;   // the line being read, up to the cap
    bool dropping_ = false; // the rest of a line over the cap, up to its line feed, is dropped
    bool ended_ = false;
};

} // namespace

namespace OvraConnector {

const char* const defaultProtocolVersion = "2025-06-18";

const std::vector<std::string>& protocolVersions()
{
    static const std::vector<std::string> versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

// A message without an id is a notification: it gets no reply and isn't dispatched, even if it
// names a tool. An id of null counts as present. Params or arguments that aren't objects are
// replaced by an empty object.
std::optional<json::Value> handle(const json::Value& message, const Dispatcher& dispatch)
{
    if (!message.is_object())
        return std::nullopt;
    auto id = message.find("id");
    if (id == message.end())
        return std::nullopt;
    std::string method;
    if (auto m = message.find("method"); m != message.end() && m->is_string())
        method = m->get<std::string>();
    json::Value params = json::Value::object();
    if (auto p = message.find("params"); p != message.end() && p->is_object())
        params = *p;

    json::Value result;
    if (method == "initialize") {
        result = initializeResult(params);
    } else if (method == "ping") {
        result = json::Value::object();
    } else if (method == "tools/list") {
        result = {{"tools", tools()}};
    } else if (method == "tools/call") {
        std::string name;
        if (auto n = params.find("name"); n != params.end() && n->is_string())
            name = n->get<std::string>();
        json::Value arguments = json::Value::object();
        if (auto a = params.find("arguments"); a != params.end() && a->is_object())
            arguments = *a;
        result = dispatch(name, arguments);
    } else {
        return errorReply(*id, -32601, "Method not found: " + method);
    }
    return json::Value{{"jsonrpc", "2.0"}, {"id", *id}, {"result", std::move(result)}};
}

std::optional<json::Value> handle(const json::Value& message) { return handle(message, call); }

// Blank lines and notifications give nothing to send. A JSON array is refused as an invalid
// request, so batches aren't taken apart.
std::optional<std::string> respond(std::string_view line, const Dispatcher& dispatch)
{
    std::string_view content = trimmed(line);
    if (content.empty())
        return std::nullopt;
    json::Value message;
    if (!json::parse(content, message))
        return parseError + "\n";
    if (!message.is_object())
        return invalidRequest + "\n";
    auto reply = handle(message, dispatch);
    if (!reply)
        return std::nullopt;
    try {
        return json::write(*reply) + "\n";
    } catch (const std::exception&) {
    }
    // A reply that can't be written still gets an answer, so the client doesn't wait it out.
    json::Value id = reply->contains("id") ? (*reply)["id"] : json::Value();
    // The client's id is kept so it can match the error to its request; if the id itself is what
    // can't be written, the last try sends null.
    try {
        return json::write(errorReply(id, -32603, "Internal error")) + "\n";
    } catch (const std::exception&) {
        return json::write(errorReply(nullptr, -32603, "Internal error")) + "\n";
    }
}

void run(int replyFd)
{
    // Previews of widgets show believable data in a process that has none of its own.
    WidgetData::shared().useSamples();
    measuresLive = true;
    std::signal(SIGPIPE, SIG_IGN);  // a client that went away must not stop the board's last save
    FdWatch signalWatch;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        // Zeroed flags leave SA_RESTART off, so a signal can end a blocked read or write with
        // EINTR, which readable and writeAll both handle.
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
        // Quitting from the loop rather than the handler lets the request in hand finish first.
        signalWatch = MainLoop::main().watchReadable(signalPipe[0], [] {
            char c;
            [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
            MainLoop::main().quit(0);
        });
    }
    {
        LineReader reader(replyFd);
        MainLoop::main().run();
    }
    flushBoard();
}

} // namespace OvraConnector

} // namespace ovra
