#pragma once

#include "themes/CheckResult.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::CustomEffects {

// Every effect is checked before it is drawn: linted, then test-run in a `--shader-test` child of
// this executable (killed after 6 s, not counting time it waits for a CPU on a busy machine) that compiles it, draws five frames at 480 × 300, times them
// against a reference effect and refuses slow or flat ones. Verdicts are stored under "effectChecks"
// by the source's hash with the translator's version; another version reads as unchecked. Failures
// of the checking itself ("Can't find Ovra…", "Couldn't start the test.", "No GPU.", a child that a
// busy machine kept from finishing) are returned, never stored.

// Main thread; `done` runs there with the verdict (stored unless it is such a failure).
void check(const std::string& source, std::function<void(CheckResult)> done);
// Blocks the calling thread for the whole check.
CheckResult checkSync(const std::string& source);
// Checks a theme's effect when it has no stored verdict. Main thread.
void ensureChecked(const std::string& themeID);
// The same; `done` runs on the main thread once the check ended, at once when none was needed.
void ensureChecked(const std::string& themeID, std::function<void()> done);

std::optional<CheckResult> savedCheck(const std::string& hash);
void save(const CheckResult& result, const std::string& hash);
// The GPU failed while drawing the effect: out of the compile cache, a failed verdict stored, and
// the change announced. Main thread.
void markBroken(const std::string& hash, const std::optional<std::string>& detail);

// The parent side of the check: runs `exe --shader-test` with the source on its input.
CheckResult runHelperSync(std::string_view source, const std::optional<std::string>& exe);

// The child side; never returns.
[[noreturn]] void runTestProcess();

// The judgement of recorded test frames: GPU times in milliseconds (already on the reference's
// scale) and each frame's 480 × 300 B, G, R, A bytes. Gives the answer's "ok", "error", "gpuMs" and
// "animated".
struct Judgement {
    CheckResult result;
    bool animated = false;
};
Judgement judge(const std::vector<double>& times, const std::vector<std::string>& frames);

// Whether a verdict is a failure of the checking rather than of the effect.
bool isInfrastructureFailure(const CheckResult& result);

// The effect GPU times are measured against: about two fbm calls per pixel, which cost 0.3 ms of a
// 480 × 300 test frame on the machine the limits were set for.
const char* referenceSource();

// The assistant's guide to writing an effect: the functions, inputs, feedback, light, pictures,
// craft, rules, budget and three examples (no line feed at the end).
const std::string& guide();

// The translator's version stored with every verdict.
constexpr int translatorVersion = 1;

} // namespace ovra::CustomEffects

namespace ovra::CustomEffectsTesting {
// The executable checks start (this one when unset).
void setHelperExecutable(std::optional<std::string> path);
// The child's time limit (6 s when unset).
void setTimeLimit(std::optional<std::chrono::milliseconds> limit);
} // namespace ovra::CustomEffectsTesting
