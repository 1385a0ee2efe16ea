// Offering to add a theme that was opened with the application: with a scripted alert, and once
// with the real one on a private X server, answered by key presses.
#include "ThemeTesting.h"

#include "platform/ChildProcess.h"
#include "support/Xvfb.h"
#include "themes/Scene.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeSharing.h"
#include "ui/ModalAlert.h"

#include <QApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

using namespace ovra;
using namespace std::chrono_literals;

namespace {

// The explicit length takes exactly the four signature bytes, and plain text follows them. The
// result starts like a JPEG but can't be decoded, which is enough for a check that looks at the
// start of the data.
const std::string fakeJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "pretend picture";
const std::string offerDetail = "It goes into Mine in Appearance, where you can change or delete it.";
// Built from offerDetail because the warning is appended to the plain text after a blank line. The
// tests compare the whole string, so a change of wording in the offer has to be repeated here.
const std::string ownCode = offerDetail +
                            "\n\nThis theme includes its own code: an animated effect for your graphics card, or a script for "
                            "its props. Ovra checks it in a separate process before using it, runs scripts without network or "
                            "file access, and turns either off if it misbehaves. Only add themes from people you trust.";

// Asks what the offer asks in a modal alert and hands the answer back, as the application does.
void offerImport(const std::function<ThemeSharing::Shared()>& read)
{
    // read runs inside importOffer. An exception it throws comes back as a warning offer instead
    // of leaving this function, which is how the failing reads below still end in an alert.
    ThemeSharing::ImportOffer offer = ThemeSharing::importOffer(read);
    ModalAlert alert;
    alert.style = offer.warning ? ModalAlert::Style::Warning : ModalAlert::Style::Informational;
    alert.title = offer.title;
    alert.detail = offer.detail;
    alert.buttons = offer.buttons;
    // The answer is the index of the pressed button, so it has to go back to the offer whose
    // buttons were shown: 0 is "Add and use", 1 is "Add" and 2 is "Cancel".
    ThemeSharing::answer(offer, alert.run());
}

// What the scripted presenter copies out of an alert. The alert itself is a local of offerImport
// and is gone by the time a test looks at the result.
struct Shown {
    ModalAlert::Style style;
    std::string title, detail;
    std::vector<std::string> buttons;
};

// Replaces the application's alert presenter with one that records the alert and returns a
// prepared answer. The presenter and the picture hooks outlive a single test, so both are saved
// before a test can change them and put back afterwards.
class ThemeImport : public ovra::testing::ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        savedPresenter = ModalAlert::presenter();
        savedPictures = ThemeSharing::pictures();
        // The lambda holds this, so it must not stay installed after the fixture is destroyed. It
        // reads answer when an alert is run, which lets a test change the answer between two
        // offers.
        ModalAlert::presenter() = [this](const ModalAlert& alert) {
            shown.push_back({alert.style, alert.title, alert.detail, alert.buttons});
            return answer;
        };
    }
    void TearDown() override
    {
        ModalAlert::presenter() = savedPresenter;
        ThemeSharing::pictures() = savedPictures;
        ThemeSettingsTest::TearDown();
    }

    // Reads the names back from the stored setting, so a test sees what was really saved. A
    // setting that doesn't exist counts as an empty list.
    static std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const CustomTheme& theme : ThemeLibrary::decode(Settings::standard().data("customThemes").value_or("[]")))
            out.push_back(theme.name);
        return out;
    }

    // A theme as a reader would return it. The accent is there so that a test can check that the
    // style, and not just the name, reached the library.
    static ThemeSharing::Shared named(std::string name)
    {
        ThemeSharing::Shared shared;
        shared.name = std::move(name);
        shared.style.accent = "#FF8800";
        return shared;
    }

    ModalAlert::Presenter savedPresenter;
    ThemeSharing::Pictures savedPictures;
    std::vector<Shown> shown;
    // Index 2 is "Cancel", so a test that sets no answer adds nothing.
    int answer = 2;
};

} // namespace

TEST_F(ThemeImport, AReadThatFailsShowsWhyAndAddsNothing)
{
    struct Case {
        const char* what;
        std::function<ThemeSharing::Shared()> read;
        std::string detail;
    };
    // The first file is one byte over the limit of 4,000,000. The two links differ from a theme
    // link in host and in scheme. The last case throws an ordinary runtime_error, whose message
    // has to appear unchanged as the detail.
    Case cases[] = {
        {"a file over 4,000,000 bytes", [] { return ThemeSharing::read(std::string(4'000'001, ' ')); },
         "That theme file is too big."},
        {"a link to another host", [] { return ThemeSharing::readLink("ovra://board?d=abc"); }, "That isn't an Ovra theme."},
        {"another scheme", [] { return ThemeSharing::readLink("https://example.com/theme?d=abc"); }, "That isn't an Ovra theme."},
        {"a file that can't be opened", []() -> ThemeSharing::Shared { throw std::runtime_error("No such file or directory"); },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        shown.clear();
        // On a successful offer 0 would mean "Add and use". Here it is the one default button, so
        // the checks below also prove that answering a failure adds no theme and doesn't touch the
        // active one.
        answer = 0;
        offerImport(c.read);
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].style, ModalAlert::Style::Warning) << c.what;
        EXPECT_EQ(shown[0].title, "Couldn't add that theme") << c.what;
        EXPECT_EQ(shown[0].detail, c.detail) << c.what;
        EXPECT_TRUE(shown[0].buttons.empty()) << "one default button: " << c.what;
        EXPECT_TRUE(names().empty()) << c.what;
        EXPECT_FALSE(settings().contains("theme")) << c.what;
    }
}

