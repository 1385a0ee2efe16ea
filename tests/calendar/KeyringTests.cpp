// Runs against a real GNOME Keyring: the test starts itself again under a private session bus with an
// unlocked keyring, and reads back with secret-tool.
#include "calendar/auth/CalendarAuth.h"
#include "calendar/auth/ClientSecret.h"
#include "calendar/auth/TokenStore.h"
#include "platform/ChildProcess.h"
#include "platform/Folders.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace ovra;

namespace {

// Runs this test binary's filter in a child with the given environment; returns its status and output.
std::pair<int, std::string> runChild(const std::vector<std::string>& prefix, const std::string& filter,
                                     std::map<std::string, std::optional<std::string>> env)
{
    std::vector<std::string> args(prefix.begin() + 1, prefix.end());
    args.push_back(ChildProcess::selfExecutable());
    args.push_back("--gtest_filter=" + filter);
    env["OVRA_KEYRING_CHILD"] = "1";
    // Sanitised builds: a leak inside libsecret is not ours.
    env["LSAN_OPTIONS"] = "suppressions=" + std::string(OVRA_TEST_DATA) + "/lsan-libsecret.supp";
    env["ASAN_OPTIONS"] = "fast_unwind_on_malloc=0";
    ChildProcess child({prefix[0], args, env, false, true, false, std::chrono::milliseconds(90000)});
    std::string out = child.readAllOutput();
    return {child.wait(), out};
}

bool inChild() { return std::getenv("OVRA_KEYRING_CHILD") != nullptr; }

std::string secretTool(const std::vector<std::string>& args)
{
    ChildProcess tool({"/usr/bin/secret-tool", args, {}, false, true, false, std::chrono::milliseconds(20000)});
    std::string out = tool.readAllOutput();
    tool.wait();
    return out;
}

} // namespace

TEST(Keyring, HelperStopsWhenItCantMakeItsFolder)
{
    // Without a temporary folder the helper must fail, not run with an empty HOME (and so make its
    // folders at the filesystem root).
    bool rootRuntime = std::filesystem::exists("/runtime");
    ChildProcess child({"/bin/sh", {std::string(OVRA_TEST_DATA) + "/with-keyring.sh", "/bin/echo", "ran"},
                        {{"TMPDIR", "/nonexistent/folder"}}, false, true, false, std::chrono::milliseconds(20000)});
    std::string out = child.readAllOutput();
    EXPECT_NE(child.wait(), 0) << out;
    EXPECT_EQ(out.find("ran"), std::string::npos) << out;
    EXPECT_EQ(std::filesystem::exists("/runtime"), rootRuntime);
}

TEST(Keyring, StoresReadsAndReplacesThroughTheSecretService)
{
    if (!inChild()) {
        auto [status, out] = runChild({"/usr/bin/dbus-run-session", "--", std::string(OVRA_TEST_DATA) + "/with-keyring.sh"},
                                      "Keyring.StoresReadsAndReplacesThroughTheSecretService", {});
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
        return;
    }
    auto secrets = makeSecretServiceStore();
    TokenStore store(*secrets, folders::applicationSupport());
    std::string text = "[{\"email\":\"zoë@example.com\"}]";
    ASSERT_TRUE(store.set(text, "accounts.json"));
    EXPECT_EQ(store.get("accounts.json"), text);
    // Another program sees the same item.
    EXPECT_EQ(secretTool({"lookup", "service", TokenStore::service, "account", "accounts.json"}), text + "\n");
    ASSERT_TRUE(store.set("[]", "accounts.json"));
    EXPECT_EQ(store.get("accounts.json"), "[]");
    EXPECT_EQ(secrets->accounts(TokenStore::service), std::vector<std::string>{"accounts.json"});
    EXPECT_TRUE(store.remove("accounts.json"));
    EXPECT_FALSE(store.get("accounts.json"));

    VirtualLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    Settings settings("keyring-test");
    {
        CalendarAuth auth(store, *secrets, settings);
        auth.store({"ana@example.com", "1//refresh-token", "s", std::nullopt, std::nullopt}, "access", std::nullopt);
        EXPECT_FALSE(auth.saveProblem());
    }
    EXPECT_EQ(secretTool({"lookup", "service", CalendarAuth::tokenService, "account", "ana@example.com"}), "1//refresh-token\n");
    CalendarAuth again(store, *secrets, settings);
    ASSERT_EQ(again.accounts().size(), 1u);
    EXPECT_EQ(again.accounts()[0].refreshToken, "1//refresh-token");
    MainLoop::setMain(nullptr);
}

TEST(Keyring, WithoutASecretServiceEveryWriteFailsWithASentence)
{
    if (!inChild()) {
        auto [status, out] = runChild({"/usr/bin/env"}, "Keyring.WithoutASecretServiceEveryWriteFailsWithASentence",
                                      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
        return;
    }
    auto secrets = makeSecretServiceStore();
    try {
        secrets->write(TokenStore::service, "x", "x", "secret");
        ADD_FAILURE() << "wrote without a keyring";
    } catch (const SecretStoreError& e) {
        EXPECT_EQ(std::string(e.what()), noKeyringMessage);
    }
    EXPECT_THROW(secrets->read(TokenStore::service, "x"), SecretStoreError);
    TokenStore store(*secrets, folders::applicationSupport());
    EXPECT_FALSE(store.set("secret", "accounts.json"));
}

TEST(Keyring, TheClientSecretMovesFromThePlainSettingIntoTheKeyring)
{
    if (!inChild()) {
        auto [status, out] = runChild({"/usr/bin/dbus-run-session", "--", std::string(OVRA_TEST_DATA) + "/with-keyring.sh"},
                                      "Keyring.TheClientSecretMovesFromThePlainSettingIntoTheKeyring", {});
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
        return;
    }
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    auto secrets = makeSecretServiceStore();
    Settings settings("client-secret-test");
    settings.set(ClientSecret::plainKey, std::string("typed-before"));
    ClientSecret secret(*secrets, settings);
    EXPECT_EQ(secret.read(), "typed-before");
    EXPECT_FALSE(settings.contains(ClientSecret::plainKey)) << "the plain copy goes once it is in the keyring";
    EXPECT_EQ(secretTool({"lookup", "service", ClientSecret::service, "account", ClientSecret::account}), "typed-before\n");
    secret.write("typed-now");
    EXPECT_EQ(ClientSecret(*secrets, settings).read(), "typed-now");
    EXPECT_FALSE(secret.problem());
    MainLoop::setMain(nullptr);
}

TEST(Keyring, WithoutAKeyringTheClientSecretIsKeptForTheRun)
{
    if (!inChild()) {
        auto [status, out] = runChild({"/usr/bin/env"}, "Keyring.WithoutAKeyringTheClientSecretIsKeptForTheRun",
                                      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
        return;
    }
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    auto secrets = makeSecretServiceStore();
    Settings settings("client-secret-test");
    settings.set(ClientSecret::plainKey, std::string("plain"));
    ClientSecret secret(*secrets, settings);
    EXPECT_EQ(secret.read(), "plain");
    EXPECT_TRUE(secret.problem());
    EXPECT_EQ(settings.string(ClientSecret::plainKey), "plain") << "the plain value stays";
    secret.write("typed");
    EXPECT_EQ(secret.read(), "typed");
    EXPECT_EQ(settings.string(ClientSecret::plainKey), "plain") << "a typed secret is never written in the clear";
    MainLoop::setMain(nullptr);
}
