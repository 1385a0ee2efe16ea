// The client over real HTTP against the loopback stand-in of the web service (tests/peers).
#include "LibraryTesting.h"

#include "platform/AssetStore.h"
#include "platform/ChildProcess.h"
#include "platform/QtCoreInstance.h"
#include "platform/QtHttpClient.h"

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";

class StandInTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ensureQtCoreInstance();
        real = std::make_unique<QtHttpClient>();
        ChildProcess::Options options;
        options.executable = "/usr/bin/env";
        options.arguments = {"node", std::string(OVRA_PEERS_DIR) + "/library-service.mjs", "--hold", "2"};
        options.pipeInput = true;
        options.pipeOutput = true;
        options.timeLimit = 5min;
        peer = std::make_unique<ChildProcess>(options);
        auto ports = json::Value::parse(peer->readLine().value_or("{}"));
        servicePort = ports.value("service", 0);
        controlPort = ports.value("control", 0);
        ASSERT_NE(servicePort, 0);
        store->set("cloudBase", "http://127.0.0.1:" + std::to_string(servicePort));
        control("POST", "/library", {{"library", "L"}});
        token = control("POST", "/token", {{"library", "L"}})["token"];
    }
    void TearDown() override
    {
        library.reset();
        loop.runUntilSettled();
        peer.reset();
        real.reset();
        loop.runUntilSettled();
        LibraryTest::TearDown();
    }
    json::Value control(const std::string& method, const std::string& path, const json::Value& body = nullptr)
    {
        HttpRequest request;
        request.method = method;
        request.url = "http://127.0.0.1:" + std::to_string(controlPort) + path;
        if (!body.is_null())
            request.body = json::write(body);
        std::optional<HttpResponse> reply;
        spawn([&]() -> Task<void> { reply = co_await real->send(std::move(request)); });
        EXPECT_TRUE(loop.runUntil([&] { return reply.has_value(); }, 1min));
        json::Value parsed;
        return reply && json::parse(reply->body, parsed) ? parsed : json::Value();
    }
    json::Value state() { return control("GET", "/state?library=L"); }
    size_t logged(const std::string& method, const std::string& query = "")
    {
        size_t n = 0;
        for (const json::Value& entry : control("GET", "/log"))
            if (entry["method"] == method && entry["path"] == "/api/library" && entry["query"] == query)
                ++n;
        return n;
    }
    CloudLibrary& connect()
    {
        CloudLibrary::Services services;
        services.http = real.get();
        secrets->write(Keychain::service, Keychain::account, "library", token);
        library = std::make_unique<CloudLibrary>(std::move(services), hooks);
        return *library;
    }
    void syncAndWait()
    {
        bool done = false;
        spawn([&]() -> Task<void> {
            co_await library->sync();
            done = true;
        });
        ASSERT_TRUE(loop.runUntil([&] { return done; }, 5min));
        loop.runUntilSettled();
    }

    std::unique_ptr<ChildProcess> peer;
    int servicePort = 0;
    int controlPort = 0;
    std::string token;
    std::unique_ptr<QtHttpClient> real;
};

TEST_F(StandInTest, ThemesGoBothWaysAndAQuietRoundWritesNothing)
{
    json::Value theirs = {{"name", "Theirs"}, {"style", json::Value::parse(ThemeStyle{}.encoded())}, {"updatedAt", 50}};
    control("POST", "/library", {{"library", "L"}, {"document", {{"themes", {{"my-theirs", theirs}}}}}});
    ThemeLibrary::upsert({"my-mine", "Mine", ThemeStyle{}, 100});
    CloudLibrary& client = connect();
    syncAndWait();
    ASSERT_FALSE(client.error().has_value()) << *client.error();
    json::Value document = state()["document"];
    EXPECT_EQ(document["themes"]["my-mine"]["name"], "Mine");
    ThemeLibrary::synchronize();
    EXPECT_EQ(ThemeLibrary::decoded()->list.size(), 2u);

    // The write moved the revision; the next round catches up without writing anything.
    int rev = document["rev"];
    syncAndWait();
    EXPECT_EQ(client.rev(), rev);
    size_t writes = logged("PUT");
    syncAndWait();
    EXPECT_EQ(logged("PUT"), writes);
    EXPECT_EQ(state()["document"]["rev"], rev);
}

TEST_F(StandInTest, AWriteRefusedOnceLosesNothing)
{
    CloudLibrary& client = connect();
    syncAndWait();
    ThemeLibrary::upsert({"my-edit", "Edited", ThemeStyle{}, 200});
    control("POST", "/fail", {{"path", "/api/library"}, {"method", "PUT"}, {"status", 500}, {"count", 1}});
    syncAndWait();
    EXPECT_EQ(client.error(), "Couldn't save to 127.0.0.1.");
    EXPECT_FALSE(state()["document"]["themes"].contains("my-edit"));
    syncAndWait();
    EXPECT_FALSE(client.error().has_value());
    EXPECT_EQ(state()["document"]["themes"]["my-edit"]["updatedAt"], 200);
}

TEST_F(StandInTest, AnAssetArrivesAndAnOversizedOneIsReportedOnceAndNeverFetchedAgain)
{
    control("POST", "/asset", {{"library", "L"}, {"id", "logo-1"}, {"asset", {{"svg", square}}}});
    control("POST", "/asset", {{"library", "L"}, {"id", "huge-1"}, {"asset", {{"data", std::string(5 << 20, 'A')}}}});
    CloudLibrary& client = connect();
    syncAndWait();
    syncAndWait();
    ASSERT_FALSE(client.error().has_value()) << *client.error();
    EXPECT_TRUE(AssetStore::all().contains("logo-1"));
    json::Value assets = state()["document"]["assets"];
    EXPECT_EQ(assets["logo-1"]["check"]["ok"], true);
    EXPECT_EQ(assets["huge-1"]["check"], (json::Value{{"ok", false}, {"error", "It's larger than 4 MiB."}}));
    EXPECT_EQ(logged("GET", "?asset=huge-1"), 1u);
    EXPECT_EQ(logged("GET", "?asset=logo-1"), 1u);
}

TEST_F(StandInTest, TheLongPollStartsARoundWhenTheRevisionMoves)
{
    CloudLibrary& client = connect();
    client.start();
    ASSERT_TRUE(loop.runUntil([&] { return client.lastSync().has_value(); }, 5min));
    size_t reads = logged("GET");
    ThemeLibrary::upsert({"my-late", "Late", ThemeStyle{}, 300});  // not reported: waits for a round
    control("POST", "/rev", {{"library", "L"}});
    bool arrived = false;
    for (int second = 0; second < 60 && !arrived; ++second) {
        loop.advance(1s);
        loop.runUntilSettled();
        arrived = state()["document"]["themes"].contains("my-late");
    }
    ASSERT_TRUE(arrived);
    EXPECT_GT(logged("GET"), reads);
    EXPECT_EQ(state()["document"]["themes"]["my-late"]["name"], "Late");
}

} // namespace
} // namespace ovra::testing
