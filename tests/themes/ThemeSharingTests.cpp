/*
 * Exercises sharing a theme as a file or as a link, and reading both back. A file may carry its
 * picture inside the JSON, and reading stores that picture under a new path in the theme picture
 * folder; a link holds compact JSON in URL-safe base64 and brings no picture. Failed reads throw
 * an error with one of three reasons, while a bad name or picture is replaced or dropped without
 * failing the read. The fixture swaps the picture hooks and the data directory, and both must be
 * put back after each test.
 */
#include "themes/ThemeSharing.h"

#include "platform/Base64.h"
#include "platform/Files.h"
#include "themes/Scene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

using ThemeSharing::Failure;

// Starts with JPEG marker bytes and goes on as plain text, so it passes a check of the leading
// bytes although no decoder could open it.
const std::string fakeJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "pretend picture";

class ThemeSharingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("ovra-sharing-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
        // Saved before the hooks are replaced. The jpeg hook below captures this fixture, so
        // leaving it installed after the test would leave a dangling pointer behind.
        saved = ThemeSharing::pictures();
        // Pictures are not decoded here: a picture is anything that begins like a JPEG.
        ThemeSharing::pictures().jpeg = [this](const std::optional<std::string>& path) -> std::optional<std::string> {
            // Remembers which path was requested, so a test can check it without a real picture on
            // disk.
            askedFor = path;
            return fakeJpeg;
        };
        ThemeSharing::pictures().opensAsPicture = ThemeSharing::looksLikePicture;
    }
    void TearDown() override
    {
        ThemeSharing::pictures() = saved;
        ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }

    // Runs a read that should fail and gives back its reason. Other exception types pass through
    // and fail the test by themselves.
    static Failure failureOf(const std::function<void()>& read)
    {
        try {
            read();
        } catch (const ThemeSharing::ReadError& e) {
            return e.failure();
        }
        ADD_FAILURE() << "the read succeeded";
        // Just a value to return: the failure recorded above already fails the test, even where
        // Unreadable was expected.
        return Failure::Unreadable;
    }
    static std::string documentWith(const char* members)
    {
        return std::string("{") + members + "}";
    }

    std::filesystem::path root;
    ThemeSharing::Pictures saved;
    std::optional<std::string> askedFor;
};

ThemeStyle pictureStyle()
{
    ThemeStyle s;
    s.background = BackgroundKind::Image;
    s.accent = "#FF8800";
    s.layout = ThemeLayout::Poster;
    return s;
}

TEST_F(ThemeSharingTest, AFileMadeHereReadsBackWithItsPicture)
{
    ThemeStyle style = pictureStyle();
    // No file is written here, because the replaced hook supplies the bytes for any path.
    style.imagePath = ThemeImages::folder() + "/mine.jpg";
    auto data = ThemeSharing::fileData("Sunset", style);
    ASSERT_TRUE(data);
    EXPECT_EQ(askedFor, style.imagePath);

    json::Value doc = json::Value::parse(*data);
    EXPECT_EQ(doc["format"], 1);
    EXPECT_EQ(doc["image"], base64::encode(fakeJpeg));
    // The sender's local path would mean nothing on another machine, so the picture travels as
    // data instead.
    EXPECT_FALSE(doc["style"].contains("imagePath"));
    EXPECT_NE(data->find("\n  \"format\": 1,"), std::string::npos);  // pretty, keys sorted: format before image
    EXPECT_LT(data->find("\"format\""), data->find("\"image\""));
    EXPECT_LT(data->find("\"accent\""), data->find("\"accentText\""));

    auto shared = ThemeSharing::read(*data);
    EXPECT_EQ(shared.name, "Sunset");
    ASSERT_TRUE(shared.style.imagePath);
    EXPECT_EQ(files::parent(*shared.style.imagePath), ThemeImages::folder());
    EXPECT_EQ(files::read(*shared.style.imagePath), fakeJpeg);
    EXPECT_TRUE(ThemeImages::isThemePicture(*shared.style.imagePath));
    // Reading cleans the style and picks its own file for the picture, so the expected style takes
    // the new path and must match in everything else.
    ThemeStyle expected = style.sanitised();
    expected.imagePath = shared.style.imagePath;
    EXPECT_EQ(shared.style, expected);
}

