/*
 * Measures one theme by running a child process that plays it and writes a JSON report, then turns
 * that report into sentences. A run passes through a fixed chain: check the id, take the
 * in-process and then the per-user lock, create the report file, start the child, wait, end its
 * process group, read and decode. Every stage that fails ends the call early, and destructors undo
 * what was done so far. Because the locks are taken before the file is made, the file is removed
 * before they are released.
 */
#include "perf/LiveMeasure.h"

#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Printf.h"
#include "platform/RandomUUID.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ovra::LiveMeasure {

namespace {

// Tried before the file lock, so a second thread is turned away without touching the disk.
std::mutex inProcess;

// A descriptor closed on every path.
class Fd {
public:
    // Takes ownership of the descriptor. A negative one from a failed open is accepted and never
    // closed.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The report file, made before the child starts so nobody else can put one (or a link) there,
// and removed on every path.
class ReportFile {
public:
    ReportFile() : path_(folders::ensure(folders::temporary()) + "/ovra-measure-" + randomUUID(true) + ".json")
    {
        // O_EXCL makes the open fail if the name exists at all, even as a link. The descriptor
        // closes at once; only the empty file is needed, which the child finds by its path.
        Fd fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        made_ = fd.get() >= 0;
    }
    ~ReportFile()
    {
        // Only a file this object created is removed, not one that was already there and made the
        // open fail.
        if (made_)
            ::unlink(path_.c_str());
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    bool made() const { return made_; }
    const std::string& path() const { return path_; }

    // The contents when the file is still a regular file of at most maxReportBytes.
    std::optional<std::string> read() const
    {
        Fd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        // Asks about the open descriptor and not the path, so the file checked is the very one
        // read below.
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        std::string text;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            // A signal interrupted the read before any data came; that is no failure, so it is
            // tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                return text;
            // Counts bytes as they arrive instead of relying on the size fstat gave, so a file
            // that grows meanwhile is bounded too. Exactly 1,048,576 bytes still pass; one more
            // gives nothing.
            if (text.size() + std::size_t(n) > maxReportBytes)
                return std::nullopt;
            text.append(buffer, std::size_t(n));
        }
    }

private:
    std::string path_;
    bool made_ = false;
};

// One measurement per user at a time: the app and the connector would skew each other's figures.
class UserLock {
public:
    UserLock()
    {
        std::string path = folders::ensure(folders::temporary()) + "/live-measure.lock";
        // O_CLOEXEC matters for the lock: flock belongs to the open file, so a child that
        // inherited the descriptor would keep it locked after this process closed its own. The
        // file itself is left in place, since unlinking it would let another process lock a new
        // file of the same name while this lock is held.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Doesn't wait for the holder. A lock file that can't be opened counts as not held as
        // well, so run answers "skipped" then too.
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~UserLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }
    UserLock(const UserLock&) = delete;
    UserLock& operator=(const UserLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Whether the child still runs at `until`. The thread sleeps until the child ends or the time is up
// (on the child's pidfd), or, where the kernel has none, looks every pollInterval.
bool runningAfter(ChildProcess& child, std::chrono::steady_clock::time_point until)
{
    // Called by number, and gives -1 where the kernel lacks it; the loop then falls back to
    // sleeping.
    int pidfd = int(::syscall(SYS_pidfd_open, child.pid(), 0));
    Fd closing(pidfd);
    // running() alone decides the outcome; the waits below only pass time, so a poll that returns
    // early just leads to another look. As it is asked before the clock, a child that has ended
    // counts as ended even past the deadline.
    while (child.running()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        // Rounded up, because a remainder such as 0.4 ms would otherwise become a wait of 0 ms and
        // the loop would spin until the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        if (pidfd >= 0) {
            // The descriptor becomes readable when the child ends. The cap of a minute keeps the
            // count within an int; longer waits simply go round again.
            pollfd ended{.fd = pidfd, .events = POLLIN, .revents = 0};
            ::poll(&ended, 1, int(std::min<long long>(left.count(), 60000)));
        } else {
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(pollInterval, left));
        }
    }
    return false;
}

std::optional<double> optionalDouble(const json::Value& v, std::string_view key)
{
    // A missing key and an explicit null mean the same: no value. Anything else is converted just
    // as a required number is.
    const json::Value* found = json::find(v, key);
    if (!found || found->is_null())
        return std::nullopt;
    return json::number(*found, key);
}

std::optional<std::string> optionalString(const json::Value& v, std::string_view key)
{
    const json::Value* found = json::find(v, key);
    if (!found || found->is_null())
        return std::nullopt;
    return json::text(*found, key);
}

std::string label(const std::string& scene)
{
    // The prefix is tested first, so a scene whose name also contains "last" still gets the
    // overlay's label. Unknown scenes keep their own name.
    if (scene.starts_with("overlay"))
        return "Overlay with the pointer moving and clicking";
    if (scene.find("last") != std::string::npos)
        return "Last seconds before the start";
    return scene;
}

} // namespace

bool isPlainThemeID(std::string_view id)
{
    if (id.empty() || id.size() > 64 || !std::isalnum(static_cast<unsigned char>(id[0])))
        return false;
    // The cast is needed because isalnum is undefined for negative char values. The test against
    // 0x80 keeps the result to ASCII, as isalnum may accept more letters in some locales.
    // "my-theme_2" passes; "-x" fails on its first character.
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') || static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Required keys go through json::require; optional ones may be missing or null and stay unset. One
// bad result rejects the whole report, so a caller never gets a partly filled one.
Report Report::decode(std::string_view text)
{
    json::Value v;
    if (!json::parse(text, v) || !v.is_object())
        throw json::DecodeError("The report is not a JSON object.");
    Report r;
    r.machine = json::text(json::require(v, "machine"), "machine");
    r.refreshHz = json::number(json::require(v, "refreshHz"), "refreshHz");
    if (const json::Value* low = json::find(v, "lowPowerMode"); low && !low->is_null())
        r.lowPowerMode = json::flag(*low, "lowPowerMode");
    for (const json::Value& item : json::array(json::require(v, "results"), "results")) {
        if (!item.is_object())
            throw json::DecodeError("results", "holds something that isn't an object");
        Result result;
        result.scene = json::text(json::require(item, "scene"), "scene");
        result.minFPS = json::number(json::require(item, "minFPS"), "minFPS");
        result.avgFPS = json::number(json::require(item, "avgFPS"), "avgFPS");
        result.worstGapMs = json::number(json::require(item, "worstGapMs"), "worstGapMs");
        result.framesOver75 = int(json::integer(json::require(item, "framesOver75"), "framesOver75"));
        result.minContentFPS = optionalDouble(item, "minContentFPS");
        result.slowestLayer = optionalString(item, "slowestLayer");
        result.mainP99Ms = json::number(json::require(item, "mainP99Ms"), "mainP99Ms");
        result.gpuP99Ms = optionalDouble(item, "gpuP99Ms");
        result.minEffectScale = optionalDouble(item, "minEffectScale");
        result.lastEffectScale = optionalDouble(item, "lastEffectScale");
        for (const json::Value& failure : json::array(json::require(item, "failures"), "failures"))
            result.failures.push_back(json::text(failure, "failures"));
        r.results.push_back(std::move(result));
    }
    return r;
}

std::string text(const Report& report)
{
    std::vector<std::string> lines;
    lines.push_back(formatted("Measured live on this computer (%s, %.0f Hz screen), playing the overlay for real:",
                              report.machine.c_str(), report.refreshHz));
    for (const Report::Result& r : report.results) {
        std::string line = formatted("- %s: lowest %.0f fps (average %.0f), worst frame gap %.1f ms, %d frames slower than "
                                     "75 fps, main thread p99 %.1f ms",
                                     label(r.scene).c_str(), r.minFPS, r.avgFPS, r.worstGapMs, r.framesOver75, r.mainP99Ms);
        if (r.gpuP99Ms)
            line += formatted(", GPU p99 %.2f ms", *r.gpuP99Ms);
        // Both scales share one phrase, so it appears only when both are there; the same goes for
        // the slowest layer and its rate below.
        if (r.minEffectScale && r.lastEffectScale)
            line += formatted(", effect render scale lowest %.2f, ended at %.2f of high-density pixels", *r.minEffectScale,
                              *r.lastEffectScale);
        if (r.minContentFPS && r.slowestLayer)
            line += formatted("; slowest animated layer %s at %.0f fps", r.slowestLayer->c_str(), *r.minContentFPS);
        // The verdict rests on the report's own list of failures, not on the figures printed
        // before it. Two failures "a" and "b" end the line with ". FAILS: a; b."
        if (!r.failures.empty()) {
            line += ". FAILS: ";
            for (std::size_t i = 0; i < r.failures.size(); ++i)
                line += (i ? "; " : "") + r.failures[i];
            line += ".";
        } else {
            line += ". Holds 75 fps.";
        }
        lines.push_back(std::move(line));
    }
    // An unset flag counts as off, so a report that doesn't mention the profile gets no warning.
    if (report.lowPowerMode.value_or(false))
        lines.push_back("The power-saver profile is on, which holds animations to 60 fps; these numbers run low.");
    lines.push_back("An entry-level laptop has less headroom than most computers: if the lowest fps is under about 100 "
                    "here, treat it as tight.");
    std::string out;
    // Breaks go between lines only, so the text ends without one.
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

// Takes as long as the child does, up to the deadline plus the grace period: 25 s and 2 s by
// default.
std::optional<std::string> run(const std::string& themeID, const Setup& setup)
{
    if (!isPlainThemeID(themeID))
        return std::nullopt;
    std::unique_lock mine(inProcess, std::try_to_lock);
    if (!mine.owns_lock())
        return skipped;
    UserLock user;
    if (!user.held())
        return skipped;

    std::string executable = setup.executable;
    if (executable.empty()) {
        try {
            executable = ChildProcess::selfExecutable();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    ReportFile report;
    if (!report.made())
        return std::nullopt;

    ChildProcess::Options options;
    options.executable = executable;
    options.arguments = {"--perf", "--theme", themeID, "--out", report.path()};
    // Never the connector's protocol input, nor its replies.
    options.inputFromNull = true;
    options.outputToNull = true;
    options.errorToNull = true;
    // Gives the child a process group of its own, so that the group signals below reach it and
    // what it started but not this process.
    options.ownProcessGroup = true;
    std::optional<ChildProcess> child;
    try {
        child.emplace(options);
    } catch (const std::exception& e) {
        Log("perf").warning("Couldn't start the live measurement: {}", e.what());
        return std::nullopt;
    }

    auto started = std::chrono::steady_clock::now();
    if (runningAfter(*child, started + setup.deadline)) {
        child->signalGroup(SIGTERM);
        // The answer is ignored: the child gets the grace period to end by itself, and SIGKILL
        // goes to the group either way.
        runningAfter(*child, std::chrono::steady_clock::now() + setup.termGrace);
        child->signalGroup(SIGKILL);
        // Waiting here means the child is gone before the report file is removed, so it can't
        // still be writing to it.
        child->wait();
        return timedOut;
    }
    // Whatever the child started goes with it.
    child->signalGroup(SIGKILL);

    auto bytes = report.read();
    // The file was created empty before the start, so empty means the child never wrote a report.
    // Its exit status isn't looked at; the report alone decides.
    if (!bytes || bytes->empty())
        return std::nullopt;
    try {
        return text(Report::decode(*bytes));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace ovra::LiveMeasure
