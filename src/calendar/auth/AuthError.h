#pragma once
#include <exception>
#include <stdexcept>
#include <string>

namespace ovra {

// The error of sign-ins, token requests and calendar access. what() is the sentence shown to the user.
class AuthError : public std::runtime_error {
public:
    enum class Kind { Server, MissingClient, NotSignedIn, TimedOut };

    static AuthError server(const std::string& text) { return AuthError(Kind::Server, text); }
    static AuthError missingClient();
    static AuthError notSignedIn();
    static AuthError timedOut();

    Kind kind() const { return kind_; }

private:
    AuthError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// A sign-in that the user closed, or that a newer sign-in replaced. Callers don't show it.
class AuthCancelled : public std::runtime_error {
public:
    AuthCancelled();
};

bool isCancellation(std::exception_ptr error);

} // namespace ovra
