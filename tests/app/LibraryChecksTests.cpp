// The checks the online library starts for downloaded themes run the downloaded code in children.
#include "app/LibraryWiring.h"
#include "themes/CustomEffect.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ovra {
namespace {

TEST(LibraryChecks, ADownloadedScriptThatNeverEndsIsStoppedInItsChildAndJudged)
{
    LibraryChecks checks = libraryChecks();
    struct Case {
        const char* what;
        const char* source;
    };
    const Case cases[] = {
        {"an endless loop", "for (;;) {}"},
        {"a script reaching for the process", "var p = typeof process; var r = typeof require; quit(); for (;;) {}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto started = std::chrono::steady_clock::now();
        checks.checkScript(c.source, {});
        // Had it run here, this process would still be in the loop.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        auto verdict = checks.savedScript(CustomEffects::hash(c.source));
        ASSERT_TRUE(verdict.has_value());
        EXPECT_FALSE(verdict->ok);
    }
}

} // namespace
} // namespace ovra
