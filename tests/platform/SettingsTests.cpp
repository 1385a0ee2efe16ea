#include "TestEnvironment.h"

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

using namespace ovra;
using Json = nlohmann::json;

namespace {

constexpr int writesPerProcess = 150;

// The writer half of the two-process test: runs when the test binary is started with this variable.
void writeKeys(const std::string& domain, const std::string& prefix)
{
    Settings store(domain);
    for (int i = 0; i < writesPerProcess; ++i) {
        store.set(prefix + std::to_string(i), i);
        store.update("counter", [](std::optional<Json> v) {
            return std::optional<Json>((v && v->is_number() ? v->get<int>() : 0) + 1);
        });
    }
}

struct ChildRole {
    ChildRole()
    {
        if (const char* domain = std::getenv("OVRA_SETTINGS_WRITER")) {
            writeKeys(domain, "child");
            std::_Exit(0);
        }
        if (const char* domain = std::getenv("OVRA_SETTINGS_SETTER")) {
            Settings(domain).set("theme", "dusk");
            std::_Exit(0);
        }
    }
} childRole;

TEST(Settings, TwoProcessesWritingAtOnceLoseNothing)
{
    test::ScratchHome home;
    ChildProcess::Options options;
    options.executable = ChildProcess::selfExecutable();
    options.environment["OVRA_SETTINGS_WRITER"] = "shared";
    ChildProcess child(options);
    writeKeys("shared", "parent");
    EXPECT_EQ(child.wait(), 0);

    Settings reader("shared");
    auto stored = reader.persistentDomain();
    for (int i = 0; i < writesPerProcess; ++i) {
        EXPECT_EQ(stored.value("parent" + std::to_string(i), -1), i);
        EXPECT_EQ(stored.value("child" + std::to_string(i), -1), i);
    }
    EXPECT_EQ(stored.value("counter", 0), 2 * writesPerProcess);
}

// Another process changes a key and this one reads it before anything told its observers: the read
// must not swallow the notification, whether the watcher or an explicit reload tells it.
TEST(Settings, AReadBeforeTheWatcherFiresKeepsTheNotification)
{
    for (bool watching : {true, false}) {
        SCOPED_TRACE(watching ? "watcher" : "reload");
        test::ScratchHome home;
        VirtualLoop loop;
        MainLoop::setMain(&loop);
        {
            Settings mine("told");
            mine.set("other", 1);
            if (watching)
                mine.watchForChanges();
            std::vector<std::string> heard;
            Subscription observing = mine.observe("theme", [&](const std::string& key) { heard.push_back(key); });

            ChildProcess::Options options;
            options.executable = ChildProcess::selfExecutable();
            options.environment["OVRA_SETTINGS_SETTER"] = "told";
            ChildProcess child(options);
            ASSERT_EQ(child.wait(), 0);

            EXPECT_EQ(mine.string("theme"), "dusk") << "reads see the other process's write at once";
            EXPECT_TRUE(heard.empty()) << "a read tells nobody by itself";
            if (watching)
                EXPECT_TRUE(loop.runUntil([&] { return !heard.empty(); }, std::chrono::seconds(1), std::chrono::seconds(5)));
            else
                mine.reloadIfChanged();
            EXPECT_EQ(heard, std::vector<std::string>{"theme"});
            mine.reloadIfChanged();
            EXPECT_EQ(heard.size(), 1u) << "told once";
        }
        MainLoop::setMain(nullptr);
    }
}

TEST(Settings, TypedValuesAndDefaults)
{
    test::ScratchHome home;
    Settings store("typed");
    store.registerDefaults({{"leadMinutes", 1}, {"theme", "aurora"}, {"doubleOption", true}});
    EXPECT_EQ(store.number("leadMinutes"), 1);
    EXPECT_EQ(store.string("theme"), "aurora");
    EXPECT_TRUE(store.boolean("doubleOption"));

    store.set("leadMinutes", 3);
    store.setData("blob", std::string("\0\x01\xff", 3));
    auto when = std::chrono::sys_days{std::chrono::year{2026} / 3 / 29} + std::chrono::hours{1};
    store.setDate("seen", when);
    store.set("choices", Json::array({"a", 1, "b"}));

    Settings again("typed");  // a fresh reader sees the file
    EXPECT_EQ(again.number("leadMinutes"), 3);
    EXPECT_EQ(again.data("blob"), std::string("\0\x01\xff", 3));
    EXPECT_EQ(again.date("seen"), when);
    EXPECT_EQ(again.strings("choices"), (std::vector<std::string>{"a", "b"}));
    // Types are never coerced.
    EXPECT_EQ(again.number("doubleOption", -1), -1);
    EXPECT_FALSE(again.boolean("leadMinutes"));
    // Only stored values belong to the persistent domain.
    EXPECT_FALSE(again.persistentDomain().contains("theme"));
}

// Stored data and times come back only from their own shape; a time outside the clock's range (a
// hand-edited or damaged file) is none rather than an overflowed conversion.
TEST(Settings, EncodedDataAndTimesDecodeOnlyFromTheirShape)
{
    using namespace std::chrono;
    auto when = sys_days{year{2026} / 3 / 29} + hours{1};
    EXPECT_EQ(Settings::decodeDate(Settings::encodeDate(when)), when);
    EXPECT_EQ(Settings::decodeData(Settings::encodeData("\x01ab")), std::string("\x01ab"));
    const Json notDates[] = {
        Json(1774746000000.0), Json{{"$date", "1774746000000"}}, Json{{"date", 1774746000000.0}}, Json::array(),
        Json{{"$date", 1e300}}, Json{{"$date", -1e300}}, Json{{"$date", 9.3e12}}, Json{{"$date", nullptr}},
    };
    for (const Json& v : notDates)
        EXPECT_EQ(Settings::decodeDate(v), std::nullopt) << v.dump();
    EXPECT_EQ(Settings::decodeDate(Json{{"$date", -1000.0}}), SystemTime(-seconds(1)));
    const Json notData[] = {Json("YWI="), Json{{"$data", 5}}, Json{{"$data", "Y W"}}, Json{{"data", "YWI="}}};
    for (const Json& v : notData)
        EXPECT_EQ(Settings::decodeData(v), std::nullopt) << v.dump();

    test::ScratchHome home;
    Settings store("damaged-times");
    store.set("seen", Json{{"$date", 1e300}});
    EXPECT_EQ(store.date("seen"), std::nullopt);
}

TEST(Settings, SeesAnotherWritersChangesAndTellsObservers)
{
    test::ScratchHome home;
    Settings mine("observed"), theirs("observed");
    std::vector<std::string> heard;
    Subscription observing = mine.observe("theme", [&](const std::string& key) { heard.push_back(key); });
    EXPECT_EQ(mine.string("theme"), "");
    theirs.set("theme", "dusk");
    theirs.set("other", 1);
    mine.reloadIfChanged();
    EXPECT_EQ(mine.string("theme"), "dusk");
    EXPECT_EQ(heard, std::vector<std::string>{"theme"});
    mine.set("theme", "dawn");
    EXPECT_EQ(heard, (std::vector<std::string>{"theme", "theme"}));
}

TEST(Settings, WatchTellsObserversOfOtherProcessesChanges)
{
    test::ScratchHome home;
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        auto mine = std::make_shared<Settings>("watched");
        mine->watchForChanges();
        int heard = 0;
        Subscription observing = mine->observe("", [&](const std::string&) { ++heard; });
        Settings("watched").set("key", 1);
        EXPECT_TRUE(loop.runUntil([&] { return heard > 0; }, std::chrono::seconds(1), std::chrono::seconds(5)));
    }
    MainLoop::setMain(nullptr);
}