TEST_F(ThemeSharingTest, OnlyPictureBackgroundsWithoutABundledPictureCarryAPicture)
{
    ThemeStyle bundled = pictureStyle();
    bundled.bundledImage = "zen";
    ThemeStyle solid;
    // Neither style should embed a picture: one names a bundled picture, and the other keeps the
    // default background.
    for (const ThemeStyle& s : {bundled, solid}) {
        auto doc = json::Value::parse(*ThemeSharing::fileData("x", s));
        EXPECT_FALSE(doc.contains("image"));
    }
}

TEST_F(ThemeSharingTest, ALinkMadeHereReadsBackWithoutAPicture)
{
    ThemeStyle style = pictureStyle();
    style.imagePath = ThemeImages::folder() + "/mine.jpg";
    // Cleaned up front, because the style read from the link comes back cleaned and is compared
    // directly.
    style = style.sanitised();
    auto url = ThemeSharing::link("Sunset", style);
    ASSERT_TRUE(url);
    ASSERT_EQ(url->rfind("ovra://theme?d=", 0), 0u);
    std::string d = url->substr(15);
    // These three characters belong to ordinary base64 and have special uses in URLs; the payload
    // must use the URL-safe alphabet without padding.
    EXPECT_EQ(d.find_first_of("+/="), std::string::npos);
    auto json = base64::decode(d);
    ASSERT_TRUE(json);
    EXPECT_FALSE(json::Value::parse(*json).contains("image"));
    EXPECT_EQ(json->find('\n'), std::string::npos);

    auto shared = ThemeSharing::readLink(*url);
    EXPECT_EQ(shared.name, "Sunset");
    ThemeStyle expected = style;
    expected.imagePath.reset();
    EXPECT_EQ(shared.style, expected);
}

TEST_F(ThemeSharingTest, EachReadFailureHasItsSentence)
{
    EXPECT_EQ(ThemeSharing::message(Failure::Unreadable), "That isn't an Ovra theme.");
    EXPECT_EQ(ThemeSharing::message(Failure::NewerVersion), "That theme was made by a newer version of Ovra.");
    EXPECT_EQ(ThemeSharing::message(Failure::TooBig), "That theme file is too big.");
    try {
        ThemeSharing::read(std::string(4'000'001, ' '));
        FAIL();
    } catch (const ThemeSharing::ReadError& e) {
        EXPECT_STREQ(e.what(), "That theme file is too big.");
    }
}

