/*
 * Runs one tool as a child process and collects its standard output and error as one text.
 */
#include "support/Tools.h"

#include "platform/ChildProcess.h"

namespace ovra::testing {

int runTool(const std::string& executable, const std::vector<std::string>& arguments, std::string* output,
            std::chrono::seconds timeLimit)
{
    ChildProcess::Options o;
    o.executable = executable;
    o.arguments = arguments;
    o.pipeOutput = true;
    o.errorToOutput = true;
    o.timeLimit = timeLimit;
    ChildProcess child(o);
    // Reading to the end before waiting keeps a tool with much output from blocking on a full
    // pipe.
    std::string text = child.readAllOutput();
    if (output)
        *output = std::move(text);
    return child.wait();
}

} // namespace ovra::testing
