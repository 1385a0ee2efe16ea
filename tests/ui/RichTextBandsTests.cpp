#include "ui/Compositor.h"
#include "ui/Font.h"
#include "ui/QtBridge.h"
#include "ui/views/KeyPress.h"
#include "ui/views/RichTextInput.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>

using namespace ovra;

namespace {

// An editor whose markers reach deeper than its lines: a descender on lines of odd length, a dot
// on the others.
struct TallMarkers {
    std::shared_ptr<RichTextDocument> document = std::make_shared<RichTextDocument>();
    std::unique_ptr<ViewHost> host;
    // Kept across frames, as a window keeps it: bands not drawn again show what they showed.
    Compositor compositor;

    explicit TallMarkers(double maxHeight)
    {
        document->look = [](int, int, bool) {
            RichFormat f;
            f.font = Font::system(9);
            f.indent = 36;
            return f;
        };
        std::vector<RichParagraph> lines;
        for (int i = 0; i < 40; ++i)
            lines.push_back({1, {{"line " + std::to_string(i), 0, {}}}});
        document->load(lines);
        RichTextHooks hooks;
        std::weak_ptr<RichTextDocument> weak = document;
        hooks.marker = [weak](int start) -> std::optional<RichMarker> {
            auto d = weak.lock();
            if (!d)
                return std::nullopt;
            bool even = d->paragraphAt(start).length % 2 == 0;
            return RichMarker{even ? "\u00b7" : "g", Font::system(36), Color::rgb(0.1, 0.2, 0.7), 4};
        };
        host = std::make_unique<ViewHost>(
            [doc = document, hooks, maxHeight] {
                return RichTextInput(doc, hooks, 40, maxHeight)
                    .id("editor")
                    .frame(260, std::nullopt, Alignment::topLeading())
                    .padding(10);
            },
            Size{280, 1000});
        host->update();
        Rect box = host->frameOf("editor").value_or(Rect{});
        for (auto type : {WindowEvent::Type::PointerDown, WindowEvent::Type::PointerUp})
            host->handle(WindowEvent{type, {box.x + 10, box.y + 4}, {}, 1, 0, {}, 0});
        key(0x01000010, 0x04000000); // Ctrl+Home
        compositor.setRoot(host->layer());
    }
    QImage frame()
    {
        QImage target = makeSurface(280, 1000);
        compositor.render(target, 1, 0);
        return target;
    }
    void key(int code, unsigned modifiers = 0, std::string text = {})
    {
        host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, code, std::move(text), modifiers});
        host->update();
    }
};

} // namespace

// Bands beside a line draw again when its marker, reaching into them, changes, and only those: a
// banded editor shows what one canvas shows as every line's marker turns over. (Frames at scale 1:
// at 2 a glyph across a band's edge may already differ there by a pixel.)
TEST(RichTextBands, MarkersReachingPastTheirLinesDrawIntoTheBandsBeside)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    {
        TallMarkers banded(680), whole(infinity);
        ASSERT_TRUE(banded.host->focused() && whole.host->focused());
        ASSERT_EQ(banded.host->frameOf("editor"), whole.host->frameOf("editor")) << "all of it shows";
        // Down the lines, so the caret leaves the lines below alone.
        for (int line = 0; line < 40; ++line) {
            for (TallMarkers* m : {&banded, &whole}) {
                m->key(0x01000011); // End
                m->key(0, 0, "x");
            }
            EXPECT_TRUE(banded.frame() == whole.frame()) << "line " << line;
            for (TallMarkers* m : {&banded, &whole})
                m->key(keys::Down);
        }
    }
    MainLoop::setMain(nullptr);
}
