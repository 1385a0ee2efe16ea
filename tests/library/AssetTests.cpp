/*
 * Runs the library's asset download against scripted replies and checks what it reports back for
 * the service. A listing maps asset ids to their details; the client fetches the ids it doesn't
 * know, stores or refuses what arrives, and returns a check for each settled id that the service
 * hasn't marked as checked. Stored assets and remembered refusals persist between rounds, and that
 * is what prevents a second download.
 */
#include "LibraryTesting.h"

#include "platform/AssetStore.h"
#include "platform/Base64.h"

namespace ovra::testing {
namespace {

constexpr const char* square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="8"><rect width="16" height="8" fill="red"/></svg>)";

class AssetTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The id is everything after "asset=", whose six characters are skipped, so it has to be
        // the last thing in the address. Unknown ids get a 404, but are counted first.
        service.override = [this](const HttpRequest& r) {
            auto at = r.url.find("asset=");
            if (at == std::string::npos)
                return service.standard(r);
            std::string id = r.url.substr(at + 6);
            ++asked[id];
            auto reply = replies.find(id);
            return reply == replies.end() ? HttpResponse{404, {}, ""} : reply->second;
        };
        make();
    }
    std::optional<json::Value> fetch(json::Value listing)
    {
        std::optional<json::Value> result;
        spawn([&]() -> Task<void> {
            std::string token = "t0k";
            result = co_await library->fetchAssets(std::move(listing), std::move(token));
        });
        // The coroutine writes into the local result, so it has to finish before this returns.
        loop.runUntilSettled();
        return result;
    }
    std::map<std::string, HttpResponse> replies;
    std::map<std::string, int> asked;
};

TEST_F(AssetTest, AssetsComeOnceAndAreReportedUntilTheServiceHasTheirCheck)
{
    replies["pic-1"] = {200, {}, json::write(json::Value{{"svg", square}})};
    replies["nothing"] = {200, {}, "{}"};
    // 5 << 20 is 5,242,880 characters, over the 4 MiB of 4,194,304. As base64 they would decode to
    // 3,932,160 bytes, under it, so the refusal doesn't come from the decoded size.
    replies["huge"] = {200, {}, json::write(json::Value{{"data", std::string(5 << 20, 'A')}})};
    replies["junk"] = {200, {}, "[]"};
    // Three characters ("abc") are too few where four ("huge") will do, and 25 are too many; a
    // hyphen is fine, an underscore or a dot isn't.
    json::Value listing = {
        {"pic-1", {{"name", "Red"}}}, {"nothing", json::Value::object()}, {"huge", json::Value::object()},
        {"junk", json::Value::object()}, {"gone", json::Value::object()},
        // Ids of the wrong form are neither fetched nor reported.
        {"abc", json::Value::object()}, {std::string(25, 'a'), json::Value::object()},
        {"ab_cd", json::Value::object()}, {"ab.cd", json::Value::object()},
    };
    auto checks = fetch(listing);
    ASSERT_TRUE(checks.has_value());
    // An SVG is drawn at least 1024 pixels on its longer side.
    EXPECT_EQ((*checks)["pic-1"], (json::Value{{"ok", true}, {"width", 1024}, {"height", 512}}));
    EXPECT_EQ((*checks)["nothing"]["ok"], false);
    EXPECT_EQ((*checks)["huge"], (json::Value{{"ok", false}, {"error", "It's larger than 4 MiB."}}));
    EXPECT_EQ(checks->size(), 3u);  // 404 and a reply that isn't an object: tried again later
    EXPECT_EQ(AssetStore::all().at("pic-1").name, "Red");
    for (const char* id : {"abc", "ab_cd", "ab.cd"})
        EXPECT_FALSE(asked.contains(id)) << id;

    // Next round: nothing known is fetched again; refusals and presence are said until checked.
    listing["pic-1"]["check"] = true;
    listing["huge"]["check"] = true;
    // The two checked ids drop out of the report, "nothing" is repeated from memory, and the two
    // unsettled ones are asked for again.
    checks = fetch(listing);
    EXPECT_EQ(asked["pic-1"], 1);
    EXPECT_EQ(asked["nothing"], 1);
    EXPECT_EQ(asked["huge"], 1);
    EXPECT_EQ(asked["junk"], 2);
    EXPECT_EQ(asked["gone"], 2);
    EXPECT_EQ(*checks, (json::Value{{"nothing", (*checks)["nothing"]}}));
}

TEST_F(AssetTest, AtMostFortyEntriesAreLookedAtARound)
{
    json::Value listing = json::Value::object();
    for (int i = 0; i < 45; ++i)
        listing["asset-" + std::to_string(100 + i)] = json::Value::object();
    fetch(listing);
    // Every id gets a 404 here, so the 45 entries would make 45 requests without the limit; five
    // are left out.
    EXPECT_EQ(asked.size(), 40u);
}

TEST_F(AssetTest, AFullStoreDefersDownloadsInsteadOfRefusingThemForever)
{
    AssetStore::Index full;
    for (int i = 0; i < AssetStore::maxAssets; ++i)
        full["have-" + std::to_string(i)] = AssetStore::Entry{.name = "x", .kind = "image", .file = "x.png"};
    AssetStore::save(full);
    replies["late-1"] = {200, {}, json::write(json::Value{{"svg", square}})};
    auto checks = fetch({{"late-1", json::Value::object()}});
    EXPECT_FALSE(asked.contains("late-1"));
    EXPECT_TRUE(checks->empty());
    // A remembered refusal would keep the asset from being fetched once there is room, as the
    // second half shows.
    EXPECT_FALSE(store->value("assetFailures")->contains("late-1"));
    AssetStore::save({});
    checks = fetch({{"late-1", json::Value::object()}});
    EXPECT_EQ((*checks)["late-1"]["ok"], true);
}

TEST_F(AssetTest, AnEmptyListingLeavesTheRefusalsAlone)
{
    store->set("assetFailures", json::Value{{"old-1", "Too long."}});
    // No value at all, unlike the empty object that a listing with nothing to report gives.
    EXPECT_FALSE(fetch(json::Value::object()).has_value());
    EXPECT_EQ(*store->value("assetFailures"), (json::Value{{"old-1", "Too long."}}));
}

} // namespace
} // namespace ovra::testing
