/*
 * Answers requests for theme pictures and draws the missing ones in batches through a helper run.
 * A request checks the cache first, then either renders in place or records a job and suspends.
 * The first job opens a short gathering wait, after which everything pending goes to a serial
 * queue as one batch. Results are posted back to the main loop, kept in memory and handed to the
 * waiters of their key. One batch is under way at a time, and its end starts the next if jobs have
 * come in meanwhile.
 */
#include "theme-rendering/ThemeThumbnails.h"

#include "platform/ChildProcess.h"
#include "platform/Settings.h"
#include "theme-rendering/ThemeThumbnailsState.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemeImages.h"
#include "ui/Image.h"

#include <map>
#include <memory>
#include <set>

namespace ovra::ThemeThumbnails {

namespace {

using Waiter = Resolver<std::optional<Image>>;

constexpr auto gatherFor = std::chrono::milliseconds(50);

// Main thread only.
struct Requests {
    // Jobs by cache key that no batch has taken yet; `runBatch` moves the keys on to `drawing`.
    std::map<std::string, Job> pending;
    std::set<std::string> drawing;
    std::map<std::string, std::vector<Waiter>> waiters;
    // True from the start of the gathering wait until the batch's closing post, not just while the
    // runner works.
    bool helperRunning = false;
    Timer gathering;
    std::unique_ptr<SerialQueue> queue;
    // Serial of the loop the queue was made from; when the main loop has another one,
    // `helperQueue` makes a new queue.
    std::uint64_t queueLoop = 0;
};

Requests& state()
{
    static Requests r;
    return r;
}

SerialQueue& helperQueue()
{
    Requests& s = state();
    MainLoop& loop = MainLoop::main();
    if (!s.queue || s.queueLoop != loop.serial()) {
        s.queue = loop.makeSerialQueue("thumbnails");
        s.queueLoop = loop.serial();
    }
    return *s.queue;
}

void resume(const std::string& key, const std::optional<Image>& image)
{
    Requests& s = state();
    auto it = s.waiters.find(key);
    if (it == s.waiters.end())
        return;
    // The list leaves the map before anyone is resolved, so a waiter added during the loop gets a
    // fresh entry and can't disturb the vector being walked.
    std::vector<Waiter> list = std::move(it->second);
    s.waiters.erase(it);
    for (Waiter& w : list)
        w.resolve(image);
}

void startHelper();

void runBatch()
{
    Requests& s = state();
    Batch batch;
    auto keys = std::make_shared<std::map<std::string, std::string>>();  // digest → key
    for (auto& [key, job] : s.pending) {
        s.drawing.insert(key);
        keys->emplace(job.digest, key);  // a digest met twice: the first key wins
        // Moved last, because the digest is read from the job just above.
        batch.jobs.push_back(std::move(job));
    }
    s.pending.clear();
    batch.dir = versionFolder();
    Runner& r = runner();
    std::optional<std::string> exe = r.executable ? r.executable() : std::nullopt;
    // Copied here on the main thread, so the queue's work doesn't touch `runner()` and a
    // replacement counts from the next batch.
    auto run = r.run;
    MainLoop* loop = &MainLoop::main();
    auto work = std::make_shared<MainLoop::PendingWork>(*loop);
    helperQueue().async([batch = std::move(batch), exe, run, keys, loop, work] {
        HelperDone done = [keys, loop](const std::string& digest, std::optional<Image> image) {
            loop->post([keys, digest, image = std::move(image)] {
                auto it = keys->find(digest);
                if (it == keys->end())
                    return;
                if (image)
                    storeInMemory(it->second, *image);
                // An empty image counts as an answer too: the key leaves `drawing` and its waiters
                // resume without waiting for the batch end.
                state().drawing.erase(it->second);
                resume(it->second, image);
            });
        };
        try {
            if (run)
                run(batch, exe, done);
        } catch (const std::exception&) {
            // Whatever the runner drew is in; the batch end answers the rest.
        }
        // Posted after every completion, so leftover waiters learn it only after the results.
        loop->post([work] {
            Requests& s = state();
            // Emptied before the waiters resume, so a key that failed can be queued again by a new
            // request.
            std::set<std::string> left = std::move(s.drawing);
            s.drawing.clear();
            for (const std::string& key : left)
                resume(key, std::nullopt);
            // Must be cleared before `startHelper`, which otherwise returns at once and leaves the
            // jobs gathered during this batch waiting.
            s.helperRunning = false;
            startHelper();
        });
    });
}

void startHelper()
{
    Requests& s = state();
    if (s.helperRunning || s.pending.empty())
        return;
    // Set before the wait, so later requests just add to `pending`: jobs at 0, 20 and 45 ms share
    // a batch, while one at 60 ms goes into the next.
    s.helperRunning = true;
    s.gathering = MainLoop::main().after(gatherFor, [] { runBatch(); });
}

} // namespace

Runner& runner()
{
    static Runner r{
        [](const Batch& batch, const std::optional<std::string>& exe, const HelperDone& done) { runHelper(batch, exe, done); },
        []() -> std::optional<std::string> {
            try {
                return ChildProcess::selfExecutable();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }};
    return r;
}

Task<std::optional<Image>> request(const ThemeRenderer& renderer, OverlayTheme theme, OverlayOptions options, std::string picturePath)
{
    std::string k = key(theme, options, picturePath);
    if (auto image = cached(k))
        co_return image;
    // Only a theme built from a stored style can be rebuilt by the child.
    if (theme.styleKey.empty() || !theme.styleKey.starts_with(theme.id))
        co_return render(renderer, theme, options, k);
    Requests& s = state();
    // A key that is already pending or being drawn gets no second job; the request only joins its
    // waiters.
    if (!s.pending.count(k) && !s.drawing.count(k))
        s.pending.emplace(k, makeJob(digest(k), theme, options, picturePath));
    // A named awaiter: GCC 12 frees a temporary's captures twice in `co_return co_await`.
    auto answer = awaitCallback<std::optional<Image>>([k](Waiter waiter) {
        state().waiters[k].push_back(std::move(waiter));
        startHelper();
    });
    std::optional<Image> image = co_await answer;
    co_return image;
}

void prewarm(const ThemeRenderer& renderer)
{
    // Read once, so the digests passed to `removeOldVersions` and the requests below are built
    // from the same options and path.
    OverlayOptions options = OverlayOptions::current();
    std::string path = Settings::standard().string(ThemeImages::customImagePathKey);
    std::vector<OverlayTheme> themes = OverlayTheme::all();
    std::set<std::string> digests;
    for (const OverlayTheme& theme : themes)
        digests.insert(digest(key(theme, options, path)));
    removeOldVersions(digests);
    for (const OverlayTheme& theme : themes) {
        if (cached(key(theme, options, path)))
            continue;
        // The renderer is captured by address and must outlive these tasks; theme, options and
        // path are copies.
        spawn([r = &renderer, theme, options, path]() -> Task<void> { co_await request(*r, theme, options, path); });
    }
}

} // namespace ovra::ThemeThumbnails
