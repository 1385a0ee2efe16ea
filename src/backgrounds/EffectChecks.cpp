/*
 * Decides whether an effect may be drawn by linting its source and timing it in a child process,
 * and keeps the verdicts in the settings. The parent writes the source to the child's input and
 * reads one JSON object back. The child limits itself first, then compiles, draws frames in turn
 * with a reference effect and passes scaled times and pixels to judge(). check() waits for the
 * child on a queue and returns to the main loop to store and report, while checkSync() blocks its
 * caller. Four fixed error texts mark failures of the checking, which neither path stores.
 */
#include "backgrounds/EffectChecks.h"

#include "backgrounds/EffectCompiled.h"
#include "backgrounds/EffectCompiles.h"
#include "backgrounds/EffectLint.h"
#include "backgrounds/EffectRenderer.h"
#include "backgrounds/ShaderUniforms.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuTarget.h"
#include "platform/ChildProcess.h"
#include "platform/Log.h"
#include "platform/LoopQueues.h"
#include "platform/MainLoop.h"
#include "platform/Settings.h"
#include "themes/CustomEffect.h"
#include "themes/OverlayTheme.h"
#include "themes/services/OvraSignals.h"
#include "ui/Image.h"

#include <QImage>

#include <GLES3/gl3.h>
#include <linux/landlock.h>
#include <nlohmann/json.hpp>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <mutex>

extern char** environ;

