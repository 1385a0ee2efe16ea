#pragma once

#include "platform/Json.h"
#include "themes/CheckResult.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// Scene scripts: the dry-run check before a script may run on an overlay, its recorded verdicts
// ("scriptChecks"), each theme's script store ("sceneStores"), and the body of the script child.
namespace SceneScripts {

constexpr std::size_t maxLength = 24000;
constexpr std::size_t maxVerdicts = 400;
constexpr std::size_t keptVerdicts = 300;
constexpr std::size_t maxStoreBytes = 4000;
constexpr std::size_t maxCommands = 200;
constexpr std::size_t maxCommandBytes = 8192;
constexpr std::size_t maxClicks = 20;
constexpr double callSeconds = 0.5;
constexpr double slowMs = 90;
constexpr double budgetMs = 30;
constexpr int ticks = 40;

// SHA-256 of the program's UTF-8 text, 64 lower-case hexadecimal digits.
std::string hash(std::string_view source);

// What a script sees of the world during the check and in previews.
const json::Value& sampleInfo();

// Runs the program in a fresh child through the sample calls and records the verdict (unless the
// check couldn't run at all). Blocks for up to the load time plus half a second a call.
CustomEffects::CheckResult checkSync(std::string_view source, const std::vector<std::string>& propIDs);

std::optional<CustomEffects::CheckResult> savedCheck(const std::string& hash);
void save(const CustomEffects::CheckResult& verdict, const std::string& hash);

json::Value store(const std::string& themeID);
void saveStore(const json::Value& store, const std::string& themeID);

// The --scene-script mode: serves requests on standard input until it ends, then exits 0.
[[noreturn]] void runHelperProcess();

// The same serving in this process, unconfined: requests read from `input` until it ends, replies
// written to `output`. For the tests, which check its memory at their normal exit (the confined
// child ends through _exit, so the leak check never runs there). A request that runs into the
// child's time limit ends this process as it ends the child.
void serveUnconfined(int input, int output);

} // namespace SceneScripts

} // namespace ovra
