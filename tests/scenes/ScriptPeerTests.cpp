// Node 20 as an independent client of the script child's protocol, and as a second engine that must
// issue the same commands for the same scripts.
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

std::string runPeer(const std::string& mode)
{
    ChildProcess::Options options;
    options.executable = "/usr/bin/env";
    options.arguments = {"node", std::string(OVRA_SOURCE_DIR) + "/tests/peers/script-peer.mjs",
                         ChildProcess::selfExecutable(), mode};
    options.pipeOutput = true;
    options.errorToOutput = true;
    options.timeLimit = 60s;
    ChildProcess peer(options);
    std::string output = peer.readAllOutput();
    peer.wait();
    return output;
}

} // namespace

TEST(ScriptPeer, ANodeClientGetsTheProtocolsAnswers) { EXPECT_EQ(runPeer("client"), "ok\n"); }

TEST(ScriptPeer, NodesEngineIssuesTheSameCommands) { EXPECT_EQ(runPeer("differential"), "ok\n"); }
