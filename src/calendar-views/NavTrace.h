#pragma once

#include <string_view>

namespace ovra {

// The program's navigation trace: one line in the "navtrace" log category per call, the media time
// ("%.3f") and the message. Any thread; it cannot fail.
namespace NavTrace {
void log(std::string_view message);
}

} // namespace ovra
