#pragma once
#include "calendar/Meeting.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace ovra {

// A calendar request that failed with an HTTP status, or a refusal made before any request (status 0,
// the body then is the finished sentence). what() names the service, the status and its message.
class CalendarError : public std::runtime_error {
public:
    CalendarError(int status, std::string body, CalendarProvider provider);

    int status() const { return status_; }
    const std::string& body() const { return body_; }
    CalendarProvider provider() const { return provider_; }

    static std::string describe(int status, const std::string& body, CalendarProvider provider);

private:
    int status_;
    std::string body_;
    CalendarProvider provider_;
};

// One calendar whose meetings couldn't be read: its display name, ": " and the reason.
class CalendarFetchError : public std::runtime_error {
public:
    CalendarFetchError(std::string calendar, std::exception_ptr underlying);
    const std::string& calendar() const { return calendar_; }
    std::exception_ptr underlying() const { return underlying_; }

private:
    std::string calendar_;
    std::exception_ptr underlying_;
};

} // namespace ovra
