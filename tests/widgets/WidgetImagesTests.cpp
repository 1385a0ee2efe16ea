// Scaling pictures down and making a widget's photo text from a chosen file: the sizes, the three
// sides a photo may be stored at, and the files that give nothing (and never block or fill memory).
#include "platform/Base64.h"
#include "themes/OverlayTheme.h"
#include "themes/WidgetOptions.h"
#include "ui/Image.h"
#include "widgets/WidgetImages.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A picture with a smooth gradient (small as a JPEG) and, over `noisy` of its rows, random pixels.
QImage picture(int w, int h, double noisy = 0, bool transparentHalf = false)
{
    // Four bytes a pixel, so a row can be written through a QRgb pointer. Premultiplied also means
    // that a plain 0 is a valid transparent pixel.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // The fixed seed gives the same grain on each run. The photo cases depend on how long a grainy
    // picture gets as a JPEG, so another seed could move them across the limit.
    std::mt19937 random(7);
    int noiseRows = int(h * noisy);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (y < noiseRows)
                row[x] = qRgb(int(random() & 255), int(random() & 255), int(random() & 255));
            else
                row[x] = qRgb(x * 255 / w, y * 255 / h, 128);
            if (transparentHalf && x >= w / 2)
                row[x] = 0;
        }
    }
    return image;
}

