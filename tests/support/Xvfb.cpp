/*
 * Starts an Xvfb child process and builds the display name from the number it prints, so reading
 * that line also waits for the server.
 */
#include "support/Xvfb.h"

#include "platform/ChildProcess.h"

#include <optional>

namespace ovra::testing {

Xvfb::Xvfb() : Xvfb(Options{}) {}

Xvfb::Xvfb(const Options& options)
{
    ChildProcess::Options server;
    server.executable = "/usr/bin/Xvfb";
    server.arguments = {"-displayfd", "1", "-screen", "0", options.screen, "-nolisten", "tcp"};
    server.pipeOutput = true;
    server.errorToNull = options.quiet;
    server.timeLimit = options.timeLimit;
    std::optional<std::string> number;
    // A server that exits without a number is replaced by the next try; after three, display_
    // stays empty.
    for (int attempt = 0; attempt < 3 && (!number || number->empty()); ++attempt) {
        server_ = std::make_unique<ChildProcess>(server);
        number = server_->readLine();
    }
    if (number && !number->empty())
        display_ = ":" + *number;
}

Xvfb::~Xvfb() = default;

} // namespace ovra::testing
