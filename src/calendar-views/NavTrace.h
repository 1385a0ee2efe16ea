#pragma once

#include <string>

namespace ovra {

// The navigation trace: one line per step of the menu's page navigation and the day strip, under
// the log category "navtrace", stamped with the media clock.
namespace NavTrace {

void log(const std::string& message);
// The line as written: the media clock in seconds with three decimals, a space, the message.
std::string line(double mediaSeconds, const std::string& message);

} // namespace NavTrace
} // namespace ovra
