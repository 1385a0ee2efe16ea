/*
 * Runs two text documents, one with BlockLayout installed and one keeping Qt's own layout, through
 * the same chain of edits and compares them after each one. A step starts from the text the step
 * before it left, so the positions in later steps depend on the order and wording of earlier ones.
 * For the comparison a document is reduced to a listing of its geometry, a run of hit-test answers
 * and a painted picture. No expected sizes are written down: Qt's layout, working on the same text
 * and fonts, is the reference.
 */
#include "ui/views/BlockLayout.h"

#include "ui/QtBridge.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace ovra;

namespace {

// Everything a layout decides about a document: its size, each block's place and each line's.
std::string laidOut(QTextDocument& doc)
{
    // The stream keeps its default six significant digits, so 1234.567 is written 1234.57 and
    // differences finer than that do not fail the comparison.
    std::ostringstream out;
    QSizeF size = doc.documentLayout()->documentSize();
    out << "size " << size.width() << "x" << size.height() << " pages " << doc.documentLayout()->pageCount() << "\n";
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QRectF box = doc.documentLayout()->blockBoundingRect(b);
        const QTextLayout* shaped = b.layout();
        out << "block " << b.blockNumber() << " at " << shaped->position().x() << "," << shaped->position().y() << " box "
            << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << "\n";
        for (int n = 0; n < shaped->lineCount(); ++n) {
            // A line's x and y are relative to its block's layout, whose position is printed
            // above, so a block that moves as a whole changes its own entry and not those of its
            // lines.
            QTextLine l = shaped->lineAt(n);
            out << "  line " << l.textStart() << "+" << l.textLength() << " at " << l.x() << "," << l.y() << " "
                << l.width() << "x" << l.height() << " natural " << l.naturalTextWidth() << "\n";
        }
    }
    return out.str();
}

// Where points over and around the text land, at both accuracies.
std::string hits(QTextDocument& doc)
{
    std::ostringstream out;
    QSizeF size = doc.documentLayout()->documentSize();
    // Uneven steps make the points fall at varying heights within the lines and varying places
    // within the letters. The grid starts and ends outside the document, where the two accuracies
    // can give different answers.
    for (double y = -6; y < size.height() + 6; y += 2.3)
        for (double x = -6; x < size.width() + 6; x += 9.7)
            out << doc.documentLayout()->hitTest({x, y}, Qt::FuzzyHit) << "/"
                << doc.documentLayout()->hitTest({x, y}, Qt::ExactHit) << " ";
    return out.str();
}

// Paints the document with a caret at `caret` and a translucent selection between `from` and `to`.
// The width is fixed at 220, wider than the text widths the steps set; whatever lies beyond it is
// cut off here and is compared by laidOut and hits alone.
QImage picture(QTextDocument& doc, int caret, int from, int to)
{
    QImage image = makeSurface(220, int(doc.size().height()) + 4);
    QPainter p(&image);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.cursorPosition = caret;
    QAbstractTextDocumentLayout::Selection sel;
    sel.cursor = QTextCursor(&doc);
    sel.cursor.setPosition(from);
    sel.cursor.setPosition(to, QTextCursor::KeepAnchor);
    sel.format.setBackground(QColor(40, 90, 200, 80));
    ctx.selections.append(sel);
    doc.documentLayout()->draw(&p, ctx);
    return image;
}

// Indent, space below and line spacing for one block. LineDistanceHeight adds `spacing` between
// lines on top of their natural height, so 0 leaves them as the font has them.
QTextBlockFormat block(double indent, double below, double spacing)
{
    QTextBlockFormat f;
    f.setLeftMargin(indent);
    f.setBottomMargin(below);
    f.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    return f;
}

} // namespace