TEST(Settings, UnreadableFileIsSetAsideNotOverwritten)
{
    test::ScratchHome home;
    std::string path = Settings::pathOf("broken");
    files::makeFolders(files::parent(path));
    files::writeAtomically(path, "{ not json");
    Settings store("broken");
    EXPECT_EQ(store.string("anything", "fallback"), "fallback");
    store.set("fresh", true);
    EXPECT_TRUE(store.boolean("fresh"));
    int asides = 0;
    for (auto& entry : std::filesystem::directory_iterator(files::parent(path)))
        if (entry.path().filename().string().find("broken.json.unreadable-") == 0) {
            ++asides;
            EXPECT_EQ(files::read(entry.path().string()), "{ not json");
        }
    EXPECT_EQ(asides, 1);
}

TEST(Settings, FilesArePrivate)
{
    test::ScratchHome home;
    Settings store("private");
    store.set("clientSecret", "s");
    auto perms = std::filesystem::status(store.path()).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Settings, RemovingTheDomainDeletesItsFile)
{
    test::ScratchHome home;
    Settings store("gone");
    store.set("a", 1);
    ASSERT_TRUE(files::exists(store.path()));
    store.removePersistentDomain();
    EXPECT_FALSE(files::exists(store.path()));
    EXPECT_FALSE(store.contains("a"));
}

TEST(Settings, AStartRemovesTheCopyAKilledWriterLeft)
{
    test::ScratchHome home;
    std::string path = Settings::pathOf(Settings::applicationDomain);
    files::makeFolders(files::parent(path));
    // A writer killed after writing its temporary copy, before the rename.
    pid_t writer = ::fork();
    if (writer == 0) {
        std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-48151623";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        std::string copy(1536 * 1024, ' ');
        [[maybe_unused]] auto n = ::write(fd, copy.data(), copy.size());
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string stale = path + ".tmp-" + std::to_string(writer) + "-48151623";
    std::string live = path + ".tmp-" + std::to_string(::getppid()) + "-7";
    ASSERT_TRUE(files::exists(stale));
    ::close(::open(live.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));  // a writer still at work

    Settings store(Settings::applicationDomain);
    EXPECT_FALSE(files::exists(stale));
    EXPECT_TRUE(files::exists(live));
    EXPECT_FALSE(files::exists(path)) << "nothing was saved";
}

} // namespace
