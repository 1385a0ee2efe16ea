#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// A child process started with an argument vector (never a shell), optionally with pipes to its
// standard input and output, and a watchdog that kills it after a time limit. The child starts with
// every signal unblocked and SIGPIPE at its default, whatever this process ignores or blocks.
class ChildProcess {
public:
    struct Options {
        std::string executable;
        std::vector<std::string> arguments;  // without argv[0]; the executable's path is used for it
        // Changes to this process's environment: a value sets the variable, nullopt removes it.
        std::map<std::string, std::optional<std::string>> environment;
        bool pipeInput = false;
        bool pipeOutput = false;
        bool errorToOutput = false;  // standard error goes where standard output goes
        std::optional<std::chrono::milliseconds> timeLimit;
        // The time limit leaves out the time the child was ready to run but waited for a CPU (a busy
        // machine), up to four times the limit in all.
        bool limitSkipsWaitsForCpu = false;
        bool errorToNull = false;  // standard error goes to the null device (unless errorToOutput)
        bool inputFromNull = false;  // standard input reads the null device (unless pipeInput)
        bool outputToNull = false;   // standard output goes to the null device (unless pipeOutput)
        // The child leads a process group of its own, so signalGroup() reaches what it starts too.
        bool ownProcessGroup = false;
    };

    // Throws std::system_error when the child can't be started.
    explicit ChildProcess(const Options& options);
    ~ChildProcess();  // kills and reaps a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    int inputFd() const { return input_; }
    int outputFd() const { return output_; }

    void write(std::string_view data);
    void closeInput();
    // Reads standard output until the child closes it (or the time limit kills it), byte for byte.
    std::string readAllOutput();
    // The same, keeping at most `cap` bytes (the rest is read and dropped).
    std::string readAllOutput(std::size_t cap);
    // Reads one line (without the newline); nullopt at the end of output.
    std::optional<std::string> readLine();

    // Waits for the end; the exit status, or 128 + signal number when killed by a signal.
    int wait();
    // Waits at most the duration; nullopt when still running.
    std::optional<int> waitFor(std::chrono::milliseconds duration);
    bool running();
    void kill(int signal = 9);
    // The signal to the child's whole process group (an ownProcessGroup child), also to what it
    // left running after it ended.
    void signalGroup(int signal);
    bool timedOut() const { return timedOut_; }
    // Stopped at four times the limit while the time it waited for a CPU still held it within the
    // limit: the machine, not the child, was too slow to tell.
    bool timedOutBusy() const { return timedOutBusy_; }
    // After the end: whether a signal ended the child (rather than an exit, whatever its status).
    bool signalled() const { return signalled_; }

    // This executable's path, from /proc/self/exe.
    static std::string selfExecutable();
    // How long a process was kept from running so far: the longest time any of its threads waited
    // for a CPU while ready to run. Zero where the kernel doesn't tell.
    static std::chrono::nanoseconds waitedForCpu(int pid);

private:
    void enforceLimit();
    // Waits up to the time limit for more output and appends it (up to `cap` bytes in all) to
    // `into`; false once the output has ended or the child was stopped at its limit.
    bool readMore(std::string& into, std::size_t cap);
    std::optional<int> reap(bool block);

    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> status_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds limit_{0};
    bool skipsWaitsForCpu_ = false;
    bool timedOut_ = false;
    bool timedOutBusy_ = false;
    bool signalled_ = false;
    std::string buffered_;
};

} // namespace ovra
