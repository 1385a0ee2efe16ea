/*
 * Hands made-up service documents straight to CloudLibrary::merge and checks both of its results:
 * what it stores on this computer and the JSON it returns to be sent up. No sync round runs, so
 * nothing here depends on the scripted service's answers. Themes, deletions, the active choice and
 * the rules live in the settings store, and several tests merge repeatedly because the outcome
 * depends on what the previous merge recorded there. The later tests cover previews and effect
 * checks, which merge obtains through hooks that must be set before make().
 */
#include "LibraryTesting.h"

#include "themes/CustomEffect.h"
#include "themes/ThemeRules.h"

namespace ovra::testing {
namespace {

json::Value styleJSON(const ThemeStyle& style = {}) { return json::Value::parse(style.encoded()); }

json::Value live(double at, const std::string& name = "Remote")
{
    return {{"name", name}, {"style", styleJSON()}, {"updatedAt", at}};
}

// Serves as input and as expected output: a deletion that goes up is compared with this whole
// object, so the name and the empty style are part of the format merge must produce.
json::Value tombstone(double at)
{
    return {{"name", "deleted"}, {"style", json::Value::object()}, {"updatedAt", at}, {"deleted", true}};
}

class MergeTest : public LibraryTest {
protected:
    void addLocal(const std::string& id, std::optional<double> at, const std::string& name = "Local")
    {
        ThemeLibrary::upsert({id, name, ThemeStyle{}, at});
    }
    void addTombstone(const std::string& id, double at)
    {
        // Writes the setting directly, so the deletion can carry a chosen time and needs no theme
        // to have existed. Earlier entries are kept, so several calls add up.
        json::Value tombs = store->value("deletedThemes").value_or(json::Value::object());
        tombs[id] = at;
        store->set("deletedThemes", tombs);
    }
    std::optional<CustomTheme> stored(const std::string& id)
    {
        ThemeLibrary::synchronize();
        for (const CustomTheme& theme : ThemeLibrary::decoded()->list)
            if (theme.id == id)
                return theme;
        return std::nullopt;
    }
    json::Value mergeWith(json::Value themes)
    {
        // A null argument leaves the themes key out altogether. That differs from an empty object,
        // which is a list that names no theme, and merge treats the two differently.
        json::Value fetched = json::Value::object();
        if (!themes.is_null())
            fetched["themes"] = std::move(themes);
        return library->merge(fetched);
    }
};

TEST_F(MergeTest, ThemesAndDeletionsFollowTheLaterWriter)
{
    enum class Sent { Nothing, Live, Tombstone };
    struct Case {
        const char* what;
        std::optional<double> local;    // a local copy with this time
        std::optional<double> localTomb;
        json::Value remote;             // null: the service doesn't list it
        std::optional<double> after;    // the local copy's time afterwards; none: no local copy
        Sent sent;
        bool tombKept;
    };
    // Equal times go to a deletion first and to the local copy next. With 10 on both sides a local
    // theme stays, but it goes away if the remote entry is a tombstone. A remote edit needs 11 to
    // undo a local deletion at 10.
    const Case cases[] = {
        {"a newer remote copy is taken", 10, {}, live(20), 20, Sent::Nothing, false},
        {"the local copy wins a tie", 10, {}, live(10), 10, Sent::Nothing, false},
        {"a newer local copy goes up", 30, {}, live(20), 30, Sent::Live, false},
        {"a deletion wins a tie", 10, {}, tombstone(10), {}, Sent::Nothing, false},
        {"an older deletion loses to a newer edit", 30, {}, tombstone(20), 30, Sent::Live, false},
        {"a local deletion wins a tie", {}, 10, live(10), {}, Sent::Tombstone, true},
        {"a newer remote edit brings a deleted theme back", {}, 10, live(11), 11, Sent::Nothing, false},
        {"a deletion the service applied is forgotten", {}, 10, tombstone(10), {}, Sent::Nothing, false},
        {"a deletion of a theme the service dropped is forgotten", {}, 10, nullptr, {}, Sent::Nothing, false},
        {"a theme only here goes up", 10, {}, nullptr, 10, Sent::Live, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the themes and tombstones of the previous case, which would otherwise take part in
        // this merge.
        store->removePersistentDomain();
        make(std::nullopt);
        if (c.local)
            addLocal("my-t", c.local);
        if (c.localTomb)
            addTombstone("my-t", *c.localTomb);
        // When the case has no remote copy the list is still present, only empty. That is how the
        // service says it dropped the theme, and it is why the tombstone may be forgotten.
        json::Value themes = json::Value::object();
        if (!c.remote.is_null())
            themes["my-t"] = c.remote;
        json::Value out = mergeWith(themes);
        auto after = stored("my-t");
        EXPECT_EQ(after.has_value(), c.after.has_value());
        // The check above doesn't stop the test when it fails, so both values must be present
        // before they are read.
        if (after && c.after) {
            EXPECT_EQ(after->updatedAt, c.after);
        }
        // If merge returned no themes key, this gives null, and null contains nothing. A merge
        // with nothing to send passes either way.
        const json::Value& sent = out["themes"];
        switch (c.sent) {
        case Sent::Nothing: EXPECT_FALSE(sent.contains("my-t")) << sent.dump(); break;
        case Sent::Live:
            ASSERT_TRUE(sent.contains("my-t"));
            EXPECT_EQ(sent["my-t"]["updatedAt"], *c.local);
            EXPECT_FALSE(sent["my-t"]["style"].contains("imagePath"));
            break;
        case Sent::Tombstone: EXPECT_EQ(sent["my-t"], tombstone(*c.localTomb)); break;
        }
        EXPECT_EQ(ThemeLibrary::deleted().contains("my-t"), c.tombKept);
        // Assigning in make() would build the new client before destroying the old one; resetting
        // here keeps two from being alive at once.
        library.reset();
    }
}

TEST_F(MergeTest, TombstonesStayUntilTheServicesListReadsAndSaysSo)
{
    make(std::nullopt);
    addTombstone("my-a", 5);
    addTombstone("my-b", 6);
    // No list at all: nothing is known of either.
    mergeWith(nullptr);
    EXPECT_EQ(ThemeLibrary::deleted().size(), 2u);
    // One entry that can't be read says nothing of that theme; the list still says my-b is gone.
    mergeWith({{"my-a", 12}});
    EXPECT_EQ(ThemeLibrary::deleted(), (std::map<std::string, double>{{"my-a", 5}}));
}

TEST_F(MergeTest, WhatComesFromTheServiceIsCheckedBeforeItIsKept)
{
    make(std::nullopt);
    json::Value withPath = live(20, std::string(60, 'n'));
    // A path from the service would refer to a file on this computer, so the style is taken
    // without it.
    withPath["style"]["imagePath"] = "/etc/passwd";
    json::Value broken = live(20);
    broken["style"] = {{"font", "Not A Font"}};
    // Only my-path gets in. The others fail on an unknown font, on an id that doesn't start with
    // "my-", and on an id of 3 + 62 = 65 characters.
    json::Value out = mergeWith({
        {"my-path", withPath},
        {"my-broken", broken},
        {"theirs-1", live(20)},
        {"my-" + std::string(62, 'x'), live(20)},
    });
    auto taken = stored("my-path");
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(taken->style.imagePath.has_value());
    // The name came with 60 characters and is cut to 40 rather than making the theme unacceptable.
    EXPECT_EQ(taken->name, std::string(40, 'n'));
    EXPECT_EQ(ThemeLibrary::decoded()->list.size(), 1u);
    // A rejected entry is simply left alone: merge sends neither a replacement nor a deletion for
    // it.
    EXPECT_TRUE(out["themes"].empty());
}

TEST_F(MergeTest, ALockedWriteKeepsAnEditMadeSinceTheSnapshot)
{
    // The merge decided on what it read; the connector wrote a newer copy meanwhile.
    addLocal("my-t", 50, "Connector's");
    // Both calls carry 40, the time the merge had seen, while the stored copy is at 50. They must
    // compare again at the moment of writing and report false, or the connector's edit would be
    // lost.
    EXPECT_FALSE(ThemeLibrary::upsertIfNewer({"my-t", "Older", ThemeStyle{}, 40}));
    EXPECT_FALSE(ThemeLibrary::removeQuietlyUnlessNewer("my-t", 40));
    EXPECT_EQ(stored("my-t")->name, "Connector's");
    EXPECT_TRUE(ThemeLibrary::upsertIfNewer({"my-t", "Newer", ThemeStyle{}, 60}));
    EXPECT_EQ(stored("my-t")->name, "Newer");
    // An equal time is enough to remove, 60 against 60, in line with deletions winning ties.
    EXPECT_TRUE(ThemeLibrary::removeQuietlyUnlessNewer("my-t", 60));
    EXPECT_FALSE(stored("my-t").has_value());
}

TEST_F(MergeTest, ALocalThemeWithoutATimeGoesUpWithTheCurrentOne)
{
    make(std::nullopt);
    addLocal("my-t", std::nullopt);
    json::Value out = mergeWith(json::Value::object());
    // Nothing advances the virtual clock between the merge and this line, so the expected time is
    // exact, in whole milliseconds.
    double now = std::round(std::chrono::duration<double, std::milli>(loop.now().time_since_epoch()).count());
    EXPECT_EQ(out["themes"]["my-t"]["updatedAt"], now);
    // The time is given to the outgoing copy only; the stored theme still has none.
    EXPECT_FALSE(stored("my-t")->updatedAt.has_value());
}

TEST_F(MergeTest, TheActiveThemeAndTheRulesFollowTheNewerChoice)
{
    make(std::nullopt);
    store->set("theme", "dusk");
    // First contact: this computer's choice and rules go up.
    json::Value out = library->merge(json::Value::object());
    EXPECT_EQ(out["active"], "dusk");
    ASSERT_TRUE(out.contains("rules"));
    // The time merge stamped on our choice. The steps below are placed around it, since only the
    // order of the times counts.
    double sentAt = out["activeAt"].get<double>();

    // A newer choice made elsewhere is taken and not echoed; an older one is ignored.
    json::Value rules = json::Value::parse(ThemeRules{.byTime = true}.encoded());
    out = library->merge({{"active", "daylight"}, {"activeAt", sentAt + 1}, {"rules", rules}, {"rulesAt", sentAt + 1}});
    EXPECT_EQ(store->string("theme"), "daylight");
    EXPECT_FALSE(out.contains("active"));
    EXPECT_FALSE(out.contains("rules"));
    EXPECT_TRUE(ThemeRules::decode(store->data(ThemeRules::settingsKey).value_or("")).byTime);
    // The choice taken above was recorded at sentAt + 1, so this one at sentAt is older and
    // changes nothing.
    out = library->merge({{"active", "midnight"}, {"activeAt", sentAt}});
    EXPECT_EQ(store->string("theme"), "daylight");
    EXPECT_FALSE(out.contains("active"));

    // A choice of a theme unknown here is recorded, not applied; the next merge sends ours.
    out = library->merge({{"active", "my-nowhere"}, {"activeAt", sentAt + 5}});
    EXPECT_EQ(store->string("theme"), "daylight");
    out = library->merge(json::Value::object());
    // What goes up is the theme in use here, not the recorded id that couldn't be applied.
    EXPECT_EQ(out["active"], "daylight");
}

TEST_F(MergeTest, APreviewRequestIsTakenOnceAndShownOnlyWhileFresh)
{
    make(std::nullopt);
    double now = std::round(std::chrono::duration<double, std::milli>(loop.now().time_since_epoch()).count());
    json::Value fresh = {{"previewRequest", {{"id", "dusk"}, {"at", now - 1000}}}};
    // The flag reports that the request was taken. Merging the same document again doesn't raise
    // it, because the time of the last request taken is remembered.
    EXPECT_EQ(library->merge(fresh).value("clearPreview", false), true);
    EXPECT_FALSE(library->merge(fresh).contains("clearPreview"));
    json::Value stale = {{"previewRequest", {{"id", "dusk"}, {"at", now - 2000}}}};
    EXPECT_FALSE(library->merge(stale).contains("clearPreview"));  // older than the one taken
}

TEST_F(MergeTest, AtMostThreePreviewsARoundNewestFirstAndNeverTwice)
{
    std::vector<std::string> rendered;
    // Records the order in which previews are asked for, and returns none for one theme to act as
    // a failed rendering.
    hooks.preview = [&](const OverlayTheme& theme) -> std::optional<CloudLibrary::Preview> {
        rendered.push_back(theme.id);
        if (theme.id == "my-broken")
            return std::nullopt;
        return CloudLibrary::Preview{.jpeg = "JPEG", .cost = "cheap", .design = "fine", .swipe = std::nullopt};
    };
    make(std::nullopt);
    json::Value remote = json::Value::object();
    for (int i = 1; i <= 5; ++i) {
        // Both sides get the same time, 10 to 50, so the themes themselves need no exchange and
        // only the previews are left to decide.
        std::string id = "my-" + std::to_string(i);
        addLocal(id, i * 10);
        remote[id] = live(i * 10);
    }
    addLocal("my-broken", 100);
    remote["my-broken"] = live(100);
    // The newest theme of all, but the service doesn't list it yet, so no preview is made for it.
    addLocal("my-unlisted", 200);
    json::Value out = library->merge({{"themes", remote}, {"previewAt", {{"my-5", 50}}}});
    // my-broken, at 100, is tried first, and its failure doesn't use up a place. my-5 is skipped
    // because the service has its preview for time 50. The three places go to 40, 30 and 20.
    EXPECT_EQ(rendered, (std::vector<std::string>{"my-broken", "my-4", "my-3", "my-2"}));
    ASSERT_EQ(out["previews"].size(), 3u);
    EXPECT_EQ(out["previews"]["my-4"]["jpeg"], "SlBFRw==");
    EXPECT_EQ(library->previewsSending(), (std::map<std::string, double>{{"my-4", 40}, {"my-3", 30}, {"my-2", 20}}));
    // Writes by hand the record of previews already sent, as no upload takes place in this test.
    store->set("cloudPreviewSent", json::Value{{"my-4", 40}, {"my-3", 30}, {"my-2", 20}});
    rendered.clear();
    out = library->merge({{"themes", remote}, {"previewAt", {{"my-5", 50}}}});
    // my-broken was never sent, so it is tried again; my-1 is the only other theme still without a
    // preview.
    EXPECT_EQ(rendered, (std::vector<std::string>{"my-broken", "my-1"}));
}

TEST_F(MergeTest, ChecksGoUpOnlyWhenTheServiceLacksThemAndRunOncePerSource)
{
    std::map<std::string, CheckResult> saved;
    std::vector<std::string> checked;
    hooks.checks.savedEffect = [&](const std::string& hash) -> std::optional<CheckResult> {
        auto found = saved.find(hash);
        return found == saved.end() ? std::nullopt : std::optional(found->second);
    };
    // Reports completion at once but leaves saved empty, so the following merges still find no
    // result for this source.
    hooks.checks.checkEffect = [&](const std::string& source, std::function<void()> done) {
        checked.push_back(source);
        done();
    };
    make(std::nullopt);
    ThemeStyle style;
    style.customEffect = CustomEffect{.name = "e", .source = "void main(){}"};
    ThemeLibrary::upsert({"my-fx", "FX", style, 10});
    std::string hash = CustomEffects::hash("void main(){}");

    library->merge(json::Value::object());
    EXPECT_TRUE(checked.empty());  // before start() nothing is checked
    library->start();
    library->merge(json::Value::object());
    library->merge(json::Value::object());
    // Two merges after start() lead to one check: the source is remembered as checked even though
    // no result was saved.
    EXPECT_EQ(checked.size(), 1u);

    // The result is stored under the source's hash but goes up under the theme's id, with the hash
    // beside it.
    saved[hash] = CheckResult{.ok = false, .error = "Too slow.", .gpuMs = 4.5};
    json::Value out = library->merge(json::Value::object());
    EXPECT_EQ(out["effectChecks"]["my-fx"],
              (json::Value{{"hash", hash}, {"ok", false}, {"error", "Too slow."}, {"gpuMs", 4.5}}));
    json::Value entry = live(10);
    // A matching hash alone shows that the service has this check, so the result isn't sent again.
    entry["effectCheck"] = {{"hash", hash}};
    out = library->merge({{"themes", {{"my-fx", entry}}}});
    EXPECT_FALSE(out.contains("effectChecks"));
}

} // namespace
} // namespace ovra::testing
