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
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace ovra;

namespace {

// The variable's presence is what counts, not its value. ranInChild sets it for the child, which
// keeps the child from starting another one.
bool inChild() { return std::getenv("OVRA_KEYRING_CHILD") != nullptr; }

// The two places the tests run in: a private session bus with an unlocked keyring, and no bus at all.
std::vector<std::string> keyringSession()
{
    // The "--" ends the options of dbus-run-session, so the script runs inside the new bus and
    // gets the test program and its filter as arguments.
    return {"/usr/bin/dbus-run-session", "--", std::string(OVRA_TEST_DATA) + "/with-keyring.sh"};
}
// The address is set to a socket that doesn't exist, so the child can't reach the session bus of
// whoever runs the tests.
const std::map<std::string, std::optional<std::string>> noBus = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};

// In the test process: runs the current test again in a child under `prefix` (a command that ends by
// starting its arguments) with those variables, checks that it passed, and returns true. In the
// child: false, and the test goes on.
bool ranInChild(const std::vector<std::string>& prefix, std::map<std::string, std::optional<std::string>> env = {})
{
    if (inChild())
        return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The first element of the prefix is the program and the rest go before the test's own path.
    // With {"/usr/bin/env"} there is no rest, and env simply starts the test program. An empty
    // prefix isn't allowed.
    std::vector<std::string> args(prefix.begin() + 1, prefix.end());
    args.push_back(ChildProcess::selfExecutable());
    args.push_back("--gtest_filter=" + std::string(info->test_suite_name()) + "." + info->name());
    // env is a copy, so these additions don't reach noBus or the environment of this process.
    env["OVRA_KEYRING_CHILD"] = "1";
    // Sanitised builds: the suite's suppressions of leaks inside libraries, also when run by hand.
    env["LSAN_OPTIONS"] = "suppressions=" + std::string(OVRA_SOURCE_DIR) + "/tests/support/leaks.supp:print_suppressions=0";
    // The slow unwinder records full stacks through libraries built without frame pointers, which
    // the suppressions need to match a library's frames.
    env["ASAN_OPTIONS"] = "fast_unwind_on_malloc=0:intercept_tls_get_addr=0";
    ChildProcess child({.executable = prefix[0],
                        .arguments = args,
                        .environment = env,
                        .pipeOutput = true,
                        .timeLimit = std::chrono::milliseconds(90000)});
    std::string out = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0) << out;
    // The exit status isn't enough: a filter that matches nothing also exits with 0, but reports 0
    // tests passed. A failure is recorded in the parent with the child's output, and the function
    // still returns true.
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    return true;
}

// Reads the keyring from a separate process, so a match shows that the secret left ours. The exit
// status is ignored: callers compare the whole output, and a failed lookup shows up as a mismatch.
std::string secretTool(const std::vector<std::string>& args)
{
    ChildProcess tool({.executable = "/usr/bin/secret-tool",
                       .arguments = args,
                       .pipeOutput = true,
                       .timeLimit = std::chrono::milliseconds(20000)});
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
    // The command handed to the helper would print "ran", so its absence shows that the helper
    // stopped before starting it.
    EXPECT_EQ(out.find("ran"), std::string::npos) << out;
    EXPECT_EQ(std::filesystem::exists("/runtime"), rootRuntime);
}

TEST(Keyring, StoresReadsAndReplacesThroughTheSecretService)
{
    if (ranInChild(keyringSession()))
        return;
    auto secrets = makeSecretServiceStore();
    TokenStore store(*secrets, folders::applicationSupport());
    // The ë checks that text outside ASCII comes back byte for byte, through our store and through
    // secret-tool.
    std::string text = "[{\"email\":\"zoë@example.com\"}]";
    ASSERT_TRUE(store.set(text, "accounts.json"));
    EXPECT_EQ(store.get("accounts.json"), text);
    // Another program sees the same item.
    EXPECT_EQ(secretTool({"lookup", "service", TokenStore::service, "account", "accounts.json"}), text);
    ASSERT_TRUE(store.set("[]", "accounts.json"));
    EXPECT_EQ(store.get("accounts.json"), "[]");
    // A second write under the same account has to replace the item. A duplicate would show up
    // here as a second entry.
    EXPECT_EQ(secrets->accounts(TokenStore::service), std::vector<std::string>{"accounts.json"});
    EXPECT_TRUE(store.remove("accounts.json"));
    EXPECT_FALSE(store.get("accounts.json"));

    VirtualLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    Settings settings("keyring-test");
    {
        // The inner scope destroys this object before the next one is built, so the account found
        // below can't come from its memory.
        CalendarAuth auth(store, *secrets, settings);
        auth.store({"ana@example.com", "1//refresh-token", "s", std::nullopt, std::nullopt}, "access", std::nullopt);
        EXPECT_FALSE(auth.saveProblem());
    }
    EXPECT_EQ(secretTool({"lookup", "service", CalendarAuth::tokenService, "account", "ana@example.com"}), "1//refresh-token");
    CalendarAuth again(store, *secrets, settings);
    ASSERT_EQ(again.accounts().size(), 1u);
    EXPECT_EQ(again.accounts()[0].refreshToken, "1//refresh-token");
    MainLoop::setMain(nullptr);
}

