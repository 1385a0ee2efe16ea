/*
 * Holds drawBlocks() to the picture that QTextDocument's layout paints. The first test renders the
 * same document and paint context twice, block by block and through the layout, and wants equal
 * images for each mix of caret or selection, scroll offset, clip and scale. The second adds
 * content that drawBlocks() must turn down by returning false. Both start from the same filled
 * document and address its blocks by number, so changing that text can shift what the cases point
 * at.
 */
#include "ui/views/BlockDrawing.h"

#include "ui/QtBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace ovra;

namespace {

// Lines of a note: wrapped, indented, spaced, bold, underlined, struck through and empty.
void fill(QTextDocument& doc)
{
    doc.setDocumentMargin(0);
    doc.setTextWidth(190);
    QTextCursor c(&doc);
    auto block = [](double indent, double below) {
        QTextBlockFormat f;
        f.setLeftMargin(indent);
        f.setBottomMargin(below);
        f.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
        return f;
    };
    QTextCharFormat plain, bold, marked;
    plain.setFont(QFont("Inter", 13));
    bold.setFont(QFont("Inter", 18, QFont::DemiBold));
    marked.setFont(QFont("Inter", 13));
    marked.setFontUnderline(true);
    marked.setFontStrikeOut(true);
    marked.setForeground(QColor(30, 90, 200));
    c.setBlockFormat(block(0, 2));
    c.insertText("A heading long enough to wrap", bold);
    c.insertBlock(block(20, 0));
    c.insertText("an item with ", plain);
    c.insertText("marked words", marked);
    c.insertText(" that wraps over lines", plain);
    // Two insertBlock calls in a row leave block 2 empty. The cases find the empty line by that
    // number, and the indented line after it as block 3.
    c.insertBlock(block(0, 0));
    c.insertBlock(block(20, 4));
    c.insertText("gjpqy under the empty line", plain);
    c.insertBlock(block(0, 0));
    c.insertText("the last line", plain);
}

QImage drawn(QTextDocument& doc, const QAbstractTextDocumentLayout::PaintContext& ctx, double top, double scale, bool blocks)
{
    QImage image = makeSurface(int(200 * scale), int(60 * scale));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // Applied after the scale, so top is in document units. At scale 2 with top 17.5, that height
    // of the text lands on the image's first row and 60 units of text fill 120 pixels.
    p.translate(0, -top);
    std::vector<QTextBlock> meeting;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QRectF box = doc.documentLayout()->blockBoundingRect(b);
        // Without a clip each block is handed over. With one, only those that meet it are, and a
        // block that just touches the clip's edge counts.
        if (!ctx.clip.isValid() || (box.bottom() >= ctx.clip.top() && box.top() <= ctx.clip.bottom()))
            meeting.push_back(b);
    }
    if (!blocks)
        doc.documentLayout()->draw(&p, ctx);
    else
        EXPECT_TRUE(drawBlocks(p, doc, meeting, ctx)) << "a plain document";
    return image;
}

} // namespace

// For carets, selections and clips cutting through lines, at two scales: the blocks drawn one by
// one show the pixels the document's layout draws.
TEST(BlockDrawing, DrawsWhatTheDocumentsLayoutDraws)
{
    QTextDocument doc;
    fill(doc);
    double height = doc.size().height();
    ASSERT_GT(height, 120) << "the text spans several rows of views";
    // The character count includes the separator that ends the last block, so the last caret
    // position is one less.
    int end = doc.characterCount() - 1;
    int second = doc.findBlockByNumber(1).position();
    struct Case {
        const char* what;
        // -1 stands for no caret.
        int caret;
        std::optional<std::pair<int, int>> selection;
        bool fullWidth = false;
    };
    const Case cases[] = {
        {"no caret", -1, {}},
        {"the caret at the start", 0, {}},
        {"the caret in a wrapped item", second + 20, {}},
        {"the caret on the empty line", doc.findBlockByNumber(2).position(), {}},
        {"the caret at the end", end, {}},
        {"a selection within a line", second + 3, std::pair{second + 3, second + 9}},
        {"a selection across blocks", second + 4, std::pair{5, second + 30}},
        {"a selection over a block's end", second, std::pair{second, doc.findBlockByNumber(3).position()}},
        {"everything selected", end, std::pair{0, end}},
        {"the caret's line marked", second + 20, {}, true},
    };
    for (const Case& c : cases)
        for (double top : {0.0, 17.5, 41.25, height - 30}) {
            using Rows = std::optional<std::pair<double, double>>;
            // Three clips: none, one reaching 16 units beyond the shown rows on both sides (60 +
            // 16 = 76), and one inside them, whose edges can cut through a line.
            for (Rows clip : {Rows{}, Rows{{top - 16, top + 76}}, Rows{{top + 3, top + 40.5}}}) {
                QAbstractTextDocumentLayout::PaintContext ctx;
                ctx.cursorPosition = c.caret;
                // Colours the text that has no foreground of its own. The marked words keep the
                // one set in their format.
                ctx.palette.setColor(QPalette::Text, QColor(200, 40, 90));
                if (c.selection || c.fullWidth) {
                    QAbstractTextDocumentLayout::Selection sel;
                    sel.cursor = QTextCursor(&doc);
                    if (c.selection) {
                        sel.cursor.setPosition(c.selection->first);
                        // Keeping the anchor makes the range from first to second the selection.
                        // Without it the cursor would only move.
                        sel.cursor.setPosition(c.selection->second, QTextCursor::KeepAnchor);
                    } else {
                        // The cursor selects nothing here. The full-width property is what marks
                        // the line it stands on.
                        sel.cursor.setPosition(c.caret);
                        sel.format.setProperty(QTextFormat::FullWidthSelection, true);
                    }
                    sel.format.setBackground(QColor(40, 90, 200, 80));
                    ctx.selections.append(sel);
                }
                if (clip)
                    ctx.clip = QRectF(0, clip->first, 190, clip->second - clip->first);
                for (double scale : {1.0, 2.0})
                    EXPECT_TRUE(drawn(doc, ctx, top, scale, true) == drawn(doc, ctx, top, scale, false))
                        << c.what << ", rows from " << top << (clip ? ", clipped" : "") << ", scale " << scale;
            }
        }
}

// What only the layout draws, it is left to draw.
TEST(BlockDrawing, LeavesListsAndBackgroundsToTheLayout)
{
    struct Case {
        const char* what;
        std::function<void(QTextCursor&)> add;
    };
    const Case cases[] = {
        {"a list", [](QTextCursor& c) { c.createList(QTextListFormat::ListDisc); }},
        {"a block background", [](QTextCursor& c) {
             QTextBlockFormat f;
             f.setBackground(QColor(10, 200, 10));
             c.mergeBlockFormat(f);
         }},
        {"a table", [](QTextCursor& c) { c.insertTable(2, 2); }},
    };
    for (const Case& c : cases) {
        QTextDocument doc;
        // The first test shows that this text alone is accepted, so a refusal here comes from what
        // the case adds.
        fill(doc);
        QTextCursor at(&doc);
        // Places the cursor in the indented item, so the addition lands inside the document with
        // plain blocks around it.
        at.setPosition(doc.findBlockByNumber(1).position());
        c.add(at);
        doc.documentLayout()->documentSize();
        std::vector<QTextBlock> all;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            all.push_back(b);
        QImage image = makeSurface(200, 60);
        QPainter p(&image);
        // The whole document is handed over, so a single block that cannot be drawn this way is
        // enough to have the call return false.
        EXPECT_FALSE(drawBlocks(p, doc, all, {})) << c.what;
    }
}
