/*
 * Exercises the store of theme pictures and sounds: which ids, SVG texts and data are accepted,
 * what ends up in the folder, and how the index behaves when it is replaced, damaged or changed by
 * another process. An asset has two halves, a file named after its id and an entry in the index
 * kept under the assets setting, and many tests check both. Pictures are made in memory with Qt
 * and sounds by command-line tools, so sox, ffmpeg and ffprobe must be installed. Each fixture
 * test gets its own scratch home and a new Settings object.
 */
#include "platform/AssetStore.h"

#include "platform/Files.h"
#include "platform/Settings.h"
#include "platform/SoundInfo.h"

#include "TestEnvironment.h"

#include <QBuffer>
#include "support/PixelDifference.h"

#include <QImage>
#include <QImageReader>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace ovra;

namespace {

// Encodes a plain one-colour picture in memory. The size can be anything from 1 × 1 up, as the
// tests use it both for dimensions and as a source of valid PNG bytes.
std::string png(int w, int h, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The width, height and viewBox agree, so the drawing's size is unambiguous. Zero for both gives
// text that is still SVG but has nothing to draw.
std::string svg(double w, double h)
{
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h << "\" viewBox=\"0 0 " << w
        << " " << h << "\"><rect width=\"" << w << "\" height=\"" << h << "\" fill=\"#3a7\"/></svg>";
    return out.str();
}

// Asks the reader for the size recorded in the file, without decoding the pixels.
QSize pngSize(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    return reader.size();
}

// Returns the command's standard output, joined from pieces of up to 255 characters. If the pipe
// can't be opened the result is empty, the same as for a command that prints nothing.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The home member is built before SetUp creates the Settings object and is destroyed after
// TearDown lets go of it, so the settings never outlast the home they were made in.
class AssetStoreTest : public ::testing::Test {
protected:
    void SetUp() override { Settings::redirectStandard(std::make_shared<Settings>(Settings::applicationDomain)); }
    void TearDown() override { Settings::redirectStandard(nullptr); }

    // A sound made by sox (WAV) or ffmpeg (the others), `seconds` long, as bytes.
    std::string sound(double seconds, const std::string& ext)
    {
        // The counter gives every fixture sound its own file name, so a second sound in one test
        // doesn't overwrite the first.
        std::string path = home.path() + "/fixture-" + std::to_string(count++) + "." + ext;
        std::ostringstream length;
        length << seconds;
        // At 8000 samples a second, mono and 16 bits, a WAV takes 16,000 bytes a second. Even the
        // 12-second one is about 192 KB, below the 400 KB limit for sounds, so it is refused for
        // its length and not its size.
        std::string command =
            ext == "wav" ? "sox -n -r 8000 -c 1 -b 16 " + path + " synth " + length.str() + " sine 440 2>/dev/null"
                         : "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" + length.str() +
                               (ext == "m4a" ? " -c:a aac" : "") + " -y " + path + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return files::read(path).value_or("");
    }

    test::ScratchHome home;
    int count = 0;
};

} // namespace

TEST_F(AssetStoreTest, IdsAreFourToTwentyFourLettersDigitsOrDashes)
{
    // The lengths sit on both sides of the limits: 4 and 24 pass, 3 and 25 don't. Accented letters
    // count as letters, while an underscore, dot, slash or space does not pass.
    struct Case {
        std::string id;
        bool valid;
    } cases[] = {{"abcd", true}, {"a-b-3", true}, {"\xC3\xA9t\xC3\xA9-1", true}, {std::string(24, 'x'), true},
                 {"abc", false}, {std::string(25, 'x'), false}, {"ab_cd", false}, {"ab.cd", false}, {"ab/cd", false},
                 {"ab cd", false}, {"../abcd", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(AssetStore::isAssetID(c.id), c.valid) << c.id;
        if (!c.valid) {
            // The SVG itself is a good one, so the id is the only reason for the refusal. Looking
            // the id up must fail as well.
            EXPECT_EQ(AssetStore::add(c.id, "x", svg(10, 10), {}, {}).error, "Bad asset id.") << c.id;
            EXPECT_FALSE(AssetStore::url("asset:" + c.id)) << c.id;
        }
    }
}

TEST_F(AssetStoreTest, SVGVetting)
{
    // Well-formed apart from its size: 400,000 spaces and 11 bytes of tags come to 400,011 bytes,
    // just over the limit.
    std::string big = "<svg>" + std::string(400'000, ' ') + "</svg>";
    // An empty problem means the text is accepted. The mixed-case entries show that matching
    // ignores case, and the messages name the forbidden piece in lower case.
    struct Case {
        std::string text;
        std::optional<std::string> problem;
    } cases[] = {
        {"<SVG viewBox='0 0 1 1'></SVG>", std::nullopt},
        {"<svg><SCRIPT>1</SCRIPT></svg>", "SVGs can't contain <script."},
        {"<svg><foreignObject/></svg>", "SVGs can't contain <foreignobject."},
        {"<svg><a href='JavaScript:x'/></svg>", "SVGs can't contain javascript:."},
        {"<svg><style>@import 'x.css';</style></svg>", "SVGs can't contain @import."},
        {"<!ENTITY x 'y'><svg/>", "SVGs can't contain <!entity."},
        {"<html/>", "That isn't SVG (no <svg> element)."},
        {big, "Too big (limit 400 KB)."},
        {"<svg><use href=\"#a\"/><image href='data:image/png;base64,AAAA'/></svg>", std::nullopt},
        {"<svg><image xlink:href = ' data:image/jpeg;base64,AA'/></svg>", "SVGs can only link inside themselves (href=\"#id\")."},
        {"<svg><image href='http://example.com/a.png'/></svg>", "SVGs can only link inside themselves (href=\"#id\")."},
        {"<svg><image src=\"a.png\"/></svg>", "SVGs can only link inside themselves (href=\"#id\")."},
        // An inline SVG would escape the vetting; only plain picture kinds pass.
        {"<svg><image href='data:image/svg+xml;base64,PHN2Zz4='/></svg>", "SVGs can only link inside themselves (href=\"#id\")."},
        {"<svg><image href='data:image/webp;base64,AA'/><image href='data:image/gif,AA'/></svg>", std::nullopt},
        {"<svg><rect fill='url(#g)'/></svg>", std::nullopt},
        {"<svg><rect fill='url(x.svg#g)'/></svg>", "url(...) may only point inside the SVG (url(#id))."},
        {"<svg><rect fill=\"url('#g')\"/></svg>", "url(...) may only point inside the SVG (url(#id))."},
        {"<!DOCTYPE svg SYSTEM \"file:///etc/passwd\"><svg/>", "SVGs can't contain an outside <!doctype>."},
        {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/>", "SVGs can't contain an outside <!doctype>."},
        {"<!DOCTYPE svg><svg/>", std::nullopt},
    };
    // Only the start of the text is printed on a failure, as one case is 400 KB long.
    for (const Case& c : cases)
        EXPECT_EQ(AssetStore::vetSVG(c.text).error, c.problem) << c.text.substr(0, 80);
}

TEST_F(AssetStoreTest, PicturesAreStoredAtTheirRasterSize)
{
    // SVGs are drawn at twice their size, with the longer side kept between 1024 and 4096 in these
    // cases: 100 × 50 goes up to 1024 × 512, 800 × 600 doubles, and 3000 × 1000 stops at 4096 ×
    // 1365. Pictures sent as data are only ever shrunk here: 5000 × 100 becomes 4096 × 82 (81.92
    // rounded), and 30 × 20 stays as it is.
    struct Case {
        std::string id;
        std::optional<std::string> svg;
        std::optional<std::string> data;
        int width, height;
    } cases[] = {
        {"tiny", svg(100, 50), std::nullopt, 1024, 512},
        {"four", svg(800, 600), std::nullopt, 1600, 1200},
        {"wide", svg(3000, 1000), std::nullopt, 4096, 1365},
        {"strip", std::nullopt, png(5000, 100), 4096, 82},
        {"plain", std::nullopt, png(30, 20), 30, 20},
    };
    for (const Case& c : cases) {
        // The SVG cases pass a picture type too, which must not stop the text from being drawn and
        // stored as a PNG.
        auto check = AssetStore::add(c.id, "pic", c.svg, c.data, std::string("image/png"));
        ASSERT_TRUE(check.ok) << c.id << ": " << check.error.value_or("");
        EXPECT_EQ(check.width, c.width) << c.id;
        EXPECT_EQ(check.height, c.height) << c.id;
        auto file = AssetStore::url("asset:" + c.id);
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, AssetStore::folder() + "/" + c.id + ".png");
        EXPECT_EQ(pngSize(*file), QSize(c.width, c.height)) << c.id;
    }
    // The list follows the order of adding; sorted by id, four would come first.
    auto listing = AssetStore::listing();
    ASSERT_EQ(listing.size(), 5u);
    EXPECT_EQ(listing[0]["use"], "asset:tiny");  // oldest first
    EXPECT_EQ(listing[3]["size"], "4096 \u00d7 82");
    EXPECT_FALSE(listing[3].contains("seconds"));
}

// Stored pictures keep their pixels: a JPEG's colours exactly as decoded, a translucent PNG's
// colours and coverage within what premultiplied pixels of coverage 60/255 round away.
TEST_F(AssetStoreTest, PicturesKeepTheirPixels)
{
    // The formulas stay within a byte for this size: with x up to 63 and y up to 47, red reaches
    // 252, green 235 and coverage 248. Coverage is lowest, 60, in the top row, where rounding
    // costs the most.
    QImage gradient(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgba(x * 4, y * 5, 255 - x * 3, 60 + y * 4));
    auto encoded = [](const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format, 90);
        return bytes;
    };
    // Larger than one band of rows as the encoder compresses them, with detail in every row.
    QImage wide(900, 700, QImage::Format_RGB32);
    // The products wrap around at 256, so neighbouring rows differ and a misplaced row would show
    // up.
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            wide.setPixel(x, y, qRgb((x * 7 + y) & 255, (x * y) & 255, (y * 3) & 255));
    struct Case {
        const char* id;
        QByteArray data;
        const char* mime;
        // The largest difference allowed in a channel. Opaque pictures must match exactly. At
        // coverage 60 one premultiplied step is worth 255 / 60 = 4.25 levels, so rounding can
        // shift a colour by a little over 2, and 3 is allowed.
        int tolerance;
    } cases[] = {
        {"photo", encoded(gradient.convertToFormat(QImage::Format_RGB32), "JPEG"), "image/jpeg", 0},
        {"grey", encoded(gradient.convertToFormat(QImage::Format_Grayscale8), "JPEG"), "image/jpeg", 0},
        {"wide-photo", encoded(wide, "JPEG"), "image/jpeg", 0},
        {"glass", encoded(gradient, "PNG"), "image/png", 3},
    };
    for (const Case& c : cases) {
        auto check = AssetStore::add(c.id, "pic", std::nullopt, c.data.toStdString(), std::string(c.mime));
        ASSERT_TRUE(check.ok) << c.id << ": " << check.error.value_or("");
        // The reference is the encoded data decoded again, not the picture drawn above, so what
        // the JPEG encoder lost isn't blamed on the store.
        QImage expected = QImage::fromData(c.data).convertToFormat(QImage::Format_ARGB32);
        QImage stored = QImage(QString::fromStdString(AssetStore::folder() + "/" + c.id + ".png")).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(stored.size(), expected.size()) << c.id;
        EXPECT_LE(ovra::testing::maxChannelDifference(stored, expected), c.tolerance) << c.id;
    }
}

// A drawn SVG keeps its colours in their channels and its translucency unpremultiplied.
TEST_F(AssetStoreTest, SvgColoursAreStoredStraight)
{
    std::string drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                          "<rect width='50' height='50' fill='#3a7'/>"
                          "<rect x='50' width='25' height='50' fill='#f80' fill-opacity='0.4'/></svg>";
    ASSERT_TRUE(AssetStore::add("mixed", "m", drawing, {}, {}).ok);
    QImage stored(QString::fromStdString(AssetStore::folder() + "/mixed.png"));
    // The drawing is enlarged 10.24 times. The probe positions below depend on this size, so the
    // test stops if it differs.
    ASSERT_EQ(stored.size(), QSize(1024, 512));
    stored = stored.convertToFormat(QImage::Format_ARGB32);
    // Divided by 10.24, the columns 256, 640 and 900 fall at 25, 62.5 and about 88 in the drawing:
    // the opaque rectangle, the translucent one and the empty part. The coverage 0.4 × 255 gives
    // 102.
    struct Probe {
        int x;
        QRgb expected;
    } probes[] = {{256, qRgba(0x33, 0xaa, 0x77, 255)}, {640, qRgba(0xff, 0x88, 0x00, 102)}, {900, qRgba(0, 0, 0, 0)}};
    for (const Probe& p : probes) {
        QRgb got = stored.pixel(p.x, 256);
        EXPECT_NEAR(qAlpha(got), qAlpha(p.expected), 1) << p.x;
        // A fully transparent pixel has no colour worth comparing. For the translucent one, red
        // left premultiplied would read about 102 instead of 255, and swapped channels would
        // exchange 0x33 and 0x77 in the opaque one.
        if (qAlpha(p.expected) > 0) {
            EXPECT_NEAR(qRed(got), qRed(p.expected), 2) << p.x;
            EXPECT_NEAR(qGreen(got), qGreen(p.expected), 2) << p.x;
            EXPECT_NEAR(qBlue(got), qBlue(p.expected), 2) << p.x;
        }
    }
}

// A JPEG whose EXIF orientation says "turned a quarter" is stored upright, as every picture
// decodes; a truncated one still stores what it holds, as a plain decode shows it.
TEST_F(AssetStoreTest, JpegsAreStoredAsTheyDecode)
{
    // The sides differ, so a quarter turn changes the size as well as the pixels.
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    QByteArray jpeg;
    {
        // The inner block ends the buffer's life before the bytes it wrote are cut up and copied.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 90);
    }
    // An APP1 segment right after the start marker: Exif, big-endian TIFF, one entry, orientation 6.
    const char exif[] = "\xFF\xE1\x00\x22" "Exif\0\0" "MM\0\x2A\0\0\0\x08" "\0\x01" "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                        "\0\0\0\0";
    // The segment goes in after the two-byte start marker. Its length field, 0x22 = 34, covers
    // itself (2), the Exif tag (6), the TIFF header (8), the entry count (2), one entry (12) and
    // the closing offset (4). The explicit size keeps the zero bytes inside the literal and drops
    // only the terminating one.
    QByteArray turned = jpeg.left(2) + QByteArray(exif, sizeof exif - 1) + jpeg.mid(2);
    // Keeps the header and the first part of the pixel data, so a decoder can still produce a
    // picture of full size.
    QByteArray cut = jpeg.left(jpeg.size() * 2 / 3);
    struct Case {
        const char* id;
        QByteArray data;
    } cases[] = {{"turned", turned}, {"cut-short", cut}};
    for (const Case& c : cases) {
        auto check = AssetStore::add(c.id, "pic", std::nullopt, c.data.toStdString(), std::string("image/jpeg"));
        ASSERT_TRUE(check.ok) << c.id << ": " << check.error.value_or("");
        // This reader applies no orientation, so the stored pixels themselves have to be upright.
        QImageReader reader(QString::fromStdString(AssetStore::folder() + "/" + c.id + ".png"));
        QImage stored = reader.read().convertToFormat(QImage::Format_RGB32);
        QByteArray bytes = c.data;
        QBuffer source(&bytes);
        source.open(QIODevice::ReadOnly);
        QImageReader decoder(&source);
        // Qt ignores the orientation tag unless asked, so without this the reference for the
        // turned picture would still lie on its side.
        decoder.setAutoTransform(true);
        QImage expected = decoder.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(stored.size(), expected.size()) << c.id;
        EXPECT_EQ(stored, expected) << c.id;
    }
    // The index has to hold the size after turning: 64 × 48 became 48 × 64.
    EXPECT_EQ(AssetStore::all().at("turned").width.value_or(0), 48);
}

TEST_F(AssetStoreTest, DataIsCheckedForSizeTypeAndContent)
{
    // Exactly at the limit for pictures. It gets past the size check and fails only at decoding,
    // while one more byte fails for its size.
    std::string exactly(640'000, '\0');
    struct Case {
        std::string data;
        std::string mime;
        std::string error;
    } cases[] = {
        {exactly, "image/png", "That picture didn't decode."},  // past the size check
        {exactly + "x", "image/png", "Too big: 640 KB (limit 640 KB)."},
        {std::string(400'001, 'x'), "audio/wav", "Too big: 400 KB (limit 400 KB)."},
        {"GIF89a....", "image/gif", "Unsupported type image/gif. Send SVG text, or PNG, JPEG, WAV, M4A, CAF or MP3 data."},
        // An SVG sent as a PNG would skip the vetting.
        {svg(10, 10), "image/png", "That picture didn't decode."},
        {png(10, 10), "image/jpeg", "That picture didn't decode."},
        {"RIFF....WAVE", "audio/wav", "That sound didn't decode (use WAV, M4A, CAF or MP3)."},
    };
    // The message tells which check refused the data, so the texts also fix the order: size is
    // judged before content.
    for (const Case& c : cases)
        EXPECT_EQ(AssetStore::add("item", "x", std::nullopt, c.data, c.mime).error, c.error) << c.mime;
    EXPECT_EQ(AssetStore::add("item", "x", std::nullopt, std::nullopt, std::string("image/png")).error,
              "Send 'svg' (SVG text) or 'data' (base64) with 'mimeType'.");
    // This text passes the vetting and fails at the next step, since a drawing of size zero yields
    // no picture.
    EXPECT_EQ(AssetStore::add("item", "x", svg(0, 0), {}, {}).error,
              "That SVG didn't draw. Give the <svg> a viewBox and width/height, and use plain shapes, paths, gradients and text.");
    // None of the refusals may leave an index entry, and the folder is checked separately below.
    EXPECT_TRUE(AssetStore::all().empty());
    // Nothing was left behind by the failed sound.
    EXPECT_TRUE(std::filesystem::is_empty(AssetStore::folder()));
}

TEST_F(AssetStoreTest, APictureDeclaringMoreThanTheDecodeBudgetIsRefusedFromItsHeader)
{
    // A valid header of 9000 × 8000 (288 MB decoded) followed by a few bytes: refused before decoding.
    std::string header = png(1, 1);
    // Starts from a real PNG, so the signature and chunk layout are right and only the declared
    // size needs changing.
    std::string bomb = header;
    // PNG numbers have the highest byte first: 9000 is 0x2328 and is written as 00 00 23 28.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bomb[at + std::size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // The 8-byte signature, the chunk's length (4) and its type (4) come first, so the width is at
    // 16 and the height at 20.
    put32(16, 9000);
    put32(20, 8000);
    std::uint32_t crc = 0xFFFFFFFF;  // over the chunk's type and data, so the header reads as valid
    // Covers the 4 type bytes and 13 data bytes, offsets 12 to 28. The checksum follows at 29.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= std::uint8_t(bomb[i]);
        // Handles one bit a round: the subtraction gives a mask of all ones when the lowest bit is
        // set and zero when it isn't, so the polynomial is applied only in the first case.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    put32(29, ~crc);
    QBuffer probe;
    QByteArray probeBytes = QByteArray::fromStdString(bomb);
    probe.setBuffer(&probeBytes);
    probe.open(QIODevice::ReadOnly);
    // Makes sure that the altered header is readable and announces the large size. With a broken
    // header the refusal below would say nothing about the budget.
    ASSERT_EQ(QImageReader(&probe).size(), QSize(9000, 8000));
    EXPECT_EQ(AssetStore::add("bomb", "x", std::nullopt, bomb, std::string("image/png")).error, "That picture didn't decode.");
    EXPECT_FALSE(AssetStore::url("asset:bomb"));
}

TEST_F(AssetStoreTest, SoundsUpToTenSecondsInEveryFormat)
{
    // The limit itself is allowed: 10.0 s passes and 10.04 s doesn't. The refusal prints 10.0 s
    // because the message rounds to one decimal.
    struct Case {
        std::string ext, mime;
        double seconds;
        bool ok;
    } cases[] = {{"wav", "audio/wav", 10.0, true}, {"wav", "audio/x-wav", 10.04, false}, {"wav", "audio/wav", 2.345, true},
                 {"mp3", "audio/mpeg", 2, true},   {"m4a", "audio/mp4", 1.5, true},    {"caf", "audio/x-caf", 3, true}};
    int n = 0;
    for (const Case& c : cases) {
        // The number also goes up for the refused sound, so sound-1 is never stored and the
        // listing goes from sound-0 to sound-2.
        std::string id = "sound-" + std::to_string(n++);
        std::string bytes = sound(c.seconds, c.ext);
        auto check = AssetStore::add(id, "tone", std::nullopt, bytes, c.mime);
        EXPECT_EQ(check.ok, c.ok) << c.ext << ": " << check.error.value_or("");
        if (!c.ok) {
            EXPECT_EQ(check.error, "Too long: 10.0 s (limit 10 s).");
            EXPECT_FALSE(AssetStore::url("asset:" + id));
            continue;
        }
        auto file = AssetStore::url("asset:" + id);
        ASSERT_TRUE(file);
        // The extension is decided by the type sent along, so audio/mpeg is stored as .mp3 and
        // audio/mp4 as .m4a.
        EXPECT_EQ(*file, AssetStore::folder() + "/" + id + "." + c.ext);
        // ffprobe reads the stored file's length on its own.
        double probed = std::stod(run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + *file));
        // The store's own measurement is compared with an independent one, with some slack for how
        // coded formats count their padding.
        EXPECT_NEAR(*check.seconds, probed, 0.06) << c.ext;
        // Uncompressed sounds are exactly as long as made; coded ones gain their coder's padding.
        if (c.ext == "wav" || c.ext == "caf")
            EXPECT_NEAR(*check.seconds, c.seconds, 0.001) << c.ext;
        else
            EXPECT_NEAR(*check.seconds, c.seconds, 0.6) << c.ext;
    }
    // Only the accepted sounds are in the folder: the rejected candidate went.
    int stored = 0;
    // Six sounds were sent and one refused. A candidate file left over from the refusal would make
    // this six.
    for (const auto& entry : std::filesystem::directory_iterator(AssetStore::folder()))
        stored += entry.is_regular_file();
    EXPECT_EQ(stored, 5);
    auto listing = AssetStore::listing();
    ASSERT_EQ(listing.size(), 5u);
    // The second entry is the 2.345 s WAV, listed with its length rounded to 2.3. A sound has
    // seconds and no size, the reverse of a picture.
    EXPECT_EQ(listing[1]["use"], "asset:sound-2");
    EXPECT_EQ(listing[1]["seconds"], 2.3);
    EXPECT_FALSE(listing[1].contains("size"));
}

TEST_F(AssetStoreTest, ReplacingIsAllOrNothing)
{
    ASSERT_TRUE(AssetStore::add("chime", "first", svg(10, 10), {}, {}).ok);
    std::string picture = AssetStore::folder() + "/chime.png";
    ASSERT_TRUE(files::exists(picture));

    // A picture replaced by a sound: the sound is stored and the picture goes.
    ASSERT_TRUE(AssetStore::add("chime", "tone", std::nullopt, sound(2, "wav"), std::string("audio/wav")).ok);
    // The two files differ in extension, so writing the sound doesn't overwrite the picture; it
    // has to be deleted, or it would stay behind with no entry pointing to it.
    EXPECT_FALSE(files::exists(picture));
    // A copy of the entry and of the file's bytes, taken before the failing replacement, to
    // compare with afterwards.
    AssetStore::Entry before = AssetStore::all().at("chime");
    EXPECT_EQ(before.kind, "sound");
    auto bytesBefore = files::read(AssetStore::folder() + "/chime.wav");

    // A rejected sound of the same type leaves the working one and its entry as they were.
    auto rejected = AssetStore::add("chime", "long", std::nullopt, sound(12, "wav"), std::string("audio/wav"));
    EXPECT_EQ(rejected.error, "Too long: 12.0 s (limit 10 s).");
    EXPECT_EQ(AssetStore::all().at("chime"), before);
    EXPECT_EQ(files::read(AssetStore::folder() + "/chime.wav"), bytesBefore);
    // Measures the file on disk again: it is still the 2-second sound, not the 12-second one.
    EXPECT_NEAR(*SoundInfo::seconds(AssetStore::folder() + "/chime.wav"), 2, 0.01);
}

TEST_F(AssetStoreTest, ThirtyAssetsAtMostButReplacingAlwaysWorks)
{
    // Small enough that the number of assets is the only limit the loop can meet.
    std::string tiny = png(2, 2);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(AssetStore::add("pic-" + std::to_string(i), "p", std::nullopt, tiny, std::string("image/png")).ok) << i;
    EXPECT_EQ(AssetStore::add("pic-30", "p", std::nullopt, tiny, std::string("image/png")).error,
              "There are already 30 assets; reuse one (list_themes shows them).");
    // An id already in the index doesn't count as a new asset, so it is accepted with the store
    // full. The width of 3 shows that the new picture took the old one's place.
    EXPECT_TRUE(AssetStore::add("pic-7", "again", std::nullopt, png(3, 3), std::string("image/png")).ok);
    EXPECT_EQ(AssetStore::all().size(), 30u);
    EXPECT_EQ(AssetStore::all().at("pic-7").width, 3);
}

TEST_F(AssetStoreTest, TheIndexIsTrustedOnlyForItsOwnFileNames)
{
    std::string outside = home.path() + "/precious.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // store is used.
    std::ofstream(outside) << "keep me";
    // Saved directly, past the checks in add. The first entry's file climbs out of the folder, the
    // second is its id plus an extension, and the third stays inside the folder but carries
    // another id's name.
    AssetStore::Index forged;
    forged["evil"] = {.name = "x", .kind = "image", .file = "../../precious.txt", .at = 1};
    forged["fine"] = {.name = "y", .kind = "sound", .file = "fine.mp3", .seconds = 1.0, .at = 2};
    forged["odd"] = {.name = "z", .kind = "image", .file = "other.png", .at = 3};
    AssetStore::save(forged);
    EXPECT_FALSE(AssetStore::url("asset:evil"));
    EXPECT_FALSE(AssetStore::url("asset:odd"));
    // The test writes no fine.mp3, so the path is formed from the entry without asking for the
    // file.
    EXPECT_EQ(AssetStore::url("asset:fine"), AssetStore::folder() + "/fine.mp3");
    // Removing the entry must not follow its file name, or the file outside the store would be
    // deleted with it.
    AssetStore::remove("evil");
    EXPECT_TRUE(files::exists(outside));
    EXPECT_FALSE(AssetStore::all().contains("evil"));

    // A corrupt index reads as empty.
    Settings::standard().setData("assets", "{\"a\": {\"name\": 1}}");
    EXPECT_TRUE(AssetStore::all().empty());
    EXPECT_TRUE(AssetStore::listing().empty());
    EXPECT_TRUE(AssetStore::decode("[]").empty());
}

TEST_F(AssetStoreTest, ChangesAreToldForAddsReplacementsAndRemovals)
{
    // The checks look for a reference among those told and not for an exact count, so being told
    // more than once is fine. The list is cleared between steps so that an earlier message can't
    // satisfy a later check.
    std::vector<std::string> told;
    auto subscription = AssetStore::observe([&](const std::string& reference) { told.push_back(reference); });
    ASSERT_TRUE(AssetStore::add("leaf", "leaf", svg(10, 10), {}, {}).ok);
    EXPECT_NE(std::find(told.begin(), told.end(), "asset:leaf"), told.end());
    told.clear();
    AssetStore::remove("ghost");  // not in the index: still told, so a cached failure is retried
    EXPECT_NE(std::find(told.begin(), told.end(), "asset:ghost"), told.end());
    told.clear();
    // Another process's replacement arrives as a new index with a new time.
    AssetStore::Index index = AssetStore::all();
    // Only the time changes, which is enough for the entry to count as replaced.
    index["leaf"].at += 10;
    // A second Settings object on the same domain plays the other process: it writes the stored
    // data without going through the standard object, which learns of it on the reload.
    Settings other(Settings::applicationDomain);
    other.setData("assets", AssetStore::encode(index));
    Settings::standard().reloadIfChanged();
    EXPECT_NE(std::find(told.begin(), told.end(), "asset:leaf"), told.end());
}

// Look-ups keep the index between calls, yet the next one after another process writes sees it.
TEST_F(AssetStoreTest, LookUpsSeeAnotherProcesssIndexAtOnce)
{
    ASSERT_TRUE(AssetStore::add("leaf", "leaf", svg(10, 10), {}, {}).ok);
    // This look-up lets the store keep its index, so the later ones would give old answers if the
    // kept copy weren't checked against the stored one.
    EXPECT_TRUE(AssetStore::url("asset:leaf"));
    EXPECT_FALSE(AssetStore::url("asset:twig"));
    AssetStore::Index index = AssetStore::all();
    index["twig"] = index["leaf"];
    // The file has to be renamed with the id, as an entry whose file doesn't match its id isn't
    // resolved.
    index["twig"].file = "twig.png";
    index.erase("leaf");
    Settings other(Settings::applicationDomain);
    other.setData("assets", AssetStore::encode(index));
    // Unlike the test above, nothing calls reloadIfChanged here: the look-up itself has to notice
    // the write.
    EXPECT_FALSE(AssetStore::url("asset:leaf"));
    EXPECT_EQ(AssetStore::url("asset:twig"), AssetStore::folder() + "/twig.png");
}

// Run by the test below in a second process of this binary: adds assets while the first one does.
TEST(AssetStoreChild, AddsAssetsWhenAsked)
{
    // The variable is both the switch and the prefix of the ids. In an ordinary run it is unset
    // and the test is skipped. The fixture isn't used, since it would make a scratch home of its
    // own and the child has to share its parent's store.
    const char* prefix = std::getenv("OVRA_ASSET_CHILD");
    if (!prefix)
        GTEST_SKIP() << "runs only as the second process of TwoProcessesLoseNothing";
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(AssetStore::add(std::string(prefix) + std::to_string(i), "c", std::nullopt, png(2 + i, 2), std::string("image/png")).ok);
}

TEST_F(AssetStoreTest, TwoProcessesLoseNothing)
{
    AssetStore::Index before = AssetStore::all();
    ASSERT_TRUE(AssetStore::add("shared", "first", std::nullopt, png(4, 4), std::string("image/png")).ok);
    // The parent's process number is written into the path because /proc/self would mean whichever
    // process opens it. The trailing & puts the child in the background, so the two processes
    // write at the same time.
    std::string command = "OVRA_ASSET_CHILD=child- /proc/" + std::to_string(::getpid()) +
                          "/exe --gtest_filter=AssetStoreChild.AddsAssetsWhenAsked > /dev/null 2>&1 &";
    // Success here means only that the shell started. Whether the child did its work is seen from
    // its assets further down.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Adds and a replacement here while the child adds its own.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(AssetStore::add("parent-" + std::to_string(i), "p", std::nullopt, png(2, 2 + i), std::string("image/png")).ok);
    // Replaces an entry while the child may be writing the index, so that a lost update would show
    // in an existing asset as well as in new ones.
    ASSERT_TRUE(AssetStore::add("shared", "again", std::nullopt, png(5, 5), std::string("image/png")).ok);
    // Wait for the child's last asset.
    for (int tries = 0; tries < 300 && !AssetStore::all().contains("child-9"); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Settings::standard().reloadIfChanged();
    }
    AssetStore::Index index = AssetStore::all();
    // One shared asset and ten from each process, 21 in all, which stays below the limit of 30. If
    // one process wrote back an index it had read too early, the other's entries would be missing.
    EXPECT_EQ(index.size(), 21u);
    for (int i = 0; i < 10; ++i) {
        for (std::string id : {"parent-" + std::to_string(i), "child-" + std::to_string(i)}) {
            // The entry and the file are checked separately, because either could be lost without
            // the other.
            auto file = AssetStore::url("asset:" + id);
            ASSERT_TRUE(file) << id;
            EXPECT_TRUE(files::exists(*file)) << id;
        }
    }
    // The first version was 4 wide, so 5 shows that the replacement wasn't undone by a write from
    // the child.
    EXPECT_EQ(index.at("shared").width, 5);
}
