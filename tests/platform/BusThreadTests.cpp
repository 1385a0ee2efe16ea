// A bus thread's receiver goes with the thread, also when the thread outlives the application
// object, as a shared instance ending at exit does.
#include "platform/BusThread.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace ovra;

namespace {

bool inChild() { return std::getenv("OVRA_BUS_THREAD_CHILD") != nullptr; }

// Started by the test below in a process of its own, where no application object exists yet.
TEST(BusThreadAtExit, Child)
{
    if (!inChild())
        GTEST_SKIP() << "runs only as the child of TheReceiverGoesAfterTheApplication";
    std::unique_ptr<BusThread> thread;
    {
        int argc = 1;
        char name[] = "bus-thread-child";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        std::string reason;
        thread = BusThread::open("bus-thread-test", std::nullopt, reason);
        ASSERT_TRUE(thread) << reason;
        auto* receiver = new QObject();
        QObject::connect(receiver, &QObject::destroyed, [] { [[maybe_unused]] auto n = ::write(1, "receiver gone\n", 14); });
        thread->start(receiver);
    }
    thread.reset();
    [[maybe_unused]] auto n = ::write(1, "thread gone\n", 12);
}

} // namespace

TEST(BusThread, TheReceiverGoesAfterTheApplication)
{
    if (inChild())
        GTEST_SKIP();
    ChildProcess child({.executable = ChildProcess::selfExecutable(),
                        .arguments = {"--gtest_filter=BusThreadAtExit.Child"},
                        .environment = {{"OVRA_BUS_THREAD_CHILD", "1"}},
                        .pipeOutput = true,
                        .timeLimit = std::chrono::seconds(30)});
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << output;
    ASSERT_NE(output.find("thread gone"), std::string::npos) << output;
    EXPECT_LT(output.find("receiver gone"), output.find("thread gone")) << "the receiver outlived its thread\n" << output;
}
