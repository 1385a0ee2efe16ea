#pragma once
// The browser's side of the OAuth sign-ins against the peer: a plain HTTP GET on 127.0.0.1 that
// doesn't follow redirects, the person who opens the authorization URL and follows the provider's
// redirect, and one private session bus with an unlocked GNOME Keyring.
#include "platform/ChildProcess.h"

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra::testing {

struct RawReply {
    int status = 0;
    std::string location;
    std::string body;
};

// A blocking GET of an http://127.0.0.1 URL, without following redirects.
RawReply rawGet(const std::string& url);

// The person in the browser: opens the authorization URL as the given user and follows the redirect.
std::future<RawReply> browse(std::string url, std::string user);

// One private session bus with an unlocked keyring, for as long as it lives; the bus and runtime
// folder the process had come back afterwards.
class Keyring {
public:
    Keyring();
    ~Keyring();
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    std::string runtime_;
    std::unique_ptr<ChildProcess> bus_;
};

} // namespace ovra::testing
