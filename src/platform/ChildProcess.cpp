/*
 * Starts a child with posix_spawn, talks to it over optional pipes and collects its exit status.
 * Output is read through readMore(), and the end of the child is noticed through reap(), which
 * remembers the status because the kernel gives it out once. No thread watches the time limit: it
 * is enforced only while a caller is inside a read or a timed wait, both of which call
 * enforceLimit(). The members have no lock, so calls from several threads need one outside.
 */
#include "platform/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace ovra {

namespace {
// Takes the reason from errno, so nothing that may change errno can come between the failed call
// and this one.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }
} // namespace

// The scheduler's run delay of each thread; threads wait side by side, so the longest stands for them all.
std::chrono::nanoseconds ChildProcess::waitedForCpu(int pid)
{
    long long longest = 0;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(folder.c_str());
    if (!tasks)
        return {};
    while (dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::string path = folder + "/" + task->d_name + "/schedstat";
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A thread may end between the listing and the opening; it is then left out.
        if (fd < 0)
            continue;
        char text[128];
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        text[n] = 0;
        unsigned long long running = 0, waiting = 0;
        // The first two fields are nanoseconds spent running and nanoseconds spent waiting for a
        // CPU. Threads that waited 3000 and 7000 give 7000, not the sum.
        if (std::sscanf(text, "%llu %llu", &running, &waiting) == 2)
            longest = std::max(longest, static_cast<long long>(waiting));
    }
    ::closedir(tasks);
    return std::chrono::nanoseconds(longest);
}

std::string ChildProcess::selfExecutable()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        fail("couldn't read /proc/self/exe");
    // readlink() writes no terminating null, so the length comes from its result.
    return std::string(buffer, size_t(n));
}