// Loaded before it has a width and through typing, new lines, joins, formats, widths, input-method text and text too wide for its
// room, a document laid out a block at a time lies, hits and draws as one its own layout lays out.
TEST(BlockLayout, LaysOutDrawsAndHitsAsTheDocumentsOwnLayout)
{
    QTextDocument ours, theirs;
    // Installed while the document is still empty, so loading already goes through it. The
    // assertion below matters because without BlockLayout in place the test would compare Qt's
    // layout with itself and pass.
    BlockLayout::install(ours);
    ASSERT_TRUE(dynamic_cast<BlockLayout*>(ours.documentLayout()));
    for (QTextDocument* doc : {&ours, &theirs})
        doc->setDocumentMargin(3);
    QTextCharFormat plain, big, marked;
    plain.setFont(QFont("Inter", 13));
    big.setFont(QFont("Inter", 18, QFont::DemiBold));
    marked.setFont(QFont("Inter", 13));
    marked.setFontUnderline(true);
    struct Step {
        const char* what;
        std::function<void(QTextDocument&)> edit;
    };
    // A cursor at `position`, kept within the document. characterCount includes the final block's
    // end, so the last place a cursor can stand is one less; passing characterCount itself
    // therefore means the end, and an empty document gives 0.
    auto at = [](QTextDocument& doc, int position) {
        QTextCursor c(&doc);
        c.setPosition(std::clamp(position, 0, doc.characterCount() - 1));
        return c;
    };
    // An edit runs once for each document, so it must take its text and cursors from the document
    // it is handed and do the same thing both times.
    const Step steps[] = {
        {"loaded", [&](QTextDocument& doc) {
             QTextCursor c(&doc);
             c.setBlockFormat(block(0, 2, 2));
             c.insertText("A heading long enough to wrap", big);
             c.insertBlock(block(20, 0, 2));
             c.insertText("an item with ", plain);
             c.insertText("marked words", marked);
             c.insertText(" that wraps over lines", plain);
             c.insertBlock(block(0, 0, 2));
             // The block begun just before gets no text, which leaves an empty line between the
             // item and this one.
             c.insertBlock(block(20, 4, 0));
             c.insertText("gjpqy under the empty line", plain);
             QTextBlockFormat indented = block(0, 0, 2);
             indented.setTextIndent(12);
             c.insertBlock(indented);
             c.insertText("the last line, indented at its start and wrapping", plain);
         }},
        {"given a width", [&](QTextDocument& doc) { doc.setTextWidth(200); }},
        {"typed into a line", [&](QTextDocument& doc) { at(doc, 40).insertText("x", plain); }},
        {"typed until it wraps", [&](QTextDocument& doc) { at(doc, 40).insertText(" more words here", plain); }},
        {"erased until it unwraps", [&](QTextDocument& doc) {
             QTextCursor c = at(doc, 40);
             // Positions 40 to 56 are the 16 characters of " more words here" that the step before
             // put in, so the line returns to its earlier text.
             c.setPosition(56, QTextCursor::KeepAnchor);
             c.removeSelectedText();
         }},
        {"a line split", [&](QTextDocument& doc) { at(doc, 45).insertBlock(block(20, 0, 2)); }},
        {"the halves joined", [&](QTextDocument& doc) { at(doc, 46).deletePreviousChar(); }},
        {"a new line at the end", [&](QTextDocument& doc) {
             QTextCursor c = at(doc, doc.characterCount());
             c.insertBlock(block(0, 0, 2));
             c.insertText("end", plain);
         }},
        {"a spacing changed", [&](QTextDocument& doc) { at(doc, 35).setBlockFormat(block(40, 8, 5)); }},
        {"words made big", [&](QTextDocument& doc) {
             QTextCursor c = at(doc, 32);
             c.setPosition(44, QTextCursor::KeepAnchor);
             c.setCharFormat(big);
         }},
        {"a word too wide for the room", [&](QTextDocument& doc) {
             at(doc, 60).insertText("Unbreakablewordthatrunswellpasttheedgeofthetext", big);
         }},
        {"right to left words and a tab", [&](QTextDocument& doc) {
             QTextCursor c = at(doc, 0);
             c.insertText(QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\tend"), plain);
             // The heading moves into the new block, leaving the inserted words and the tab in a
             // block of their own at the top.
             c.insertBlock(block(0, 0, 2));
         }},
        {"a fixed line height", [&](QTextDocument& doc) {
             QTextBlockFormat f = block(0, 0, 0);
             f.setLineHeight(30, QTextBlockFormat::FixedHeight);
             at(doc, 70).setBlockFormat(f);
         }},
        {"input-method text", [&](QTextDocument& doc) {
             QTextBlock b = doc.findBlockByNumber(2);
             b.layout()->setPreeditArea(3, "preedit words that wrap the line");
             // Input-method text lives in the block's layout and is no edit of the document, so
             // the document has to be told which range to lay out again.
             doc.markContentsDirty(b.position(), b.length());
         }},
        {"narrower", [&](QTextDocument& doc) { doc.setTextWidth(130); }},
        {"taller than many views", [&](QTextDocument& doc) {
             QTextCursor c = at(doc, 20);
             // Indents, bottom margins and fonts change with periods 3, 5 and 7, so neighbouring
             // blocks differ in height and place. With their block ends the lines add 3490
             // characters from position 20 on, which puts the later edits at 3000 and 1500 among
             // them.
             for (int i = 0; i < 150; ++i) {
                 c.insertBlock(block(i % 3 ? 20 : 0, i % 5 ? 0 : 3, 2));
                 c.insertText("line " + QString::number(i) + " of a tall text", i % 7 ? plain : big);
             }
         }},
        {"typed deep in the tall text", [&](QTextDocument& doc) { at(doc, 3000).insertText(" and more words to wrap", plain); }},
        {"undone", [&](QTextDocument& doc) { doc.undo(); }},
        {"redone", [&](QTextDocument& doc) { doc.redo(); }},
        {"lines pasted at once", [&](QTextDocument& doc) { at(doc, 1500).insertText("x\ny\nz", plain); }},
        {"a wider margin", [&](QTextDocument& doc) { doc.setDocumentMargin(7); }},
        {"lines taken out", [&](QTextDocument& doc) {
             QTextCursor c = at(doc, 10);
             // The range crosses several block ends, so taking it out also joins what is left of
             // the first block and the last.
             c.setPosition(90, QTextCursor::KeepAnchor);
             c.removeSelectedText();
         }},
        {"everything erased", [&](QTextDocument& doc) {
             QTextCursor c(&doc);
             c.select(QTextCursor::Document);
             c.removeSelectedText();
         }},
        {"typed into the empty document", [&](QTextDocument& doc) { at(doc, 0).insertText("again", plain); }},
    };
    for (const Step& step : steps) {
        step.edit(ours);
        step.edit(theirs);
        // A difference in geometry ends the test, since the later steps build on this state; hits
        // and pictures are only recorded as failed, so the remaining steps still run.
        ASSERT_EQ(laidOut(ours), laidOut(theirs)) << step.what;
        EXPECT_EQ(hits(ours), hits(theirs)) << step.what;
        int end = ours.characterCount() - 1;
        // Stops four characters short of the end, and at 0 for the erased document, where the
        // selection is empty.
        int to = std::max(0, end - 4);
        EXPECT_TRUE(picture(ours, end / 2, end / 3, to) == picture(theirs, end / 2, end / 3, to)) << step.what;
    }
}