TEST_F(ThemeSharingTest, FileReadOutcomes)
{
    struct Case { std::string bytes; std::optional<Failure> failure; };
    // Trailing spaces are valid JSON, so they bring the document to exactly 4,000,000 bytes, the
    // largest size accepted. The document itself takes 12 bytes and the padding the other
    // 3,999,988.
    std::string padded = documentWith(R"("style":{})");
    padded += std::string(4'000'000 - padded.size(), ' ');
    // The style is checked before the format: format 2 without a style object is unreadable, and
    // with one it is a newer version. A format that is text counts as absent, and 1.0 equals 1.
    // The number 18446744073709551617 is 2^64 + 1, which would wrap to 1 in a 64-bit integer and
    // wrongly pass.
    const Case cases[] = {
        {std::string(4'000'001, ' '), Failure::TooBig},
        {padded, std::nullopt},
        {"not json", Failure::Unreadable},
        {"[1,2]", Failure::Unreadable},
        {documentWith(R"("format":2,"name":"x")"), Failure::Unreadable},
        {documentWith(R"("format":2,"style":"x")"), Failure::Unreadable},
        {documentWith(R"("format":2,"name":"x","style":{})"), Failure::NewerVersion},
        {documentWith(R"("format":1,"style":{})"), std::nullopt},
        {documentWith(R"("format":"2","style":{})"), std::nullopt},
        {documentWith(R"("format":1.0,"style":{})"), std::nullopt},
        // A number that isn't format 1 is refused, whole or not, however large or small.
        {documentWith(R"("format":1.5,"style":{})"), Failure::NewerVersion},
        {documentWith(R"("format":1e300,"style":{})"), Failure::NewerVersion},
        {documentWith(R"("format":-5,"style":{})"), Failure::NewerVersion},
        {documentWith(R"("format":0,"style":{})"), Failure::NewerVersion},
        {documentWith(R"("format":18446744073709551617,"style":{})"), Failure::NewerVersion},
        {documentWith(R"("format":18446744073709551615,"style":{})"), Failure::NewerVersion},
        {documentWith(R"("format":-1e300,"style":{})"), Failure::NewerVersion},
        {documentWith(R"("style":{})"), std::nullopt},
        {documentWith(R"("style":{"font":"Papyrus"})"), Failure::Unreadable},
        {documentWith(R"("style":{"angle":"wide"})"), Failure::Unreadable},
    };
    for (const auto& c : cases) {
        if (c.failure)
            EXPECT_EQ(failureOf([&] { ThemeSharing::read(c.bytes); }), *c.failure) << c.bytes.substr(0, 60);
        else
            EXPECT_EQ(ThemeSharing::read(c.bytes).style, ThemeStyle{}.sanitised()) << c.bytes.substr(0, 60);
    }
}

TEST_F(ThemeSharingTest, NamesAreCutOrReplaced)
{
    struct Case { const char* members; std::string name; };
    const Case cases[] = {
        {R"("name":"12345678901234567890123456789012345678901234567890","style":{})", "1234567890123456789012345678901234567890"},
        {R"("name":"","style":{})", "Imported theme"},
        {R"("name":7,"style":{})", "Imported theme"},
        {R"("style":{})", "Imported theme"},
        // Controls and bidirectional overrides and isolates go, before the cut; other marks stay.
        {R"("name":"\u202Eset\u202C Sun\u0007","style":{})", "set Sun"},
        {R"("name":"a\u0000b\u001Fc\u007Fd\u0085e\u009Ff\tg\nh","style":{})", "abcdefgh"},
        {R"("name":"\u202A\u202B\u202D\u2066\u2067\u2068\u2069Sunset","style":{})", "Sunset"},
        {R"("name":"\u200FCaf\u00E9 \u2615","style":{})", "\u200F" "Caf\u00E9 \u2615"},
        {R"("name":"\u202E\u0007","style":{})", "Imported theme"},
        {R"("name":"\u202E1234567890123456789012345678901234567890\u202E123","style":{})",
         "1234567890123456789012345678901234567890"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeSharing::read(documentWith(c.members)).name, c.name);
}

TEST_F(ThemeSharingTest, ThePictureIsStoredOnlyWhenItIsOne)
{
    // A path written in the document is ignored, so a shared theme cannot point at a file on the
    // reader's machine.
    std::string withPath = documentWith(R"("style":{"imagePath":"/etc/passwd","background":"image"})");
    EXPECT_EQ(ThemeSharing::read(withPath).style.imagePath, std::nullopt);
    // Four images that must not be stored: invalid base64, valid base64 of plain text, a number
    // instead of a string, and bytes that do not begin like a JPEG. The theme still reads in each
    // case.
    for (std::string image : {std::string("\"%%%\""), "\"" + base64::encode("plain text") + "\"", std::string("42"),
                              "\"" + base64::encodeUrl(std::string(60, '\xFF')) + "\""}) {
        auto shared = ThemeSharing::read(documentWith((R"("style":{},"image":)" + image).c_str()));
        EXPECT_EQ(shared.style.imagePath, std::nullopt) << image;
    }
    // The folder may have been created, but nothing may be left in it.
    EXPECT_FALSE(std::filesystem::exists(ThemeImages::folder()) && !std::filesystem::is_empty(ThemeImages::folder()));

    // A failure while storing must not escape the read: the theme arrives without its picture.
    // TearDown restores the real hook.
    ThemeSharing::pictures().store = [](std::string_view, const std::string&) -> std::string { throw std::runtime_error("disk full"); };
    auto shared = ThemeSharing::read(documentWith((R"("style":{},"image":")" + base64::encode(fakeJpeg) + "\"").c_str()));
    EXPECT_EQ(shared.style.imagePath, std::nullopt);
}