ChildProcess::ChildProcess(const Options& options)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        // Splits at the first '=', so "A=b=c" sets A to "b=c".
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto& [name, value] : options.environment) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> envStrings;
    for (auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    // These pointers lead into envStrings, which must stay unchanged until the spawn is done; the
    // same goes for argv and args.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args{options.executable};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the child, except for the copies dup2 makes on 0
    // and 1. A child that inherited the write end of its own input would never see that input end.
    if (options.pipeInput && ::pipe2(in, O_CLOEXEC) != 0)
        fail("couldn't make a pipe");
    if (options.pipeOutput && ::pipe2(out, O_CLOEXEC) != 0)
        fail("couldn't make a pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeInput)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else if (options.inputFromNull)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.pipeOutput)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else if (options.outputToNull)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they were added, so descriptor 1 already points to its final
    // place when 2 is made a copy of it.
    if (options.errorToOutput)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else if (options.errorToNull)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The parent ignores SIGPIPE (a dead child's pipe must not end it) and may block signals on the
    // spawning thread; neither may leak into the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.ownProcessGroup) {
        // Group 0 means a new group whose id is the child's own pid, which signalGroup() relies
        // on.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid;
    int rc = ::posix_spawn(&pid, options.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (options.pipeInput)
        ::close(in[0]);
    // Were this write end left open here, reading the output would never come to an end.
    if (options.pipeOutput)
        ::close(out[1]);
    if (rc != 0) {
        if (options.pipeInput)
            ::close(in[1]);
        if (options.pipeOutput)
            ::close(out[0]);
        // posix_spawn returns its error instead of setting errno, where fail() looks for it.
        errno = rc;
        fail("couldn't start the child process");
    }
    pid_ = pid;
    input_ = options.pipeInput ? in[1] : -1;
    output_ = options.pipeOutput ? out[0] : -1;
    started_ = std::chrono::steady_clock::now();
    if (options.timeLimit) {
        limit_ = *options.timeLimit;
        skipsWaitsForCpu_ = options.limitSkipsWaitsForCpu;
        deadline_ = started_ + limit_;
    }
}

ChildProcess::~ChildProcess()
{
    if (input_ >= 0)
        ::close(input_);
    if (output_ >= 0)
        ::close(output_);
    // SIGKILL can't be caught or ignored, so the child ends, and reaping it leaves no zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

// Loops because a pipe may take only part of the data, and blocks while the pipe is full. Without
// an input pipe, or after closeInput(), the data is dropped silently.
void ChildProcess::write(std::string_view data)
{
    while (!data.empty() && input_ >= 0) {
        ssize_t n = ::write(input_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("couldn't write to the child process");
        }
        data.remove_prefix(size_t(n));
    }
}

void ChildProcess::closeInput()
{
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

void ChildProcess::enforceLimit()
{
    auto now = std::chrono::steady_clock::now();
    // Once the child is reaped its pid may belong to another process, so it must not be signalled
    // any more.
    if (!deadline_ || status_ || now < *deadline_)
        return;
    if (skipsWaitsForCpu_) {
        // With a limit of 100 ms and 50 ms spent waiting for a CPU, the check at 100 ms moves the
        // deadline to 150 ms. At 400 ms the child is killed regardless; if it had waited 350 ms by
        // then, 450 is still ahead of now and the stop counts as busy.
        auto stretched = started_ + limit_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(waitedForCpu(pid_));
        auto outer = started_ + 4 * limit_;
        if (stretched > now) {
            if (now < outer) {
                deadline_ = std::min(stretched, outer);
                return;
            }
            timedOutBusy_ = true;
        }
    }
    timedOut_ = true;
    ::kill(pid_, SIGKILL);
    deadline_.reset();
}

bool ChildProcess::readMore(std::string& into, std::size_t cap)
{
    while (output_ >= 0) {
        pollfd p{output_, POLLIN, 0};
        int timeout = -1;
        if (deadline_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
            // Less than a millisecond left rounds down to 0, so poll() returns at once and the
            // loop comes round until the deadline has really passed.
            timeout = int(std::max<long long>(0, left.count()));
        }
        int r = ::poll(&p, 1, timeout);
        if (r == 0) {
            enforceLimit();
            // Killed at its limit: what its own children still hold open is not waited for.
            if (timedOut_)
                break;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        char chunk[8192];
        ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Output beyond the cap is still read, or the child would block on a full pipe. With a cap
        // of 10 and 8 bytes held, a chunk of 5 adds 2.
        if (into.size() < cap)
            into.append(chunk, std::min(size_t(n), cap - into.size()));
        return true;
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    return false;
}

// What follows the newline stays in buffered_ for the next read. "a\nb" gives "a", then "b" at the
// end of output, then nullopt; an empty line gives an empty string.
std::optional<std::string> ChildProcess::readLine()
{
    for (;;) {
        if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        if (!readMore(buffered_, std::string::npos)) {
            if (buffered_.empty())
                return std::nullopt;
            return std::exchange(buffered_, {});
        }
    }
}

std::string ChildProcess::readAllOutput() { return readAllOutput(std::string::npos); }

std::string ChildProcess::readAllOutput(std::size_t cap)
{
    std::string all = std::exchange(buffered_, {});
    while (readMore(all, cap)) {
    }
    // Text left over from readLine() may already exceed the cap, which readMore() doesn't shorten.
    if (all.size() > cap)
        all.resize(cap);
    return all;
}

std::optional<int> ChildProcess::reap(bool block)
{
    if (status_)
        return status_;
    int raw = 0;
    for (;;) {
        pid_t r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return std::nullopt;
        // With no status to be had, the child counts as ended with 127, so waiting loops finish.
        if (r < 0)
            status_ = 127;
        else if (WIFEXITED(raw))
            status_ = WEXITSTATUS(raw);
        else if (WIFSIGNALED(raw)) {
            // SIGKILL gives 137; signalled_ tells this from a child that itself exited with 137.
            status_ = 128 + WTERMSIG(raw);
            signalled_ = true;
        }
        else
            status_ = 1;
        return status_;
    }
}

// Polls every 2 ms, looking for the end before the time, so a duration of zero still makes one
// check.
std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds duration)
{
    auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (auto s = reap(false))
            return s;
        enforceLimit();
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int ChildProcess::wait()
{
    // Without a deadline a blocking wait is enough, and it always yields a status. With one, the
    // wait goes in slices so that the limit is enforced meanwhile.
    if (!deadline_)
        return *reap(true);
    for (;;)
        if (auto s = waitFor(std::chrono::milliseconds(50)))
            return *s;
}

// Reaps the child if it has ended, so its status is kept for later calls.
bool ChildProcess::running() { return !reap(false); }

void ChildProcess::kill(int signal)
{
    // Not after reaping, when the pid may have been given to another process.
    if (!status_)
        ::kill(pid_, signal);
}

void ChildProcess::signalGroup(int signal)
{
    // Also after the leader was reaped: the kernel hands out no id that is still a group's.
    if (pid_ > 0)
        ::kill(-pid_, signal);
}

} // namespace ovra