TEST(Keyring, WithoutASecretServiceEveryWriteFailsWithASentence)
{
    if (ranInChild({"/usr/bin/env"}, noBus))
        return;
    auto secrets = makeSecretServiceStore();
    try {
        // Making the store succeeds without a bus; the error comes with the first use. If write
        // returned normally, the catch would be skipped, hence the explicit failure after it.
        secrets->write(TokenStore::service, "x", "x", "secret");
        ADD_FAILURE() << "wrote without a keyring";
    } catch (const SecretStoreError& e) {
        EXPECT_EQ(std::string(e.what()), noKeyringMessage);
    }
    // Reading throws as well, so an unreachable keyring isn't mistaken for one without the item.
    // TokenStore turns the same error into a false result.
    EXPECT_THROW(secrets->read(TokenStore::service, "x"), SecretStoreError);
    TokenStore store(*secrets, folders::applicationSupport());
    EXPECT_FALSE(store.set("secret", "accounts.json"));
}

TEST(Keyring, TheClientSecretMovesFromThePlainSettingIntoTheKeyring)
{
    if (ranInChild(keyringSession()))
        return;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    auto secrets = makeSecretServiceStore();
    Settings settings("client-secret-test");
    // The plain value is planted before ClientSecret exists, as a setting left from earlier. By
    // the time read returns, it must be in the keyring and gone from the settings.
    settings.set(ClientSecret::plainKey, std::string("typed-before"));
    ClientSecret secret(*secrets, settings);
    EXPECT_EQ(secret.read(), "typed-before");
    EXPECT_FALSE(settings.contains(ClientSecret::plainKey)) << "the plain copy goes once it is in the keyring";
    EXPECT_EQ(secretTool({"lookup", "service", ClientSecret::service, "account", ClientSecret::account}), "typed-before");
    secret.write("typed-now");
    // A new object has no memory of the write, and the plain setting is gone, so this value has to
    // come from the keyring.
    EXPECT_EQ(ClientSecret(*secrets, settings).read(), "typed-now");
    EXPECT_FALSE(secret.problem());
    MainLoop::setMain(nullptr);
}

// Runs in this process without a child, because the secrets are kept in memory. The second round
// matters most: the first round's stores are gone by then, and a shared secret still bound to them
// would not read "second-secret".
TEST(Keyring, TheSharedClientSecretFollowsTheStandardStoresWhenTheyAreReplaced)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    for (const char* typed : {"first-secret", "second-secret"}) {
        auto settings = std::make_shared<Settings>(std::string("client-secret-shared-") + typed);
        auto secrets = std::make_shared<MemorySecretStore>();
        Settings::redirectStandard(settings);
        SecretStore::setStandard(secrets);
        settings->set(ClientSecret::plainKey, std::string(typed));
        EXPECT_EQ(ClientSecret::shared().read(), typed) << "the stores of the last redirect, never gone ones";
        EXPECT_EQ(secrets->read(ClientSecret::service, ClientSecret::account), typed);
        settings->removePersistentDomain();
        // The standard stores are reset before the local pointers go out of scope, so the next
        // round starts without them.
        Settings::redirectStandard(nullptr);
        SecretStore::setStandard(nullptr);
    }
    MainLoop::setMain(nullptr);
}

TEST(Keyring, WithoutAKeyringTheClientSecretIsKeptForTheRun)
{
    if (ranInChild({"/usr/bin/env"}, noBus))
        return;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    folders::ensure(folders::config());
    auto secrets = makeSecretServiceStore();
    Settings settings("client-secret-test");
    settings.set(ClientSecret::plainKey, std::string("plain"));
    ClientSecret secret(*secrets, settings);
    EXPECT_EQ(secret.read(), "plain");
    // The read still succeeds with the plain value, while problem reports that it couldn't be
    // moved.
    EXPECT_TRUE(secret.problem());
    EXPECT_EQ(settings.string(ClientSecret::plainKey), "plain") << "the plain value stays";
    secret.write("typed");
    // The typed secret is held by this object alone: the keyring can't take it, and the setting
    // keeps the older "plain". Read therefore has to prefer the typed value to the setting.
    EXPECT_EQ(secret.read(), "typed");
    EXPECT_EQ(settings.string(ClientSecret::plainKey), "plain") << "a typed secret is never written in the clear";
    MainLoop::setMain(nullptr);
}
