/*
 * Draws a batch of thumbnails in a child process and passes the pictures back through files. The
 * parent sends the batch as JSON on the child's standard input and closes it; the child reads to
 * the end, writes each picture into the batch's folder and then reports its digest as one line.
 * The parent reads these lines while it is still writing, loads each named file and calls `done`.
 * One deadline covers all of this, and the child has ended when runHelper returns.
 */
#include "theme-rendering/ThemeThumbnails.h"

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "theme-rendering/ThemeThumbnailsState.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "themes/ThemeStyle.h"
#include "ui/Image.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

namespace ovra::ThemeThumbnails {

namespace {

using Clock = std::chrono::steady_clock;

// Every key with its JSON type, or the whole batch is unreadable.
std::optional<Job> decodeJob(const json::Value& v)
{
    if (!v.is_object())
        return std::nullopt;
    // These two helpers return null both for a missing key and for a wrong type, so one test
    // covers either. The pointers lead into `v`.
    auto text = [&](const char* k) -> const json::Value* {
        auto it = v.find(k);
        return it != v.end() && it->is_string() ? &*it : nullptr;
    };
    auto flag = [&](const char* k) -> const json::Value* {
        auto it = v.find(k);
        return it != v.end() && it->is_boolean() ? &*it : nullptr;
    };
    auto snooze = v.find("snoozeMinutes");
    const char* texts[] = {"digest", "id", "name", "tier", "style", "path"};
    const char* flags[] = {"ringCountdown", "showAttendees", "showCalendar"};
    for (const char* k : texts)
        if (!text(k))
            return std::nullopt;
    for (const char* k : flags)
        if (!flag(k))
            return std::nullopt;
    // A fraction such as 1.5 or a text such as "1" makes the job unreadable.
    if (snooze == v.end() || !(snooze->is_number_integer() || snooze->is_number_unsigned()))
        return std::nullopt;
    Job job;
    job.digest = text("digest")->get<std::string>();
    job.id = text("id")->get<std::string>();
    job.name = text("name")->get<std::string>();
    job.tier = text("tier")->get<std::string>();
    job.style = text("style")->get<std::string>();
    job.path = text("path")->get<std::string>();
    job.ringCountdown = flag("ringCountdown")->get<bool>();
    job.showAttendees = flag("showAttendees")->get<bool>();
    job.showCalendar = flag("showCalendar")->get<bool>();
    job.snoozeMinutes = snooze->get<long long>();
    return job;
}

// The reverse of tierText; a text it doesn't know becomes Minimal and isn't an error.
ThemeTier tierOf(const std::string& text)
{
    if (text == "designed")
        return ThemeTier::Designed;
    if (text == "custom")
        return ThemeTier::Custom;
    return ThemeTier::Minimal;
}

std::string tierText(ThemeTier tier)
{
    switch (tier) {
    case ThemeTier::Designed: return "designed";
    case ThemeTier::Custom: return "custom";
    case ThemeTier::Minimal: break;
    }
    return "minimal";
}

// A write may take only part of the bytes: if 20 of a 33-byte line go out, the loop goes on with
// the other 13. An interrupted call is repeated; other failures give false.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Blocks SIGPIPE on this thread for a scope, so a write to a child that has gone fails with EPIPE
// instead of ending the process; a signal raised meanwhile is taken before the mask goes back.
class NoBrokenPipeSignal {
public:
    NoBrokenPipeSignal()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        // The old mask is kept, so a thread that had SIGPIPE blocked already still has it blocked
        // afterwards.
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~NoBrokenPipeSignal()
    {
        timespec zero{0, 0};
        // With no waiting time this returns at once when nothing is pending. A signal left pending
        // would be delivered as soon as the mask below lets it through.
        while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    // A copy would put the old mask back a second time, possibly after it had changed.
    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    sigset_t pipe_, previous_;
};

} // namespace

std::string encode(const Batch& batch)
{
    json::Writer w;
    w.beginObject();
    w.key("dir");
    w.value(batch.dir);
    w.key("jobs");
    w.beginArray();
    for (const Job& job : batch.jobs) {
        w.beginObject();
        w.key("digest"), w.value(job.digest);
        w.key("id"), w.value(job.id);
        w.key("name"), w.value(job.name);
        w.key("tier"), w.value(job.tier);
        w.key("style"), w.value(job.style);
        w.key("ringCountdown"), w.value(job.ringCountdown);
        w.key("showAttendees"), w.value(job.showAttendees);
        w.key("showCalendar"), w.value(job.showCalendar);
        w.key("snoozeMinutes"), w.value(std::int64_t(job.snoozeMinutes));
        w.key("path"), w.value(job.path);
        w.endObject();
    }
    w.endArray();
    w.endObject();
    return w.take();
}

// One bad job refuses the whole batch, so the child never works on part of what was sent.
std::optional<Batch> decodeBatch(std::string_view text)
{
    json::Value v;
    if (!json::parse(text, v) || !v.is_object())
        return std::nullopt;
    auto dir = v.find("dir");
    auto jobs = v.find("jobs");
    if (dir == v.end() || !dir->is_string() || jobs == v.end() || !jobs->is_array())
        return std::nullopt;
    Batch batch;
    batch.dir = dir->get<std::string>();
    for (const json::Value& j : *jobs) {
        auto job = decodeJob(j);
        if (!job)
            return std::nullopt;
        batch.jobs.push_back(std::move(*job));
    }
    return batch;
}

Job makeJob(const std::string& digest, const OverlayTheme& theme, const OverlayOptions& options, const std::string& path)
{
    Job job;
    job.digest = digest;
    job.id = theme.id;
    job.name = theme.name;
    job.tier = tierText(theme.tier);
    // The style key may begin with the theme's id: for id "abc", "abc{}" leaves "{}", which the
    // child can parse as JSON. A key that doesn't begin with the id goes whole.
    job.style = theme.styleKey.starts_with(theme.id) ? theme.styleKey.substr(theme.id.size()) : theme.styleKey;
    job.ringCountdown = options.ringCountdown;
    job.showAttendees = options.showAttendees;
    job.showCalendar = options.showCalendar;
    job.snoozeMinutes = options.snoozeMinutes;
    job.path = path;
    return job;
}

// With the default limits a batch of 5 jobs gets 10 + 5 × 1 = 15 s. `done` runs on this thread,
// between reads, so a slow one uses up the child's time.
void runHelper(const Batch& batch, const std::optional<std::string>& exe, const HelperDone& done, HelperLimits limits)
{
    // The time limit runs from the launch, so a child that never reads can't hold the write.
    auto deadline = Clock::now() + limits.base + limits.perJob * static_cast<long long>(batch.jobs.size());
    // Stays empty without an executable or when encoding fails; no child is started then.
    std::optional<std::string> input;
    if (exe) {
        try {
            input = encode(batch);
        } catch (const std::exception&) {
        }
    }
    std::unique_ptr<ChildProcess> child;
    if (input) {
        ChildProcess::Options options;
        options.executable = *exe;
        options.arguments = {"--draw-thumbnails"};
        // Lets Qt draw in the child without a display.
        options.environment["QT_QPA_PLATFORM"] = "offscreen";
        options.pipeInput = true;
        options.pipeOutput = true;
        options.errorToNull = true;
        try {
            child = std::make_unique<ChildProcess>(options);
        } catch (const std::exception&) {
        }
    }
    if (!child) {
        // With no child there will be no lines, so each job is answered here with nothing.
        for (const Job& job : batch.jobs)
            done(job.digest, std::nullopt);
        return;
    }

    // `expected` limits which names are accepted, and `reported` stops a repeated line from
    // calling `done` twice.
    std::set<std::string> expected, reported;
    for (const Job& job : batch.jobs)
        expected.insert(job.digest);
    NoBrokenPipeSignal noSignal;
    // The input is made non-blocking because this one thread also reads and keeps the time: a
    // blocking write to a child that doesn't read would hold it past the deadline.
    int in = child->inputFd(), out = child->outputFd();
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    std::string_view unwritten = *input;
    bool inputOpen = true;
    // The child reads until the end of its input, so it starts drawing only after this. The flag
    // makes further calls harmless.
    auto closeInput = [&] {
        if (inputOpen)
            child->closeInput();
        inputOpen = false;
    };
    if (unwritten.empty())
        closeInput();
    std::string buffer;
    bool stopped = false;
    for (;;) {
        // poll skips an entry whose descriptor is -1, so a closed input no longer wakes the loop.
        pollfd fds[2] = {{out, POLLIN, 0}, {inputOpen ? in : -1, POLLOUT, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Done once: after the kill the loop goes on reading, to collect lines still in the pipe
        // until its end.
        if (left <= 0 && !stopped) {
            child->kill(SIGKILL);  // the limit: what it reported so far still counts
            stopped = true;
            closeInput();
        }
        // After the kill there is no time limit, as the end of the output is what finishes the
        // loop. Otherwise the wait is capped at 1,000,000 ms, which fits an int.
        int r = ::poll(fds, 2, stopped ? -1 : int(std::min<long long>(left, 1'000'000)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        // Errors count as ready too: the write then fails and closes the input, where ignoring
        // them would make poll return at once again and again.
        if (inputOpen && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in, unwritten.data(), unwritten.size());
            if (n > 0)
                unwritten.remove_prefix(size_t(n));
            // A child that has gone (EPIPE) simply draws nothing more.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || unwritten.empty())
                closeInput();
        }
        // A hang-up can arrive with bytes still in the pipe, so it is read like ordinary data
        // until read gives 0.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[4096];
            ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;  // end of output; a partial last line is dropped
            buffer.append(chunk, size_t(n));
            // A chunk can end inside a line. Lines are 33 bytes, so a full chunk of 4096 holds 124
            // of them and 4 bytes more, which wait in the buffer for the next read.
            for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                // Only this batch's digests name files, each once.
                if (!isDigest(line) || !expected.count(line) || !reported.insert(line).second)
                    continue;
                // The file is complete by now, because the child reports a digest only after
                // writing its picture.
                auto image = Image::load(batch.dir + "/" + line + ".png");
                // A null picture is turned into nothing, and `done` is still called, so the digest
                // counts as answered.
                if (image && image->isNull())
                    image.reset();
                done(line, std::move(image));
            }
        }
    }
    // A failed poll can leave the loop with the input still open, and a child waiting for its end
    // would never finish.
    closeInput();
    if (!stopped && child->running()) {
        // Output closed but the child lingers: give it until the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left may already be negative, so it is raised to 0.
        if (!child->waitFor(std::max(left, std::chrono::milliseconds(0))))
            child->kill(SIGKILL);
    }
    child->wait();
}

int runHelperProcess(const ThemeRenderer& renderer, int results)
{
    // Returns only when the parent has closed its end of the pipe.
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto batch = decodeBatch(input);
    if (!batch)
        return 1;
    try {
        files::makeFolders(batch->dir, 0700);
    } catch (const std::exception&) {
    }
    // Set before the first theme is resolved, to the 432 pixels a thumbnail is wide.
    ThemeImages::setScreenPixels(pixelWidth);
    for (const Job& job : batch->jobs) {
        // The digest becomes a file name below, so a text of another form is passed over without a
        // report.
        if (!isDigest(job.digest))
            continue;
        try {
            json::Value styleJSON;
            // A job that fails here or further down is skipped without a line, and the rest of the
            // batch goes on.
            if (!json::parse(job.style, styleJSON))
                continue;
            ThemeStyle style = ThemeStyle::decode(styleJSON);
            OverlayTheme theme = OverlayTheme::resolve(style, job.id, job.name, tierOf(job.tier));
            // The lead time isn't part of a job or of the key, so it is fixed at the value the
            // export uses.
            OverlayOptions options{.ringCountdown = job.ringCountdown, .showAttendees = job.showAttendees,
                                   .showCalendar = job.showCalendar, .snoozeMinutes = int(job.snoozeMinutes),
                                   .leadMinutes = 1};
            auto image = draw(renderer, theme, options);
            if (!image)
                continue;
            // Must come before the report, since the parent opens the file as soon as it reads the
            // line.
            writePicture(batch->dir + "/" + job.digest + ".png", *image);
        } catch (const std::exception&) {
            continue;
        }
        if (!writeAll(results, job.digest + "\n"))
            return 0;  // the parent has gone
    }
    return 0;
}

} // namespace ovra::ThemeThumbnails
