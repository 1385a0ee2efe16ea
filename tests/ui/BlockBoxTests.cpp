/*
 * Holds blockBox() to the rectangles that QTextDocument's own layout reports. One document with
 * wrapped, indented, spaced and empty blocks goes through a series of edits, and after each one
 * every block is compared. The edits build on one another, so their order matters.
 */
#include "ui/views/BlockBox.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace ovra;

// Through loading, wrapping, indents, spacing and edits, each block's box read off its lines is the
// one the document's layout reports.
TEST(BlockBox, IsTheBoxTheDocumentsLayoutReports)
{
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setTextWidth(180);
    QTextCursor c(&doc);
    auto block = [](double indent, double below, double spacing) {
        QTextBlockFormat f;
        f.setLeftMargin(indent);
        f.setBottomMargin(below);
        if (spacing > 0)
            f.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
        return f;
    };
    c.setBlockFormat(block(0, 2, 2));
    c.insertText("A heading that wraps over more than one line of the text");
    c.insertBlock(block(20, 0, 2));
    c.insertText("- an indented item");
    // Followed at once by another insertBlock, this leaves an empty block, which has a box to
    // compare as well.
    c.insertBlock(block(0, 0, 0));
    c.insertBlock(block(20, 4, 0));
    c.insertText("another item, long enough to wrap at this width");
    struct Step {
        const char* what;
        std::function<void()> edit;
    };
    const Step steps[] = {
        {"loaded", [] {}},
        {"typed into the first line", [&] {
             c.setPosition(5);
             c.insertText(" much longer and longer");
         }},
        {"a line split", [&] {
             c.setPosition(30);
             c.insertBlock(block(40, 6, 3));
         }},
        {"lines joined", [&] {
             // After the split, block 2 is the indented item. Deleting the separator before it
             // joins it to the second half of the heading.
             c.setPosition(doc.findBlockByNumber(2).position());
             c.deletePreviousChar();
         }},
        {"narrower", [&] { doc.setTextWidth(90); }},
        {"everything erased", [&] {
             c.select(QTextCursor::Document);
             c.removeSelectedText();
         }},
    };
    for (const Step& step : steps) {
        step.edit();
        // Asking for the size makes Qt finish the layout, so the lines read below belong to the
        // edited text.
        doc.documentLayout()->documentSize();
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            EXPECT_EQ(blockBox(b), doc.documentLayout()->blockBoundingRect(b))
                << step.what << ": block " << b.blockNumber();
    }
}