TEST_F(ThemeImport, TheOfferNamesTheThemeAndWarnsOfItsOwnCode)
{
    Scene withScript;
    withScript.script = SceneScript{"function onTick() {}"};
    Scene withoutScript;
    // One prop and no script: a scene alone must not bring up the warning about own code.
    withoutScript.props.resize(1);
    struct Case {
        const char* what;
        std::function<void(ThemeStyle&)> change;
        std::string detail;
    };
    Case cases[] = {
        {"plain", [](ThemeStyle&) {}, offerDetail},
        {"a custom effect", [](ThemeStyle& s) { s.customEffect = CustomEffect{.name = "waves", .source = "x"}; }, ownCode},
        {"a scene with a script", [&](ThemeStyle& s) { s.scene = withScript; }, ownCode},
        {"a scene without one", [&](ThemeStyle& s) { s.scene = withoutScript; }, offerDetail},
    };
    for (const Case& c : cases) {
        shown.clear();
        // Built anew for each case, so that a change made for one case doesn't carry over to the
        // next.
        ThemeSharing::Shared shared = named("Harbour");
        c.change(shared.style);
        offerImport([&] { return shared; });
        ASSERT_EQ(shown.size(), 1u) << c.what;
        // The style stays informational even when the detail warns of the theme's own code;
        // Warning is kept for reads that fail.
        EXPECT_EQ(shown[0].style, ModalAlert::Style::Informational);
        EXPECT_EQ(shown[0].title, "Add the theme \u201cHarbour\u201d?") << c.what;
        EXPECT_EQ(shown[0].detail, c.detail) << c.what;
        EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Add and use", "Add", "Cancel"})) << c.what;
    }
    EXPECT_TRUE(names().empty()) << "every offer was cancelled";
}

TEST_F(ThemeImport, EachAnswerDoesItsPart)
{
    // An active theme and a stored "Harbour" are needed first: one shows whether an answer
    // switches themes, the other forces the new names to be numbered.
    settings().set("theme", "midnight");
    ThemeLibrary::add("Harbour", ThemeStyle{});

    answer = 1;  // "Add"
    offerImport([] { return named("Harbour"); });
    // "Harbour" is taken, so the first import becomes "Harbour 2"; the next one finds both taken
    // and becomes "Harbour 3".
    EXPECT_EQ(names(), (std::vector<std::string>{"Harbour", "Harbour 2"}));
    EXPECT_EQ(settings().string("theme"), "midnight") << "Add leaves the active theme";

    answer = 0;  // "Add and use"
    offerImport([] { return named("Harbour"); });
    EXPECT_EQ(shown.back().title, "Add the theme \u201cHarbour\u201d?") << "the name as read, before numbering";
    auto stored = ThemeLibrary::decode(settings().data("customThemes").value_or("[]"));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back().name, "Harbour 3");
    EXPECT_EQ(stored.back().style.accent, "#FF8800");
    // The setting holds the theme's id, not its name.
    EXPECT_EQ(settings().string("theme"), stored.back().id) << "Add and use makes it the active theme";
}

TEST_F(ThemeImport, CancelRemovesThePictureTheFileBrought)
{
    // The hook returns the same bytes whatever path it is asked for, so the picture path in the
    // style below doesn't have to exist.
    ThemeSharing::pictures().jpeg = [](const std::optional<std::string>&) { return std::optional<std::string>(fakeJpeg); };
    // Judges the bytes by looksLikePicture, because the pretend JPEG would not survive real
    // decoding.
    ThemeSharing::pictures().opensAsPicture = ThemeSharing::looksLikePicture;
    ThemeStyle style;
    style.background = BackgroundKind::Image;
    style.imagePath = "/somewhere/picture.jpg";
    auto file = ThemeSharing::fileData("Photo", style);
    ASSERT_TRUE(file);

    std::optional<std::string> stored;
    // Notes the path the picture was stored under, since offerImport doesn't hand the theme back.
    // The picture is on disk before the question is asked, so cancelling has to delete it again.
    auto read = [&] {
        ThemeSharing::Shared shared = ThemeSharing::read(*file);
        stored = shared.style.imagePath;
        return shared;
    };
    answer = 2;  // "Cancel"
    offerImport(read);
    ASSERT_TRUE(stored) << "reading the file stored its picture";
    EXPECT_FALSE(std::filesystem::exists(*stored)) << "a cancelled import leaves no file behind";
    EXPECT_TRUE(names().empty());

    // The same file is read a second time, which stores its picture anew and replaces the noted
    // path.
    answer = 1;
    offerImport(read);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::filesystem::exists(*stored)) << "an added theme keeps its picture";
    auto added = ThemeLibrary::decode(settings().data("customThemes").value_or("[]"));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].style.imagePath, stored);
}