// A temporary folder that lives as long as the object and is deleted with all it holds. Tests
// declare it first so that it goes after what they build on top of it.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "ovra-photos-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path_); }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        std::string path = path_ + "/" + name;
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Only joins the name to the folder and creates nothing, which suits the FIFO and the missing
    // file.
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Takes a stored photo back to pixels. Empty if the text isn't base64 or the bytes aren't a
// picture.
std::optional<Image> decoded(const std::string& text)
{
    auto bytes = base64::decode(text);
    if (!bytes)
        return std::nullopt;
    return Image::decode(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

TEST(WidgetImagesShrink, SidesByTheLongerOneTruncatedNeverEnlarged)
{
    struct Case {
        const char* what;
        int w, h;
        double scale;
        double side;
        std::optional<Size> want;
    };
    // The longer side is brought to the limit and the other follows: 667 × 640 / 1001 is 426.4 and
    // becomes 426. For the sliver, 3 × 100 / 1000 is 0.3, which leaves a width of 0 and so no
    // picture. A 2x picture of 400 × 200 pixels is measured in pixels and comes out at 300 × 150.
    const Case cases[] = {
        {"wide", 1000, 500, 1, 640, Size{640, 320}},
        {"tall", 500, 1000, 1, 640, Size{320, 640}},
        {"truncated", 1001, 667, 1, 640, Size{640, 426}},
        {"never enlarged", 300, 200, 1, 640, Size{300, 200}},
        {"a 2x picture's pixels count, its result is 1x", 400, 200, 2, 300, Size{300, 150}},
        {"a sliver leaves no pixel", 3, 1000, 1, 100, std::nullopt},
        {"no side", 300, 200, 1, 0, std::nullopt},
        {"a negative side", 300, 200, 1, -5, std::nullopt},
        {"not a number", 300, 200, 1, std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        QImage q(c.w, c.h, QImage::Format_ARGB32_Premultiplied);
        q.fill(QColor(200, 100, 50));
        auto out = WidgetImages::shrink(Image(q, c.scale), c.side);
        // Stops the test when a picture is present where none is wanted or the reverse, since the
        // checks below read both values.
        ASSERT_EQ(out.has_value(), c.want.has_value()) << c.what;
        if (!out)
            continue;
        EXPECT_EQ(out->pixelWidth(), int(c.want->width)) << c.what;
        EXPECT_EQ(out->pixelHeight(), int(c.want->height)) << c.what;
        EXPECT_EQ(out->size(), *c.want) << c.what << ": points are pixels";
        // The source is one flat colour, so scaling must not change it. One step in 255 is allowed
        // for rounding.
        Color middle = out->pixel(out->pixelWidth() / 2, out->pixelHeight() / 2);
        EXPECT_NEAR(middle.red * 255, 200, 1) << c.what;
        EXPECT_NEAR(middle.blue * 255, 50, 1) << c.what;
    }
    EXPECT_FALSE(WidgetImages::shrink(Image(), 640));
}

TEST(WidgetImagesPhoto, StoredAtTheFirstSideShortEnough)
{
    Folder folder;
    struct Case {
        const char* what;
        QImage image;
        bool png;
        std::optional<Size> want;
        bool transparent = false;
    };
    std::vector<Case> cases;
    // Twelve million pixels go in, and the longer side ends at 640: 3000 × 640 / 4000 = 480.
    cases.push_back({"a camera's 4000 × 3000", picture(4000, 3000), false, Size{640, 480}});
    cases.push_back({"a small PNG keeps its size, transparent over black", picture(300, 200, 0, true), true, Size{300, 200}, true});
    // Grain that a JPEG can't make small: too long at 640, short enough at 480; a square one only at 360.
    cases.push_back({"grainy at 640, short enough at 480", picture(640, 480, 0.8), true, Size{480, 360}});
    // Noise in all rows is the hardest to compress, so this one is too long at 640 and at 480 and
    // ends at the third side. The panorama below keeps 100 × 640 / 20000 = 3.2, so 3 rows.
    cases.push_back({"grainy square down to 360", picture(640, 640, 1), true, Size{360, 360}});
    cases.push_back({"a panorama declaring 20,000 pixels", picture(20000, 100), false, Size{640, 3}});
    cases.push_back({"20,001 is refused", picture(20001, 100), false, std::nullopt});
    OverlayTheme theme = OverlayTheme::named("midnight");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image source(c.image);
        // The picture goes through a real file in its own format, so reading and decoding are
        // tested along with the scaling.
        std::string path = folder.write(c.png ? "p.png" : "p.jpg", c.png ? source.pngData() : source.jpegData(92));
        auto text = WidgetImages::photo(path);
        ASSERT_EQ(text.has_value(), c.want.has_value());
        if (!text)
            continue;
        // The text must keep to the length limit whichever side was chosen, since that limit is
        // the reason for trying smaller sides.
        EXPECT_LE(text->size(), WidgetImages::photoCharacters);
        EXPECT_TRUE(base64::isStrict(*text));
        auto back = decoded(*text);
        ASSERT_TRUE(back) << "a JPEG";
        EXPECT_EQ(back->pixelWidth(), int(c.want->width));
        EXPECT_EQ(back->pixelHeight(), int(c.want->height));
        // The bottom right corner lies in the half that picture() makes transparent. It must come
        // back opaque, and nearly black rather than exactly so, because JPEG is lossy.
        Color corner = back->pixel(back->pixelWidth() - 1, back->pixelHeight() - 1);
        EXPECT_DOUBLE_EQ(corner.alpha, 1);
        if (c.transparent)
            EXPECT_LT(corner.red + corner.green + corner.blue, 0.1) << "transparent is black";
        // The picture widget shows what was stored.
        WidgetOptions options;
        options.photo = *text;
        auto shown = WidgetImages::image(options, theme);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->pixelWidth(), int(c.want->width));
    }
}

TEST(WidgetImagesPhoto, TheSameTextOnAnyThread)
{
    Folder folder;
    std::string path = folder.write("camera.jpg", Image(picture(4000, 3000)).jpegData(90));
    auto here = WidgetImages::photo(path);
    ASSERT_TRUE(here);
    std::optional<std::string> there;
    // Joined at once, so the result is complete before it is compared and the two calls don't
    // overlap.
    std::thread([&] { there = WidgetImages::photo(path); }).join();
    EXPECT_EQ(there, here);
}

TEST(WidgetImagesPhoto, OnlyRegularFilesWithinTheLimitAndNeverWaits)
{
    Folder folder;
    auto small = Image(picture(64, 48)).jpegData(90);
    std::string fifo = folder.path("pipe.jpg");
    // A FIFO with no writer blocks a plain open for reading, which makes it the case that would
    // hang a careless reader.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A JPEG padded with a sparse tail: what follows its end is never read as picture.
    auto padded = [&](const std::string& name, std::uintmax_t size) {
        std::string path = folder.write(name, small);
        // Growing the file this way leaves a hole instead of written bytes, so the test gets its
        // 64 MiB without filling the disk.
        fs::resize_file(path, size);
        return path;
    };
    struct Case {
        const char* what;
        std::string path;
        bool photo;
    };
    // The limit itself is allowed and one byte more is not. /dev/zero would supply bytes without
    // end, so it has to be refused for what it is, not for its size.
    const Case cases[] = {
        {"a JPEG", folder.write("small.jpg", small), true},
        {"exactly 64 MiB", padded("limit.jpg", WidgetImages::photoFileBytes), true},
        {"a byte over 64 MiB", padded("over.jpg", WidgetImages::photoFileBytes + 1), false},
        {"a FIFO nobody writes to", fifo, false},
        {"a device", "/dev/zero", false},
        {"a folder", folder.path(""), false},
        {"a missing file", folder.path("missing.jpg"), false},
        {"an empty file", folder.write("empty.jpg", {}), false},
        {"text", folder.write("notes.jpg", {'h', 'e', 'l', 'l', 'o'}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run on a thread of its own so the test can give up waiting after ten seconds. The path
        // is copied into the task, which then doesn't lean on the loop's variable.
        auto running = std::async(std::launch::async, [path = c.path] { return WidgetImages::photo(path); });
        if (running.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the photo waited on the file";
            // Let a reader stuck on the FIFO go.
            int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_EQ(running.get().has_value(), c.photo);
    }
}

} // namespace
} // namespace ovra
