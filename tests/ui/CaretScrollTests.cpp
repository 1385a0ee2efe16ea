#include "ui/views/CaretScroll.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ovra;

namespace {

// The caret's line as the document lays it out: its top and bottom.
std::pair<double, double> lineOf(QTextDocument& doc, int position)
{
    QTextBlock block = doc.findBlock(position);
    double blockTop = doc.documentLayout()->blockBoundingRect(block).top(); // lays the block out
    QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    return {blockTop + line.y(), blockTop + line.y() + line.height()};
}

} // namespace

// For every caret place and every start: the caret's line ends up in view, the text moves no more
// than that needs, and never past its ends.
TEST(CaretScroll, BringsTheCaretsLineIntoViewMovingAsLittleAsItCan)
{
    QTextDocument doc;
    doc.setPlainText("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten");
    doc.setTextWidth(200);
    double lineHeight = lineOf(doc, 0).second - lineOf(doc, 0).first;
    ASSERT_GT(lineHeight, 0);
    double view = 3.5 * lineHeight;
    double most = doc.size().height() - view;
    ASSERT_GT(most, 0);
    for (int position = 0; position < doc.characterCount(); position += 2) {
        QTextCursor caret(&doc);
        caret.setPosition(position);
        auto [top, bottom] = lineOf(doc, position);
        for (double start : {0.0, 2 * lineHeight, most, most + 40, -30.0}) {
            double s = caretScroll(doc, caret, start, view);
            SCOPED_TRACE(::testing::Message() << "caret " << position << ", start " << start);
            EXPECT_GE(s, 0);
            EXPECT_LE(s, most);
            EXPECT_LE(s, top + 1e-9) << "the line's top shows";
            EXPECT_GE(s + view, bottom - 1e-9) << "the line's bottom shows";
            double nearest = std::clamp(std::clamp(start, bottom - view, top), 0.0, most);
            EXPECT_NEAR(s, nearest, 1e-9) << "no further than it needs";
        }
    }
}

TEST(CaretScroll, TextThatFitsSitsAtTheTopAndAnUnsizedViewStaysPut)
{
    QTextDocument doc;
    doc.setPlainText("one\ntwo");
    doc.setTextWidth(200);
    QTextCursor caret(&doc);
    caret.setPosition(5);
    EXPECT_EQ(caretScroll(doc, caret, 17, doc.size().height() + 1), 0);
    EXPECT_EQ(caretScroll(doc, caret, 17, doc.size().height()), 0);
    EXPECT_EQ(caretScroll(doc, caret, 17, 0), 17) << "not laid out in a view yet";
}

// Across, for a single-line field: for every caret place and every start, the caret shows, the
// text moves no more than that needs, and never leaves empty room after its end.
TEST(CaretScrollX, BringsTheCaretIntoViewMovingAsLittleAsItCan)
{
    QTextDocument doc;
    doc.setPlainText("Ask the landlord about the dripping kitchen tap");
    QTextBlock block = doc.firstBlock();
    doc.documentLayout()->blockBoundingRect(block);
    QTextLine line = block.layout()->lineAt(0);
    const double caret = 1, view = 80;
    double most = line.naturalTextWidth() + caret - view;
    ASSERT_GT(most, 100);
    for (int position = 0; position < doc.characterCount(); ++position) {
        QTextCursor c(&doc);
        c.setPosition(position);
        double x = line.cursorToX(position);
        for (double start : {0.0, 60.0, most, most + 40, -30.0}) {
            double s = caretScrollX(doc, c, start, view, caret);
            SCOPED_TRACE(::testing::Message() << "caret " << position << ", start " << start);
            EXPECT_GE(s, 0);
            EXPECT_LE(s, most) << "no empty room after the end";
            EXPECT_LE(s, x + 1e-9) << "the caret's left shows";
            EXPECT_GE(s + view, x + caret - 1e-9) << "the caret's right shows";
            double nearest = std::clamp(std::clamp(start, x + caret - view, x), 0.0, most);
            EXPECT_NEAR(s, nearest, 1e-9) << "no further than it needs";
        }
    }
    QTextCursor end(&doc);
    end.movePosition(QTextCursor::End);
    EXPECT_EQ(caretScrollX(doc, end, 40, line.naturalTextWidth() + caret), 0) << "text that fits starts at the left";
    EXPECT_EQ(caretScrollX(doc, end, 40, 0), 40) << "not laid out in a view yet";
}
