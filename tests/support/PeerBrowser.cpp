/*
 * Plays the browser's part in a sign-in over plain sockets and gives tests a throwaway session bus
 * with an unlocked keyring. browse works on its own thread and calls rawGet first on the
 * authorization URL and then on the address its 302 reply names. A rejected URL or failed
 * connection comes back as a default RawReply, so callers look for status 0 instead of catching an
 * exception. Keyring changes the environment of the whole process and restores it when destroyed,
 * so it must outlive whatever uses the bus.
 */
#include "support/PeerBrowser.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra::testing {

namespace {

std::string encoded(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so bytes of 128 and up are valid for isalnum and each half gives an index from 0
    // to 15: '@' is 0x40 and becomes %40.
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-._~", c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

// A blocking GET of an http://127.0.0.1 URL, without following redirects.
RawReply rawGet(const std::string& url)
{
    RawReply reply;
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0)
        return reply;
    size_t slash = url.find_first_of("/?", prefix.size());
    std::string host = url.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    int port = std::atoi(url.c_str() + prefix.size());
    std::string target = slash == std::string::npos ? "/" : url.substr(slash);
    if (target[0] == '?')
        target = "/" + target;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return reply;
    }
    // Asking the server to close makes recv return 0 at the end of the reply, so the loop needs no
    // Content-Length.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        text.append(buf, size_t(n));
    ::close(fd);
    // In "HTTP/1.1 302 Found" the status starts at offset 9.
    if (text.size() > 12)
        reply.status = std::atoi(text.c_str() + 9);
    // Without a blank line the whole text counts as the head, and the min below leaves the body
    // empty.
    std::string head = text.substr(0, text.find("\r\n\r\n"));
    // The search for the line's end starts at + 2, past the line break that opens the match
    // itself.
    for (const char* name : {"\r\nLocation: ", "\r\nlocation: "})
        if (auto at = head.find(name); at != std::string::npos)
            reply.location = head.substr(at + strlen(name), head.find("\r\n", at + 2) - at - strlen(name));
    reply.body = text.substr(std::min(text.size(), head.size() + 4));
    return reply;
}

// The person in the browser: opens the authorization URL as the given user and follows the redirect.
std::future<RawReply> browse(std::string url, std::string user)
{
    // The strings are copied because the thread outlives this call. The URL must already have a
    // query, as the user is added with an ampersand.
    return std::async(std::launch::async, [url, user] {
        RawReply provider = rawGet(url + "&test_user=" + encoded(user));
        if (provider.status != 302)
            return provider;
        return rawGet(provider.location);
    });
}

Keyring::Keyring()
{
    // A variable that was unset is kept as nullopt, so the destructor can unset it again instead
    // of leaving it empty.
    for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* value = ::getenv(name))
            saved_.emplace_back(name, value);
        else
            saved_.emplace_back(name, std::nullopt);
    // mkdtemp writes the final name into this array, so it can't be a string literal.
    char pattern[] = "/tmp/ovra-keyring-XXXXXX";
    runtime_ = ::mkdtemp(pattern);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // The daemon prints its address on standard output, so reading that line also waits for the
    // bus.
    bus_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        "/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}, {}, false, true, false, {}});
    auto address = bus_->readLine();
    if (!address)
        throw std::runtime_error("no session bus");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    ChildProcess keyring(ChildProcess::Options{
        "/bin/sh",
        {"-c", "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1;"
               " gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1"},
        // Its own keyring files: parallel runs must never share (or race to create) one.
        {{"XDG_DATA_HOME", runtime_ + "/data"}},
        false,
        false,
        false,
        std::chrono::milliseconds(20000)});
    keyring.wait();
}

Keyring::~Keyring()
{
    // The bus stops before its runtime folder is removed, and the error code overload keeps a
    // failed removal from throwing out of the destructor.
    bus_.reset();
    std::error_code ignored;  // the keyring daemon may still be clearing its folder
    std::filesystem::remove_all(runtime_, ignored);
    // The suites after this one get the bus and folder they had, not the ones just removed.
    for (const auto& [name, value] : saved_)
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
}

} // namespace ovra::testing
