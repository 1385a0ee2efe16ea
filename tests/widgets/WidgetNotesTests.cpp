// The note widgets' library and rotation, and the picture widget's sizes and pictures.
#include "platform/Base64.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "widgets/NoteLibrary.h"
#include "widgets/WidgetImages.h"
#include "widgets/WidgetView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace ovra {
namespace {

// Noon in the process's own time zone, which is what mktime reads, so the day numbers below hold
// for Berlin only when the tests run in that zone. Noon keeps the date clear of midnight on either
// side.
SystemTime berlinNoon(int y, int m, int d)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    // A negative value leaves it to mktime to work out whether summer time applies on that date.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Seconds after 1 January 2001 UTC.
SystemTime since2001(double seconds)
{
    // The cast cuts whatever is finer than the system clock's tick, but the half second in
    // -86400.5 survives it.
    return SystemTime(std::chrono::seconds(978307200)) + std::chrono::duration_cast<SystemTime::duration>(Seconds(seconds));
}

WidgetView textView(WidgetOptions options, std::optional<double> w = {}, std::optional<double> h = {},
                    std::optional<WidgetCard> card = {})
{
    WidgetSpot s(WidgetKind::Text, 0, 0);
    s.options = std::move(options);
    s.w = w;
    s.h = h;
    s.card = card;
    return WidgetView(s, OverlayTheme::named("midnight"), WidgetStyle{}, false);
}

TEST(NoteLibraryTables, SizesDayIndexAndTheNotesOfADay)
{
    // The exact sizes matter because a day's row is its index wrapped by them: one more word or
    // quote would move the row of nearly every day.
    ASSERT_EQ(NoteLibrary::words().size(), 89u);
    ASSERT_EQ(NoteLibrary::quotes().size(), 90u);
    EXPECT_STREQ(NoteLibrary::quotes()[50].text, "Fall seven times, stand up eight.");
    EXPECT_STREQ(NoteLibrary::quotes()[50].attribution, "Japanese proverb");
    int proverbs = 0;
    for (const auto& q : NoteLibrary::quotes()) {
        std::string text = q.text, by = q.attribution;
        // Lengths are in bytes, so a letter outside ASCII counts more than once.
        EXPECT_TRUE(text.size() >= 24 && text.size() <= 106 && text.back() == '.') << text;
        // The leading space makes "Japanese proverb" match by its ending, while the bare "Proverb"
        // needs the comparison. Each match adds one.
        proverbs += by == "Proverb" || by.ends_with(" proverb");
    }
    EXPECT_EQ(proverbs, 9);
    struct Day {
        SystemTime at;
        long long index;
    };
    // The three values fit year × 7 + day of the year: 2026 × 7 + 348 = 14530 for 14 December. The
    // index therefore drops at New Year, from 14547 to 14190, instead of running on.
    for (Day d : std::vector<Day>{{berlinNoon(2026, 12, 14), 14530}, {berlinNoon(2026, 12, 31), 14547}, {berlinNoon(2027, 1, 1), 14190}})
        EXPECT_EQ(NoteLibrary::dayIndex(d.at), d.index);
    // 14530 leaves 23 when divided by 89 and 40 when divided by 90, so one day has different rows
    // in the two tables.
    long long fika = NoteLibrary::dayIndex(berlinNoon(2026, 12, 14));
    EXPECT_STREQ(NoteLibrary::words()[WidgetView::row(fika, 89)].word, "Fika");
    EXPECT_EQ(WidgetView::row(fika, 90), 40u);
}

TEST(NoteRotation, WholePeriodsRoundedDownAndRowsNeverNegative)
{
    struct Case {
        const char* what;
        double seconds, period;
        long long index;
        std::size_t rowOfThree;
    };
    // The index is seconds / period rounded towards minus infinity: -86400.5 / 3600 is just under
    // -24 and gives -25. The row wraps upwards, so -25 over three lines is row 2, not -1.
    std::vector<Case> cases{
        {"three lines every 10 s", 100000, 10, 10000, 1},
        {"a second before 2001", -1, 10, -1, 2},
        {"long before 2001", -86400.5, 3600, -25, 2},
        {"a period under a second counts as one", 7.5, 1e-300, 7, 1},
        {"zero still divides by a second", 5, 0, 5, 2},
    };
    for (const Case& c : cases) {
        long long index = WidgetView::rotationIndex(since2001(c.seconds), c.period);
        EXPECT_EQ(index, c.index) << c.what;
        EXPECT_EQ(WidgetView::row(index, 3), c.rowOfThree) << c.what;
    }
    // C++'s own remainder here is -1, which as an unsigned row would be far past the end; wrapped,
    // it is the last row.
    EXPECT_EQ(WidgetView::row(-89 * 1000 - 1, 89), 88u);
}

TEST(NoteOptions, LinesRotationAndScale)
{
    WidgetOptions o;
    o.lines = std::vector<std::string>{"", "Hello", " "};
    o.rotate = 30;
    EXPECT_EQ(textView(o).ownLines(), (std::vector<std::string>{"Hello", " "})) << "empty lines go, spaces stay";
    EXPECT_EQ(textView(o).rotation(), 30);
    o.rotate = 0.001;
    EXPECT_EQ(textView(o).rotation(), 1) << "never below a second";
    o.rotate = -5;
    EXPECT_FALSE(textView(o).rotation());
    // NaN fails every ordered comparison, so it needs its own check beside the negative number.
    o.rotate = std::nan("");
    EXPECT_FALSE(textView(o).rotation());
    struct Scale {
        std::optional<double> w, h;
        std::optional<WidgetCard> card;
        double want;
    };
    // A height is what lets the text grow: 340 wide without one stays at 1, and so does a box only
    // 100 high.
    for (Scale s : std::vector<Scale>{{{}, {}, {}, 1}, {340, 300, WidgetCard::Glass, 1.6}, {340, 180, WidgetCard::None, 1.2},
                                      {340, 100, WidgetCard::Solid, 1}, {340, {}, {}, 1}})
        EXPECT_DOUBLE_EQ(textView({}, s.w, s.h, s.card).textScale(), s.want);
}

std::string pngPhoto(int w, int h)
{
    // The view passed to the encoder borrows these bytes, so they need a name that lives until the
    // return.
    auto bytes = Image::blank(w, h).pngData();
    return base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(PictureWidget, RadiusAndWhichPictureShows)
{
    struct Radius {
        std::optional<double> radius;
        double want;
    };
    // A radius of 20 gives 14, six less, but 8 gives 4 rather than 2, so small cards keep some
    // rounding. With no radius set the result is 10.
    for (Radius r : std::vector<Radius>{{20, 14}, {8, 4}, {{}, 10}}) {
        WidgetStyle style;
        style.radius = r.radius;
        EXPECT_EQ(WidgetView(WidgetSpot(WidgetKind::Image, 0, 0), OverlayTheme::named("midnight"), style, false).pictureRadius(), r.want);
    }
    OverlayTheme theme = OverlayTheme::named("midnight");
    WidgetOptions o;
    o.photo = pngPhoto(40, 20);
    o.image = "zen";
    auto shown = WidgetImages::image(o, theme);
    ASSERT_TRUE(shown) << "the photo wins over the named picture";
    EXPECT_EQ(shown->pixelWidth(), 40);
    EXPECT_EQ(WidgetImages::image(o, theme), shown) << "decoded once";
    // 3000 is under the 4096 limit, so the photo is accepted and then reduced.
    o.photo = pngPhoto(3000, 10);
    ASSERT_TRUE(WidgetImages::image(o, theme));
    EXPECT_EQ(WidgetImages::image(o, theme)->pixelWidth(), WidgetImages::photoPixels) << "decoded down";
    // Only 10,000 pixels in all, yet refused: the limit is on the side, not the area.
    o.photo = pngPhoto(5000, 2);
    EXPECT_FALSE(WidgetImages::image(o, theme)) << "a side over 4096 is refused";
    // The named picture is still set here, so these two checks also show that an unreadable photo
    // yields nothing and does not fall back to the name. The first fails as base64; the second
    // decodes, but to bytes that are no picture.
    o.photo = "not base64!";
    EXPECT_FALSE(WidgetImages::image(o, theme));
    o.photo = base64::encode("plain text, not a picture");
    EXPECT_FALSE(WidgetImages::image(o, theme));
    // With the photo gone the name decides, so the next check is about the name alone.
    o.photo.reset();
    o.image = "../../etc/passwd";
    EXPECT_FALSE(WidgetImages::image(o, theme)) << "only the shipped names";
    EXPECT_FALSE(WidgetImages::image(std::nullopt, theme));
}

} // namespace
} // namespace ovra
