// Texts measured on the GUI thread keep their shaped glyphs and draw them there; everywhere else
// (a worker, a scaled painter) they draw from the characters. Both must give the same pixels.
#include "ui/AttributedText.h"
#include "ui/QtBridge.h"
#include "ui/Text.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace ovra;

namespace {

// The change runs last, after the font and fill are set, so a case can replace either of them or
// add to them.
TextStyle styled(double size, std::function<void(TextStyle&)> change = {})
{
    TextStyle s;
    s.font = Font::system(size, FontWeight::Regular);
    s.fill = Color::rgb(0.1, 0.1, 0.2);
    if (change)
        change(s);
    return s;
}

// A width of nullopt lays the text out unbounded; the same value is later passed to draw, so
// alignment and wrapping refer to one box.
struct Case {
    const char* name;
    AttributedText text;
    TextStyle style;
    std::optional<double> width;
};

std::vector<Case> cases()
{
    // Each set of attributes overrides a different part of the style: font and fill, underline
    // alone, tracking alone. Parts a run leaves unset come from the style around it.
    TextAttributes bold;
    bold.font = Font::system(15, FontWeight::Bold, FontDesign::Serif);
    bold.fill = Paint(Color::rgb(0.8, 0.1, 0.1));
    TextAttributes underlined;
    underlined.underline = true;
    TextAttributes spaced;
    spaced.tracking = 1.5;
    return {
        {"plain", AttributedText("Task number 12 with a longer title"), styled(13), std::nullopt},
        {"tracking", AttributedText("UP NEXT"), styled(10.5, [](TextStyle& s) { s.tracking = 0.9; }), std::nullopt},
        {"runs of their own font, colour and spacing",
         AttributedText("Standup ").append("Zoom", bold).append(" · later", spaced).append(" link", underlined),
         styled(13), std::nullopt},
        {"gradient fill",
         AttributedText("Gradient over the box"),
         styled(17, [](TextStyle& s) { s.fill = Paint::linear({Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)}, {0, 0}, {1, 0}); }),
         std::nullopt},
        {"monospaced digits", AttributedText("12:45:09 left"),
         styled(20, [](TextStyle& s) { s.font = s.font.withMonospacedDigits(); }), std::nullopt},
        {"centred, wrapped",
         AttributedText("A body of a few words that wraps over more than one line of the note"),
         styled(12, [](TextStyle& s) { s.alignment = HAlign::Center; }), 140.0},
        {"truncated", AttributedText("A title far too long for the one line it is given"),
         styled(13, [](TextStyle& s) { s.lineLimit = 1; }), 120.0},
        {"shrunk", AttributedText("Shrinks to fit the width"),
         styled(16, [](TextStyle& s) {
             s.minimumScale = 0.5;
             s.lineLimit = 1;
         }),
         110.0},
        {"struck through, rounded", AttributedText("Done task"),
         styled(13, [](TextStyle& s) {
             s.strikethrough = true;
             // This replaces the whole font that styled() set, so the size has to be given again.
             s.font = Font::system(13, FontWeight::Medium, FontDesign::Rounded);
         }),
         std::nullopt},
        {"other scripts and emoji", AttributedText("שלום · 中文 😀 ünïcödé\ttab"), styled(14), std::nullopt},
    };
}

QImage canvas()
{
    // makeSurface() starts transparent, so two canvases differ only by what is drawn on them.
    QImage image = makeSurface(260, 90);
    return image;
}

void drawAt(QImage& image, const TextLayout& layout, Point origin, std::optional<double> width)
{
    // The painter lives only inside this function, so painting has ended by the time a caller
    // compares or returns the image.
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.translate(3, 2); // whole pixels: glyphs land as characters would
    layout.draw(p, origin, width);
}

// Draws on a worker, which draws from the characters.
QImage drawnOnWorker(const TextLayout& layout, Point origin, std::optional<double> width)
{
    QImage image = canvas();
    // The references captured here stay valid because the join comes before the return; the image
    // is touched by one thread at a time.
    std::thread worker([&] { drawAt(image, layout, origin, width); });
    worker.join();
    return image;
}

} // namespace

TEST(TextGlyphs, ShapedGlyphsDrawAsTheCharactersDo)
{
    // The three origins cover a whole pixel, uneven fractions and a half with a quarter, since
    // glyph placement at fractions of a pixel is where two ways of drawing would drift apart.
    for (const Case& c : cases())
        for (Point origin : {Point{4, 6}, Point{4.3, 6.6}, Point{0.5, 10.25}}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(origin.x) + ", " + std::to_string(origin.y));
            // Made on the test's own thread, this layout is drawn twice, here and on the worker,
            // so any difference comes from the drawing and not from the measuring.
            TextLayout layout(c.text, c.style, c.width);
            QImage glyphs = canvas();
            drawAt(glyphs, layout, origin, c.width);
            QImage characters = drawnOnWorker(layout, origin, c.width);
            EXPECT_TRUE(glyphs == characters);
            // A layout made on a worker has no glyphs; it draws the same on the GUI thread.
            std::unique_ptr<TextLayout> fromWorker;
            // The worker only builds the layout; it is drawn and destroyed on this thread once the
            // join has handed it over.
            std::thread worker([&] { fromWorker = std::make_unique<TextLayout>(c.text, c.style, c.width); });
            worker.join();
            // Sizes are compared exactly: the thread that measures must not change the result, or
            // views would be placed differently.
            EXPECT_EQ(fromWorker->size(), layout.size());
            QImage unshaped = canvas();
            drawAt(unshaped, *fromWorker, origin, c.width);
            EXPECT_TRUE(unshaped == glyphs);
        }
}

// The cache's layouts are shared with workers, which may be the last to hold them.
TEST(TextGlyphs, LayoutsLetGoOnAWorkerAreSafe)
{
    auto layout = sharedTextLayout(AttributedText("Dropped on a worker"), styled(13), std::nullopt);
    // This layout is moved into the worker, whose reset() is then the last hold and destroys it
    // there. The cached one is copied, so the worker drops one share while this thread keeps
    // another.
    auto own = std::make_shared<TextLayout>(AttributedText("Dropped on a worker too"), styled(13));
    // The lambda is mutable because reset() changes the captured pointers, and both are let go
    // inside the thread instead of when the thread's copy of the lambda is destroyed.
    std::thread worker([held = std::move(own), copy = layout]() mutable {
        QImage image = canvas();
        drawAt(image, *held, {1, 1}, std::nullopt);
        held.reset();
        copy.reset();
    });
    worker.join();
    QCoreApplication::sendPostedEvents(); // the worker's last hold is let go here
    QImage image = canvas();
    drawAt(image, *layout, {1, 1}, std::nullopt);
    // The shared layout must still leave ink after the worker has let go; an unchanged canvas
    // would mean that nothing was drawn.
    EXPECT_FALSE(image == canvas());
}
