#pragma once

// The layout of a plain text document (blocks in its root frame alone) that lays out again only
// the blocks a change touched and moves the ones below, placing every line where the document's
// own layout places it.

#include <QAbstractTextDocumentLayout>

#include <vector>

namespace ovra {

class BlockLayout final : public QAbstractTextDocumentLayout {
public:
    // Becomes the document's layout (the document owns it).
    static BlockLayout* install(QTextDocument& doc);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    explicit BlockLayout(QTextDocument* doc);
    // Lays out the blocks from `first` while they start at or before `to`, from the flow's `y`
    // (64ths of a point); returns the flow's y after the last one laid out, and that block.
    int layOut(QTextBlock first, int to, int y, QTextBlock* last);
    void layOutAll();
    // The flow's y where a block starts, after the block above and the margin between them.
    int flowTop(const QTextBlock& block) const;

    // The frame's sides and width in 64ths of a point, as last laid out.
    int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0, width_ = 0;
    bool laidOut_ = false;
    // Each block's reach to the right (its lines' ends and right margin), by block number.
    std::vector<int> reaches_;
    int height_ = 0;
};

} // namespace ovra
