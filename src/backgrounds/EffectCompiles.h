#pragma once

#include "backgrounds/EffectCompiled.h"
#include "ui/views/State.h"

#include <memory>
#include <optional>
#include <string>

namespace ovra {

struct CustomEffect;
struct OverlayTheme;

// The count of background compiles that landed in the effect cache; views that draw a theme's
// background redraw when it grows, and then find the compiled effect.
class EffectCompiles : public Observable {
public:
    // Made on the main thread at first use.
    static const std::shared_ptr<EffectCompiles>& shared();

    Published<int> ready{this, 0};
};

namespace CustomEffects {

// The compiled effect when it is cached (with the effect's own options); otherwise starts what it
// takes: a check when none is stored, a background compile once the stored check passed, or, with
// `now`, the compile itself on the calling thread. Main thread.
std::optional<Compiled> compiledEffect(const CustomEffect& effect, bool now);
// Starts the background compile of a theme's effect whose stored check passed. Main thread.
void prewarm(const OverlayTheme& theme);
// Takes a hash out of the cache. Main thread.
void dropCompiled(const std::string& hash);

} // namespace CustomEffects

namespace CustomEffectsTesting {
// Empties the cache and its sets.
void resetCompileCache();
int cachedCount();
bool isCached(const std::string& hash);
bool isChecking(const std::string& hash);
bool isCompiling(const std::string& hash);
bool hasFailed(const std::string& hash);
} // namespace CustomEffectsTesting

} // namespace ovra
