/*
 * Turns an effect's source into linked programs without holding up the drawing thread, going by
 * the hash of the source. A request looks in the cache, then at the stored check; what is missing
 * is started, and the caller gets nothing for now. A passed check leads to a compile on a queue,
 * whose result is posted back to the main loop, stored, and announced by raising `ready`, so views
 * ask again. All shared state belongs to the main thread; the queued job works on its own copies.
 */
#include "backgrounds/EffectCompiles.h"

#include "backgrounds/EffectChecks.h"
#include "gpu/GpuContext.h"
#include "platform/LoopQueues.h"
#include "platform/MainLoop.h"
#include "themes/CustomEffect.h"
#include "themes/OverlayTheme.h"
#include "themes/services/OvraSignals.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace ovra {

namespace {

// Counts distinct sources: when a seventeenth is stored, the least recently used one goes.
constexpr std::size_t cacheLimit = 16;

// Main thread only.
struct Cache {
    // Holds the same hashes as `order`. Code that adds here must call `touch` afterwards, or the
    // entry would not be seen by the eviction.
    std::map<std::string, CustomEffects::Compiled> compiled;
    std::vector<std::string> order; // least recently used first
    // Hashes with a check under way, so that repeated requests while it runs don't start another.
    // `compiling` does the same for background compiles.
    std::set<std::string> checking;
    std::set<std::string> compiling;
    // Filled by background compiles that threw. A hash here is not compiled again until the cache
    // is reset; dropping the compiled entry leaves it in place.
    std::set<std::string> failed;
};

Cache& cache()
{
    static Cache* c = new Cache;
    return *c;
}

// Marks a hash as the most recently used and evicts what is over the limit. With the order a, b,
// c, touching a gives b, c, a. The hash just touched sits at the back, so the eviction from the
// front can't reach it.
void touch(const std::string& h)
{
    Cache& c = cache();
    if (!c.order.empty() && c.order.back() == h)
        return;
    c.order.erase(std::remove(c.order.begin(), c.order.end(), h), c.order.end());
    c.order.push_back(h);
    while (c.order.size() > cacheLimit) {
        c.compiled.erase(c.order.front());
        c.order.erase(c.order.begin());
    }
}

// Asks for the stored result afresh at each call, as another process may have changed it. No
// stored result counts as not passed.
bool storedPass(const std::string& h)
{
    auto saved = CustomEffects::savedCheck(h);
    return saved && saved->ok;
}

// Does nothing for a hash that is cached, under way or failed, so it may be called on every draw.
// Callers make sure first that the check passed.
void compileInBackground(const CustomEffect& effect)
{
    Cache& c = cache();
    std::string h = CustomEffects::hash(effect.source);
    if (c.compiled.count(h) || c.compiling.count(h) || c.failed.count(h))
        return;
    // Marked before the job is queued and taken out by the closure it posts back, both on the main
    // thread.
    c.compiling.insert(h);
    // Copied, since the caller's effect may be gone by the time the job runs.
    EffectOptions options = effect.renderOptions();
    std::string source = effect.source;
    // The loop waits for a running compile before it goes, so the job may post to it.
    MainLoop& loop = MainLoop::main();
    loopQueue(loop, "effect compiles").async([&loop, source, options, h] {
        std::optional<CustomEffects::Compiled> result;
        {
            GpuContext::Work work;
            // An exception leaves `result` empty, which the posted closure reads as a failure; the
            // post happens either way, so the hash leaves `compiling`.
            try {
                result = CustomEffects::makeCompiled(source, options);
            } catch (const std::exception&) {
            }
        }
        loop.post([result = std::move(result), h]() mutable {
            Cache& c = cache();
            c.compiling.erase(h);
            if (!result) {
                c.failed.insert(h);
            } else if (storedPass(h)) {
                // Kept only while the stored check still passes: a failure stored meanwhile (here
                // or by another process) keeps it out.
                c.compiled[h] = std::move(*result);
                touch(h);
                // Raised only after the entry is stored, so a view that redraws in answer finds
                // it.
                auto& compiles = *EffectCompiles::shared();
                compiles.ready.set(compiles.ready.get() + 1);
            }
        });
    });
}

} // namespace

const std::shared_ptr<EffectCompiles>& EffectCompiles::shared()
{
    static auto* e = new std::shared_ptr<EffectCompiles>(std::make_shared<EffectCompiles>());
    return *e;
}

// For an unknown effect with `now` false, the first call starts a check and returns nothing; the
// pass starts a background compile; the call after `ready` grows returns the programs. With `now`,
// a stored pass is still required before anything is compiled here.
std::optional<CustomEffects::Compiled> CustomEffects::compiledEffect(const CustomEffect& effect, bool now)
{
    Cache& c = cache();
    std::string h = hash(effect.source);
    if (auto it = c.compiled.find(h); it != c.compiled.end()) {
        if (storedPass(h)) {
            touch(h);
            Compiled out = it->second;
            // The key covers the source only, so two themes with the same source share programs.
            // The options stored at compile time may be the other theme's and are replaced by the
            // caller's.
            out.options = effect.renderOptions();
            return out;
        }
        // Another process stored a failure since: out of the cache.
        dropCompiled(h);
        return std::nullopt;
    }
    std::optional<CheckResult> saved = savedCheck(h);
    if (!saved) {
        if (!c.checking.count(h)) {
            // Entered before the check starts, so its callback finds the hash to erase however
            // soon it runs.
            c.checking.insert(h);
            check(effect.source, [effect, h](CheckResult r) {
                cache().checking.erase(h);
                if (r.ok) {
                    OvraSignals::postThemesChanged();
                    compileInBackground(effect);
                }
            });
        }
        return std::nullopt;
    }
    if (!saved->ok)
        return std::nullopt;
    if (!now) {
        compileInBackground(effect);
        return std::nullopt;
    }
    if (c.failed.count(h))
        return std::nullopt;
    try {
        Compiled compiled = makeCompiled(effect.source, effect.renderOptions());
        c.compiled[h] = compiled;
        touch(h);
        return compiled;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Starts no check: an effect without a stored pass is left for `compiledEffect`.
void CustomEffects::prewarm(const OverlayTheme& theme)
{
    if (!theme.customEffect)
        return;
    std::string h = hash(theme.customEffect->source);
    if (cache().compiled.count(h))
        return;
    if (storedPass(h))
        compileInBackground(*theme.customEffect);
}

// Removes the hash from `order` too, where a leftover would use up one of the 16 places. Programs
// already handed out live on through their shared pointers.
void CustomEffects::dropCompiled(const std::string& h)
{
    Cache& c = cache();
    c.compiled.erase(h);
    c.order.erase(std::remove(c.order.begin(), c.order.end(), h), c.order.end());
}

void CustomEffectsTesting::resetCompileCache()
{
    cache() = Cache{};
}

int CustomEffectsTesting::cachedCount()
{
    return int(cache().compiled.size());
}

bool CustomEffectsTesting::isCached(const std::string& h)
{
    return cache().compiled.count(h) > 0;
}

bool CustomEffectsTesting::isChecking(const std::string& h)
{
    return cache().checking.count(h) > 0;
}

bool CustomEffectsTesting::isCompiling(const std::string& h)
{
    return cache().compiling.count(h) > 0;
}

bool CustomEffectsTesting::hasFailed(const std::string& h)
{
    return cache().failed.count(h) > 0;
}

} // namespace ovra