namespace ovra::testing {

// The second process: offers a theme with the platform's own alert on the display it was given and
// prints the id it added and the active theme afterwards.
int alertChild()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast it; static storage takes care of that.
    static int argc = 1;
    static char name[] = "themes_tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ThemeSharing::Shared shared;
    shared.name = "Harbour";
    shared.style.accent = "#3366CC";
    offerImport([&] { return shared; });
    std::string id;
    for (const CustomTheme& theme : ThemeLibrary::decode(Settings::standard().data("customThemes").value_or("[]")))
        if (theme.name == "Harbour")
            id = theme.id;
    // "-" stands for a missing id or setting, so the line has two fields in either case and the
    // parent can split it at the space.
    std::printf("%s %s\n", id.empty() ? "-" : id.c_str(), Settings::standard().string("theme", "-").c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace ovra::testing

namespace {

// Runs xdotool once against the given display and returns what it printed, without trailing
// newlines and spaces. Newlines in between stay, so several results remain one per line, and an
// empty string means that nothing was printed.
std::string run(const std::vector<std::string>& arguments, const std::string& display)
{
    ChildProcess::Options options;
    options.executable = "/usr/bin/xdotool";
    options.arguments = arguments;
    options.environment = {{"DISPLAY", display}};
    options.pipeOutput = true;
    options.errorToNull = true;
    options.timeLimit = 10s;
    ChildProcess child(options);
    // The output is read to its end before waiting; a child blocked on a full pipe would not exit.
    std::string out = child.readAllOutput();
    child.wait();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

TEST(ThemeImportOnScreen, ReturnOnTheRealAlertAddsTheThemeAndMakesItActive)
{
    // There is no fixture here, so the test clears the settings itself, before it starts and once
    // it is done.
    ovra::testing::resetThemeSettings();
    // The time limits are nested: the server gets 90 seconds, the child on it 60, and the search
    // for the window 30.
    ovra::testing::Xvfb xvfb({.timeLimit = 90s, .quiet = true});
    ASSERT_TRUE(xvfb.started()) << "Xvfb did not start";
    std::string display = xvfb.display();

    ChildProcess::Options options;
    options.executable = ChildProcess::selfExecutable();
    // Starts this same test program again in the role "alert", which runThemesChild maps to
    // alertChild. The xcb platform makes Qt draw on the X display named here.
    options.environment = {{"OVRA_THEMES_CHILD", "alert"}, {"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}};
    options.pipeOutput = true;
    options.timeLimit = 60s;
    ChildProcess child(options);

    // The alert's window, once it is mapped.
    std::string window;
    auto start = std::chrono::steady_clock::now();
    while (window.empty() && std::chrono::steady_clock::now() - start < 30s) {
        // The pattern is anchored to the start of the offer's title, so an alert titled "Couldn't
        // add that theme" would not match.
        window = run({"search", "--onlyvisible", "--name", "^Add the theme"}, display);
        if (window.empty())
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(window.empty()) << "no alert appeared";
    // The search may print several window ids, one per line; the first is used. Without a newline
    // find gives npos and the whole string is kept.
    window = window.substr(0, window.find('\n'));
    EXPECT_TRUE(ThemeLibrary::decode(Settings::standard().data("customThemes").value_or("[]")).empty())
        << "nothing is added before the answer";
    // The key press goes to the window that has the focus, so --sync waits for the focus to arrive
    // before Return is sent.
    run({"windowfocus", "--sync", window}, display);
    run({"key", "--clearmodifiers", "Return"}, display);

    auto line = child.readLine();
    ASSERT_TRUE(line) << "the alert was not answered";
    EXPECT_EQ(child.wait(), 0);
    // The line is "id active", as alertChild prints it, and is cut at the first space.
    std::string id = line->substr(0, line->find(' '));
    std::string active = line->substr(line->find(' ') + 1);
    ASSERT_NE(id, "-") << "Return pressed the default button, which adds";
    EXPECT_EQ(active, id) << "and makes it the active theme";
    auto stored = ThemeLibrary::decode(Settings::standard().data("customThemes").value_or("[]"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Harbour");
    EXPECT_EQ(stored[0].style.accent, "#3366CC");
    EXPECT_EQ(Settings::standard().string("theme"), id);
    ovra::testing::resetThemeSettings();
}