TEST_F(ThemeSharingTest, LinkReadOutcomes)
{
    auto good = *ThemeSharing::link("Mine", ThemeStyle{});
    std::string newer = "ovra://theme?d=" + base64::encodeUrl(R"({"format":2,"style":{}})");
    // This picture would be accepted in a file, but a link ignores it.
    std::string withImage = "ovra://theme?d=" + base64::encodeUrl(R"({"style":{},"image":")" + base64::encode(fakeJpeg) + "\"}");
    struct Case { std::string url; std::optional<Failure> failure; };
    // Extra query items may stand before or after d; substr(13) keeps the "d=" and substr(15)
    // drops it. Scheme and host must match exactly, including case, so "OVRA" and "themes" are
    // refused.
    const Case cases[] = {
        {good, std::nullopt},
        {withImage, std::nullopt},
        {good + "&other=1", std::nullopt},
        {"ovra://theme?x=1&" + good.substr(13), std::nullopt},
        {newer, Failure::NewerVersion},
        {"ovra://theme?d=%%%", Failure::Unreadable},
        {"ovra://theme?d=", Failure::Unreadable},
        {"ovra://theme?d", Failure::Unreadable},
        {"ovra://theme", Failure::Unreadable},
        {"ovra://themes?d=" + good.substr(15), Failure::Unreadable},
        {"ovra://pair?d=" + good.substr(15), Failure::Unreadable},
        {"https://theme?d=" + good.substr(15), Failure::Unreadable},
        {"OVRA://theme?d=" + good.substr(15), Failure::Unreadable},
        {"ovra://theme?d=" + std::string(48'001, 'A'), Failure::Unreadable},
        {"ovra://theme?d=" + base64::encodeUrl("[]"), Failure::Unreadable},
    };
    for (const auto& c : cases) {
        if (c.failure)
            EXPECT_EQ(failureOf([&] { ThemeSharing::readLink(c.url); }), *c.failure) << c.url.substr(0, 60);
        else
            EXPECT_EQ(ThemeSharing::readLink(c.url).style.imagePath, std::nullopt) << c.url.substr(0, 60);
    }
    // Not even the link with an embedded picture may cause the folder to be created.
    EXPECT_FALSE(std::filesystem::exists(ThemeImages::folder()));
}

TEST_F(ThemeSharingTest, AThemeTooLongForALinkStillGetsOneThatIsRefused)
{
    ThemeStyle style;
    style.scene = Scene{};
    // Base64 turns three bytes into four characters, so the script alone grows from 40,000 to over
    // 53,000.
    style.scene->script = SceneScript{std::string(40'000, 'x')};
    auto url = ThemeSharing::link("Big", style);
    ASSERT_TRUE(url);
    // 48,015 is the 15-character prefix plus the 48,000 payload characters that reading allows.
    // The length is enforced when a link is read, not when it is made.
    EXPECT_GT(url->size(), 48'015u);
    EXPECT_EQ(failureOf([&] { ThemeSharing::readLink(*url); }), Failure::Unreadable);
}

TEST_F(ThemeSharingTest, StylesThatCantBeEncodedGiveNothing)
{
    ThemeStyle style;
    // JSON has no way to write NaN. The style is not cleaned before encoding, since cleaning would
    // turn this glow into 0 and both calls would succeed.
    style.glow = std::nan("");
    EXPECT_EQ(ThemeSharing::fileData("x", style), std::nullopt);
    EXPECT_EQ(ThemeSharing::link("x", style), std::nullopt);
}

} // namespace
} // namespace ovra
