// The record of a playable Spotify item, its JSON form and the recent picks kept in the settings.
#include "platform/Settings.h"
#include "widgets/SpotifyPick.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

using namespace ovra;

namespace {

// The process id in the domain name keeps test programs that run side by side apart. Tests within
// one process share the name, so the destructor empties the domain after each of them, failed ones
// included, and the next begins without picks.
class RecentPicks : public ::testing::Test {
protected:
    ~RecentPicks() override { settings->removePersistentDomain(); }
    SpotifyPick pick(int n, std::string subtitle = "")
    {
        return {"track", "spotify:track:" + std::to_string(n), "Song " + std::to_string(n), subtitle, std::nullopt};
    }
    std::vector<std::string> uris()
    {
        // Reads the settings anew at each call, so the comparisons see what was stored and not a
        // copy held by the test.
        std::vector<std::string> out;
        for (auto& p : SpotifyPick::recent(*settings))
            out.push_back(p.uri);
        return out;
    }
    std::shared_ptr<Settings> settings =
        std::make_shared<Settings>("com.quillmore.ovra.spotify-picks-test-" + std::to_string(::getpid()));
};

TEST(SpotifyPick, ItsJSONFormRoundTripsAndRefusesLooseData)
{
    SpotifyPick bare{"track", "spotify:track:1", "Song", "Band", std::nullopt};
    // A missing image leaves its key out instead of writing null, though decoding accepts null
    // too, as the first case below shows.
    EXPECT_FALSE(bare.json().contains("image"));
    EXPECT_EQ(SpotifyPick::decode(bare.json()), bare);
    SpotifyPick pictured = bare;
    pictured.image = "https://i.scdn.co/image/ab67";
    EXPECT_EQ(SpotifyPick::decode(pictured.json()), pictured);
    EXPECT_NE(bare, pictured);

    struct Case {
        const char* json;
        bool decodes;
    };
    // One wrong field refuses the whole record: a missing subtitle, a number as the name, or an
    // image that is neither null nor a URL. An unknown key is ignored.
    const Case cases[] = {
        {R"({"kind":"track","uri":"spotify:track:1","name":"S","subtitle":"","image":null,"extra":1})", true},
        {R"({"kind":"track","uri":"spotify:track:1","name":"S"})", false},
        {R"({"kind":"track","uri":"spotify:track:1","name":3,"subtitle":""})", false},
        {R"({"kind":"track","uri":"spotify:track:1","name":"S","subtitle":"","image":"not a url"})", false},
        {R"({"kind":"track","uri":"spotify:track:1","name":"S","subtitle":"","image":5})", false},
        {R"(["track"])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpotifyPick::decode(nlohmann::json::parse(c.json)).has_value(), c.decodes) << c.json;

    SpotifyPick other = bare;
    other.subtitle = "Other";
    // The id leaves the subtitle out while equality includes it. That is how a pick with newer
    // text can replace its older self in the recent list.
    EXPECT_EQ(other.id(), bare.id());
    EXPECT_NE(other, bare);
}

TEST_F(RecentPicks, RememberingPutsThePickFirstReplacingItsOlderSelfAndKeepsSix)
{
    EXPECT_TRUE(SpotifyPick::recent(*settings).empty());
    for (int n = 1; n <= 6; ++n)
        SpotifyPick::remember(pick(n), *settings);
    EXPECT_EQ(uris(), (std::vector<std::string>{"spotify:track:6", "spotify:track:5", "spotify:track:4",
                                                "spotify:track:3", "spotify:track:2", "spotify:track:1"}));
    // Same uri, different subtitle: the old entry for 3 goes and the new one leads, giving 3, 6,
    // 5, 4, 2, 1, still six. Remembering 7 next pushes out the last, which is 1.
    SpotifyPick::remember(pick(3, "newer"), *settings);
    auto recent = SpotifyPick::recent(*settings);
    ASSERT_EQ(recent.size(), 6u);
    EXPECT_EQ(recent[0], pick(3, "newer"));
    SpotifyPick::remember(pick(7), *settings);
    EXPECT_EQ(uris(), (std::vector<std::string>{"spotify:track:7", "spotify:track:3", "spotify:track:6",
                                                "spotify:track:5", "spotify:track:4", "spotify:track:2"}));
}

TEST_F(RecentPicks, ABadElementIsDroppedAloneAndForeignDataReadsAsNone)
{
    settings->setData(SpotifyPick::recentKey,
                      R"([{"kind":"track","uri":"spotify:track:1","name":"One","subtitle":""},
                          {"kind":"track","uri":"spotify:track:2","name":"No subtitle"},
                          "text",
                          {"kind":"playlist","uri":"spotify:playlist:3","name":"Three","subtitle":"9 songs"}])");
    // The record without a subtitle and the bare text are skipped, and their neighbours keep their
    // order.
    EXPECT_EQ(uris(), (std::vector<std::string>{"spotify:track:1", "spotify:playlist:3"}));
    SpotifyPick::remember(pick(4), *settings);
    // Remembering builds on the entries that could be read, so the bad ones do not come back.
    EXPECT_EQ(uris(), (std::vector<std::string>{"spotify:track:4", "spotify:track:1", "spotify:playlist:3"}));

    // An object instead of an array, text that is no JSON, and an array without one usable element
    // read as an empty list and do not throw.
    for (const char* foreign : {"{}", "not json", "[1,2]"}) {
        settings->setData(SpotifyPick::recentKey, foreign);
        EXPECT_TRUE(SpotifyPick::recent(*settings).empty()) << foreign;
    }
    settings->set(SpotifyPick::recentKey, "a text, not data");
    EXPECT_TRUE(SpotifyPick::recent(*settings).empty());
    // A value of the wrong type does not block later writes: the new pick simply takes its place.
    SpotifyPick::remember(pick(5), *settings);
    EXPECT_EQ(uris(), std::vector<std::string>{"spotify:track:5"});
}

} // namespace
