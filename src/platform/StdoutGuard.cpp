/*
 * Swaps descriptor 1 inside a static's initializer, so even concurrent first calls do it just
 * once.
 */
#include "platform/StdoutGuard.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ovra::StdoutGuard {

int protect()
{
    static const int replies = [] {
        // Buffered text must leave before descriptor 1 changes, or it would come out on standard
        // error.
        std::fflush(stdout);
        int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        return fd;
    }();
    return replies;
}

} // namespace ovra::StdoutGuard