namespace ovra {

namespace {

using Json = Settings::Json;

constexpr const char* storeKey = "effectChecks";
// Saving entry 401 cuts the store to 300, so the next 100 new hashes go in without another sort.
constexpr std::size_t storeLimit = 400;
constexpr std::size_t storeTrimmed = 300;
// Limit and reference share one scale: an effect that takes 1.5 times as long as the reference
// scores 0.45 and passes, one that takes three times as long scores 0.9 and fails.
constexpr double limitMs = 0.6;
constexpr double referenceMs = 0.3;
constexpr int testWidth = 480;
constexpr int testHeight = 300;
constexpr std::size_t outputCap = 64 * 1024;

const char* cantFind = "Can't find Ovra to test the effect.";
const char* cantStart = "Couldn't start the test.";
// Recognised by its exact text, even after crossing from the child as JSON. makeCompiled() throws
// the same words from a literal of its own, so the two must stay equal.
const char* noGpu = "No GPU.";
const char* tooBusy = "The computer was too busy to finish the test of the effect; it is tried again later.";

// About two fbm calls per pixel: what 0.3 ms of a test frame buys on the machine the limits were
// set for. Effects are timed against it, so the limit keeps its meaning on any GPU.
const char* referenceEffect = "float4 effect(float2 uv, float2 p, float t, constant U &u) {\n"
                              "    float a = fbm(p * 3.0 + t * 0.1);\n"
                              "    float b = fbm(p * 2.0 - t * 0.1 + a);\n"
                              "    return float4(mix(u.c1.rgb, u.c2.rgb, b), 1.0);\n"
                              "}\n";

// Guards the two overrides below, since the time limit is read on the thread that runs the child
// while a setter may be running on another.
std::mutex helperLock;
std::optional<std::string> helperOverride;
std::optional<std::chrono::milliseconds> timeLimitOverride;

// An override wins over this executable's own path. When that path can't be found the result is
// empty, which runHelperSync() reports as cantFind.
std::optional<std::string> helperExecutable()
{
    {
        std::lock_guard guard(helperLock);
        if (helperOverride)
            return helperOverride;
    }
    try {
        return ChildProcess::selfExecutable();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Wall-clock time, because the stamps are compared with those saved by earlier runs when the store
// is trimmed.
double nowSince1970()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += (s.empty() ? "" : "\n") + l;
    return s;
}

CheckResult failed(std::string error)
{
    return CheckResult{false, std::move(error), std::nullopt};
}

// Invalid UTF-8 sequences become U+FFFD.
std::string validUtf8(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        // The lead byte gives the length; 0 marks a byte that can't start a character, such as a
        // stray continuation byte.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n > 0 && i + n <= in.size();
        for (std::size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
        // 0xC0 and 0xC1 could only begin an overlong form of an ASCII character.
        if (ok && n == 2)
            ok = c >= 0xC2;
        if (ok && n == 3) {
            unsigned char d = static_cast<unsigned char>(in[i + 1]);
            // Refuses overlong forms after 0xE0 and the surrogates U+D800 to U+DFFF after 0xED.
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        }
        if (ok && n == 4) {
            unsigned char d = static_cast<unsigned char>(in[i + 1]);
            // Refuses overlong forms after 0xF0 and anything above U+10FFFF, the last character
            // there is.
            ok = c <= 0xF4 && !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (ok) {
            out.append(in, i, n);
            i += n;
        } else {
            // Only one byte is consumed, so a good character after a broken one survives: E2 82 41
            // gives two U+FFFD and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Ends the process with code 0 even for a refusal, as the verdict is in the JSON. _Exit() runs no
// exit handlers and needn't flush stdio, so the flush has to come before it.
void answer(const Json& object)
{
    std::string text = object.dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

[[noreturn]] void answerError(const std::string& error, std::optional<double> gpuMs = std::nullopt)
{
    Json o = Json::object();
    o["ok"] = false;
    o["error"] = error;
    if (gpuMs)
        o["gpuMs"] = *gpuMs;
    answer(o);
    // answer() isn't declared [[noreturn]], so this call keeps that promise for the compiler.
    std::_Exit(0);
}

// The address space mapped so far (0 when it can't be read).
rlim_t addressSpaceInUse()
{
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        // The first number in statm is the total mapped size in pages, hence the multiplication by
        // the page size below.
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
}

// The child's sandbox: it dies with its parent, can never gain privileges, gets bounded memory
// and CPU and no core file, sees a minimal environment without a display, and (where the kernel
// has Landlock) can't write to any file outside /dev.
void sandbox()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before the death signal was requested can't trigger it any more; a child
    // already adopted by process 1 leaves here instead.
    if (getppid() == 1)
        std::_Exit(0);
    // Landlock also depends on this: without it the kernel refuses a ruleset from an unprivileged
    // process.
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    rlimit core{0, 0};
    setrlimit(RLIMIT_CORE, &core);
    // Seconds of CPU time, not of waiting. The parent's time limit normally ends the child long
    // before; this one holds without the parent's help.
    rlimit cpu{60, 60};
    setrlimit(RLIMIT_CPU, &cpu);
    // 8 GiB beyond what is mapped at the start, which under AddressSanitizer already holds the
    // terabytes its shadow memory reserves.
    rlim_t memoryLimit = addressSpaceInUse() + (rlim_t(8) << 30);
    rlimit memory{memoryLimit, memoryLimit};
    setrlimit(RLIMIT_AS, &memory);

    // The wanted entries are copied out before clearenv(), which drops the table this loop walks.
    std::vector<std::pair<std::string, std::string>> kept;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = entry.substr(0, eq);
        // Settings of the GL driver must survive, or the child could draw with another driver or
        // other options than the parent.
        bool gpu = name.rfind("MESA_", 0) == 0 || name.rfind("LIBGL_", 0) == 0 || name.rfind("GALLIUM_", 0) == 0 ||
                   name.rfind("LP_", 0) == 0 || name.rfind("EGL_", 0) == 0;
        if (gpu || name == "HOME" || name == "XDG_CACHE_HOME" || name == "LANG")
            kept.push_back({name, entry.substr(eq + 1)});
    }
    clearenv();
    for (const auto& [name, value] : kept)
        setenv(name.c_str(), value.c_str(), 1);

#ifdef LANDLOCK_ACCESS_FS_MAKE_SYM
    landlock_ruleset_attr attr{};
    // A right listed here is denied wherever no rule grants it back. Reading isn't listed, so
    // libraries and driver files still open.
    attr.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                             LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                             LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                             LANDLOCK_ACCESS_FS_MAKE_SYM;
    // A kernel without Landlock returns an error here, and the test goes on under the limits set
    // above.
    int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset >= 0) {
        // The GPU's device nodes open for writing.
        int dev = open("/dev", O_PATH | O_CLOEXEC);
        if (dev >= 0) {
            landlock_path_beneath_attr beneath{};
            beneath.allowed_access = LANDLOCK_ACCESS_FS_WRITE_FILE;
            beneath.parent_fd = dev;
            syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
            close(dev);
        }
        // Binds the calling thread and whatever it starts later, so it has to happen before the
        // GPU driver can create threads of its own.
        syscall(SYS_landlock_restrict_self, ruleset, 0);
        close(ruleset);
    }
#endif
}

// Even frames get a dark c1 and odd ones a light c1, so an effect is tried on both. Over frames 0
// to 4 urgency climbs from 0 to 1 in steps of 0.25, and the third click value from 0 to 1.2.
ShaderUniforms testUniforms(int i, double t)
{
    ShaderUniforms u;
    if (i % 2 == 0) {
        u.c1 = {0.05f, 0.03f, 0.12f, 1};
        u.c2 = {0.3f, 0.1f, 0.5f, 1};
        u.accent = {1.0f, 0.5f, 0.7f, 1};
    } else {
        u.c1 = {0.9f, 0.88f, 0.82f, 1};
        u.c2 = {0.2f, 0.3f, 0.5f, 1};
        u.accent = {0.1f, 0.2f, 0.4f, 1};
    }
    u.res = {float(testWidth), float(testHeight)};
    u.mouse = {0.5f, 0.5f};
    u.time = float(t);
    u.urgency = float(i) * 0.25f;
    u.kind = -1;
    u.pad = -1;
    u.click = {0.5f, 0.5f, float(i) * 0.3f, 1};
    u.extra = {1.0f / 60, 0, 0, 0};
    u.light = 1;
    return u;
}

// Draws one test frame and waits; its time in milliseconds, or none when it couldn't be drawn.
std::optional<double> drawFrame(const CustomEffects::Compiled& c, const ShaderUniforms& u, GpuTarget& target,
                                EffectRenderer::State& state)
{
    if (!target.bind(testWidth, testHeight))
        return std::nullopt;
    // Drains earlier GPU work so that it isn't charged to this frame.
    glFinish();
    auto start = std::chrono::steady_clock::now();
    if (!EffectRenderer::encode(u, c, testWidth, testHeight, state))
        return std::nullopt;
    // GL calls may return before the GPU has drawn anything; waiting here puts the drawing itself
    // inside the measured time.
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a low value rather than the mean, so a few frames slowed by other work don't decide. Five
// times give the second smallest: 0.9, 0.4, 0.5, 0.3 and 2.0 give 0.4. With three or fewer it is
// the smallest. The list must not be empty.
double judgementTime(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::size_t index = times.size() < 2 ? 0 : times.size() / 2 - 1;
    return times[index];
}

} // namespace

const char* CustomEffects::referenceSource() { return referenceEffect; }

void CustomEffectsTesting::setHelperExecutable(std::optional<std::string> path)
{
    std::lock_guard guard(helperLock);
    helperOverride = std::move(path);
}

void CustomEffectsTesting::setTimeLimit(std::optional<std::chrono::milliseconds> limit)
{
    std::lock_guard guard(helperLock);
    timeLimitOverride = limit;
}

bool CustomEffects::isInfrastructureFailure(const CheckResult& r)
{
    return !r.ok && r.error && (*r.error == cantFind || *r.error == cantStart || *r.error == noGpu || *r.error == tooBusy);
}

// An empty result means "not checked": no entry, a malformed store, or a verdict from another
// translator version. A stored refusal does come back, with ok false.
std::optional<CheckResult> CustomEffects::savedCheck(const std::string& hash)
{
    std::optional<Json> store = Settings::standard().value(storeKey);
    if (!store || !store->is_object())
        return std::nullopt;
    auto it = store->find(hash);
    if (it == store->end() || !it->is_object())
        return std::nullopt;
    for (const auto& entry : store->items())
        if (!entry.value().is_object())
            return std::nullopt; // not a dictionary of dictionaries: an empty store
    const Json& e = *it;
    auto v = e.find("v");
    if (v == e.end() || !v->is_number_integer() || v->get<int>() != translatorVersion)
        return std::nullopt;
    CheckResult r;
    auto ok = e.find("ok");
    // Anything but a stored boolean true reads as a refusal.
    r.ok = ok != e.end() && ok->is_boolean() && ok->get<bool>();
    if (auto err = e.find("error"); err != e.end() && err->is_string())
        r.error = err->get<std::string>();
    if (auto ms = e.find("gpuMs"); ms != e.end() && ms->is_number())
        r.gpuMs = ms->get<double>();
    return r;
}

// Builds the new store from the value update() hands in. A store with any entry that isn't an
// object is replaced by an empty one, matching savedCheck(), which reads such a store as holding
// nothing.
void CustomEffects::save(const CheckResult& result, const std::string& hash)
{
    Settings::standard().update(storeKey, [&](std::optional<Json> stored) -> std::optional<Json> {
        Json store = Json::object();
        if (stored && stored->is_object()) {
            bool shaped = true;
            for (const auto& entry : stored->items())
                shaped = shaped && entry.value().is_object();
            if (shaped)
                store = *stored;
        }
        Json entry = Json::object();
        entry["ok"] = result.ok;
        entry["at"] = nowSince1970();
        entry["v"] = translatorVersion;
        if (result.error)
            entry["error"] = *result.error;
        if (result.gpuMs)
            entry["gpuMs"] = *result.gpuMs;
        store[hash] = entry;
        if (store.size() > storeLimit) {
            std::vector<std::pair<double, std::string>> order;
            for (const auto& item : store.items()) {
                auto at = item.value().find("at");
                // An entry without a usable time counts as the oldest and is dropped first.
                order.push_back({at != item.value().end() && at->is_number() ? at->get<double>() : 0.0, item.key()});
            }
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            Json trimmed = Json::object();
            for (std::size_t i = 0; i < storeTrimmed && i < order.size(); ++i)
                trimmed[order[i].second] = store[order[i].second];
            store = std::move(trimmed);
        }
        return store;
    });
}

void CustomEffects::markBroken(const std::string& hash, const std::optional<std::string>& detail)
{
    Log("effects").warning("Turned the custom effect {} off: {}", hash.substr(0, 12), detail.value_or("it failed on the GPU"));
    dropCompiled(hash);
    std::string error = "Failed while running on the GPU" + (detail ? ": " + *detail : std::string("."));
    // Stored before the announcement below, so that a listener looking up the verdict finds the
    // refusal.
    save(failed(error), hash);
    OvraSignals::postThemesChanged();
}

// Blocks until the child has ended. An answer in JSON is returned as it is; a child that crashed,
// ran out of time or wrote something else becomes a refusal of the effect, while a missing,
// unstartable or starved child gives one of the fixed texts.
CheckResult CustomEffects::runHelperSync(std::string_view source, const std::optional<std::string>& exe)
{
    if (!exe || exe->empty())
        return failed(cantFind);
    ChildProcess::Options options;
    options.executable = *exe;
    options.arguments = {"--shader-test"};
    options.pipeInput = true;
    options.pipeOutput = true;
    options.errorToNull = true;
    {
        std::lock_guard guard(helperLock);
        options.timeLimit = timeLimitOverride.value_or(std::chrono::milliseconds(6000));
    }
    // Starting, compiling and drawing all slow down on a loaded machine; only the child's own time
    // says whether the effect is too slow.
    options.limitSkipsWaitsForCpu = true;
    std::unique_ptr<ChildProcess> child;
    try {
        child = std::make_unique<ChildProcess>(options);
    } catch (const std::exception&) {
        return failed(cantStart);
    }
    // A child that died early must not take this process down with SIGPIPE.
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Blocks the signal for this thread only; other threads keep their handling of it.
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    try {
        // A failed write is passed over, because the child's output and the way it ended settle
        // the verdict below.
        child->write(source);
    } catch (const std::exception&) {
    }
    // The child reads its input to the end, so without this it would wait until the time limit.
    child->closeInput();
    timespec none{0, 0};
    // Removes a pending SIGPIPE without waiting. Restoring the mask first would deliver it, and
    // its default action ends the process.
    while (sigtimedwait(&pipe, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    // Read before waiting: a child blocked on a full pipe would never exit.
    std::string output = child->readAllOutput(outputCap);
    child->wait();
    // Has to come before the test for signals and timeouts, whose message blames the effect and
    // gets stored.
    if (child->timedOutBusy())
        return failed(tooBusy);
    bool bySignal = child->signalled() || child->timedOut();
    if (!bySignal) {
        // Parsing without exceptions: broken JSON gives a discarded value and falls through to the
        // crash message.
        Json reply = Json::parse(output, nullptr, false);
        if (!reply.is_discarded() && reply.is_object()) {
            CheckResult r;
            auto ok = reply.find("ok");
            r.ok = ok != reply.end() && ok->is_boolean() && ok->get<bool>();
            if (auto e = reply.find("error"); e != reply.end() && e->is_string())
                r.error = e->get<std::string>();
            if (auto ms = reply.find("gpuMs"); ms != reply.end() && ms->is_number())
                r.gpuMs = ms->get<double>();
            return r;
        }
    }
    return failed(std::string("The effect ") + (bySignal ? "took too long or crashed the GPU test" : "crashed the test") +
                  ". Make it simpler and faster.");
}

// Lint problems are joined into the refusal and no child is started.
CheckResult CustomEffects::checkSync(const std::string& source)
{
    std::string h = hash(source);
    std::vector<std::string> problems = lint(source);
    CheckResult result = problems.empty() ? runHelperSync(source, helperExecutable()) : failed(joined(problems));
    if (!isInfrastructureFailure(result))
        save(result, h);
    return result;
}

// When lint refuses the source, `done` runs before this returns; otherwise it runs in a later turn
// of the loop.
void CustomEffects::check(const std::string& source, std::function<void(CheckResult)> done)
{
    std::string h = hash(source);
    std::vector<std::string> problems = lint(source);
    if (!problems.empty()) {
        CheckResult r = failed(joined(problems));
        save(r, h);
        if (done)
            done(r);
        return;
    }
    // The loop waits for a running check before it goes, so the job may post to it.
    MainLoop& loop = MainLoop::main();
    std::optional<std::string> exe = helperExecutable();
    loopQueue(loop, "effect checks").async([&loop, source, exe, h, done = std::move(done)]() mutable {
        CheckResult r = runHelperSync(source, exe);
        // Goes back to the main loop, so that both the saving and `done` happen there and not on
        // the queue's thread.
        loop.post([r, h, done = std::move(done)]() mutable {
            if (!isInfrastructureFailure(r))
                save(r, h);
            if (done)
                done(r);
        });
    });
}

void CustomEffects::ensureChecked(const std::string& themeID)
{
    ensureChecked(themeID, {});
}

// A stored refusal counts as checked, so a bad effect isn't tested again until its source or the
// translator version changes. Failures of the checking leave no verdict, so the next call tries
// again.
void CustomEffects::ensureChecked(const std::string& themeID, std::function<void()> done)
{
    OverlayTheme theme = OverlayTheme::named(themeID);
    if (!theme.customEffect || savedCheck(hash(theme.customEffect->source))) {
        if (done)
            done();
        return;
    }
    check(theme.customEffect->source, [done = std::move(done)](CheckResult) {
        if (done)
            done();
    });
}

// The first failing test decides: no frames, then too slow, then flat. The time is filled in
// before the limit is applied, so a refusal for slowness or flatness carries it too.
CustomEffects::Judgement CustomEffects::judge(const std::vector<double>& times, const std::vector<std::string>& frames)
{
    Judgement j;
    if (times.empty() || frames.empty()) {
        j.result = failed("The test couldn't draw a single frame of the effect.");
        return j;
    }
    double t = judgementTime(times);
    j.result.gpuMs = t;
    if (t > limitMs) {
        char text[600];
        std::snprintf(text, sizeof text,
                      "Too slow: %.2f ms per test frame (limit %.1f; aim for 0.2–0.4). It runs for every pixel up to "
                      "120 times a second. Cut fbm()/noise() calls per pixel (1–3 fbm is the target), use at most one "
                      "level of domain warping, shorten loops, and fake glow with exp(-d*k) instead of summing samples.",
                      t, limitMs);
        j.result.error = text;
        return j;
    }
    bool lively = false;
    for (const std::string& f : frames) {
        int lo = 255, hi = 0, alpha = 0;
        // Samples every 97th pixel (388 bytes), 1485 per frame. As 97 doesn't divide the width of
        // 480, the sampled columns shift from row to row: row 0 starts at column 0, row 1 at
        // column 5.
        for (std::size_t at = 0; at + 3 < f.size(); at += 388) {
            auto b = static_cast<unsigned char>(f[at]), g = static_cast<unsigned char>(f[at + 1]),
                 r = static_cast<unsigned char>(f[at + 2]), a = static_cast<unsigned char>(f[at + 3]);
            int lum = (b + 2 * g + r) / 4;
            lo = std::min(lo, lum);
            hi = std::max(hi, lum);
            alpha = std::max(alpha, int(a));
        }
        // One frame is enough. Samples of 10 and 14 differ by 4 and pass, 10 and 13 don't; some
        // sample must also have an alpha of at least 8.
        lively = lively || (hi - lo > 3 && alpha > 7);
    }
    if (!lively) {
        j.result.error = "It draws a flat colour or nothing. Use the colours (u.c1, u.c2, u.accent) and vary them "
                         "across uv and over time.";
        return j;
    }
    j.result.ok = true;
    // Frames 0 and 2 are both even and so share their colours; comparing with frame 1 would find a
    // difference in a still effect that merely uses them.
    j.animated = frames.size() >= 3 && frames[0] != frames[2];
    return j;
}

void CustomEffects::runTestProcess()
{
    // Comes before the source is read, so that everything done with it happens under the limits.
    sandbox();
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // The source can end up in error texts, and the JSON library throws when it dumps invalid
    // UTF-8.
    std::string source = validUtf8(input);
    std::vector<std::string> problems = lint(source);
    if (!problems.empty())
        answerError(joined(problems));

    CustomEffect effect;
    effect.source = source;
    EffectOptions options = effect.renderOptions();
    options.bloom = 0;
    options.hdr = false;
    options.images.clear();
    options.renderScale = 0.5f;
    if (!GpuContext::available() || !GpuContext::makeCurrent())
        answerError(noGpu);
    Compiled compiled;
    try {
        // makeCompiled() makes a first draw with the options it is given. That draw runs without
        // feedback and display; the timed frames get the effect's own settings, put back after the
        // catch.
        EffectOptions plain = options;
        plain.feedback = false;
        plain.display = false;
        compiled = makeCompiled(source, plain);
    } catch (const CompileError& e) {
        // Passed on word for word, without the "It doesn't compile" prefix, so that the parent
        // recognises it and stores nothing.
        if (std::string(e.what()) == noGpu)
            answerError(noGpu);
        answerError("It doesn't compile:\n" + compileError(e));
    }
    compiled.options = options;
    Compiled reference;
    try {
        reference = makeCompiled(referenceEffect, EffectOptions{});
    } catch (const CompileError&) {
        // The reference source is fixed, so a failure to build it says nothing about the effect
        // being tested.
        answerError(noGpu);
    }

    GpuTarget target;
    if (!target.bind(testWidth, testHeight))
        answerError("No GPU memory for the test.");
    // One state per effect, kept over all five frames, so that neither effect draws with what the
    // other left behind.
    EffectRenderer::State state;
    EffectRenderer::State referenceState;
    const double at[5] = {1, 7, 13, 21, 34};
    std::vector<double> times, referenceTimes;
    std::vector<std::string> frames;
    for (int i = 0; i < 5; ++i) {
        ShaderUniforms u = testUniforms(i, at[i]);
        // The reference first, interleaved: both see the same load on the machine.
        std::optional<double> ref = drawFrame(reference, u, target, referenceState);
        // Drawn after the reference into the same target, so the pixels read below are the tested
        // effect's.
        std::optional<double> ms = drawFrame(compiled, u, target, state);
        // Frames already recorded are still judged; with none, judge() reports that nothing could
        // be drawn.
        if (!ms || !ref)
            break;
        GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            answerError("It failed on the GPU: GL error " + std::to_string(error) + ".");
        std::optional<Image> image = target.read();
        if (!image)
            break;
        const QImage& q = image->qt();
        std::string bytes;
        bytes.reserve(std::size_t(testWidth) * testHeight * 4);
        // Copied row by row, so that padding at the end of a scan line can't get into the
        // comparison of frames.
        for (int y = 0; y < testHeight; ++y)
            bytes.append(reinterpret_cast<const char*>(q.constScanLine(y)), std::size_t(testWidth) * 4);
        frames.push_back(std::move(bytes));
        times.push_back(*ms);
        referenceTimes.push_back(*ref);
    }
    std::vector<double> scaled = times;
    if (!referenceTimes.empty()) {
        // The floor keeps the division valid when the reference measures as zero. An effect at 3
        // ms beside a reference at 2 ms becomes 3 × 0.3 / 2 = 0.45.
        double r = std::max(judgementTime(referenceTimes), 1e-6);
        for (double& t : scaled)
            t = t * referenceMs / r;
    }
    Judgement j = judge(scaled, frames);
    Json o = Json::object();
    o["ok"] = j.result.ok;
    if (j.result.error)
        o["error"] = *j.result.error;
    if (j.result.gpuMs)
        o["gpuMs"] = *j.result.gpuMs;
    if (j.result.ok)
        o["animated"] = j.animated;
    answer(o);
    std::_Exit(0);
}

} // namespace ovra
