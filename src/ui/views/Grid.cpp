/*
 * Lays out rows of cells in shared columns. The builder functions at the end wrap their arguments
 * in view implementations, and `GridImpl` does the work: `plan` derives column widths, row heights
 * and baselines from a proposal, `measure` returns the plan's totals, and `place` builds the plan
 * again for the final size and puts rows and cells in their slots. No plan is kept between calls,
 * so measuring and placing agree because both run the same arithmetic. Column settings travel in
 * wrapper nodes around a cell, which `settingsOf` finds by walking down through them.
 */
#include "ui/views/Grid.h"

#include "ui/views/Parts.h"

#include <algorithm>

namespace ovra {

namespace {

struct GridRowImpl : ViewImpl {
    Views cells;
    // Empty means the row takes the vertical part of the grid's alignment, as `rowAlign` decides.
    std::optional<VAlign> alignment;
    NodeKind kind() const override { return NodeKind::GridRow; }
    Views children(Node&) const override { return cells; }
    // Measured and placed by the grid; on its own it stacks its cells like a row.
    Size measure(Node& n, Proposal p) const override;
    void place(Node& n, Size size) const override;
};

// One wrapper carries either setting, the column's alignment or the cell's span. `settingsOf`
// casts to this type on the strength of the `GridCell` kind alone, so no other view may report
// that kind.
struct ColumnAlignmentImpl : ViewImpl {
    View child;
    std::optional<HAlign> column;
    int span = 1;
    NodeKind kind() const override { return NodeKind::GridCell; }
    Views children(Node&) const override { return {child}; }
    double priority(const Node& n) const override
    {
        // Passes on the child's priority, so wrapping a cell for its column settings doesn't
        // change how it ranks in a layout.
        return n.children.empty() ? 0 : n.children[0]->view.impl().priority(*n.children[0]);
    }
};

// A grid cell's column alignment and span, read through the modifiers around it.
struct CellSettings {
    std::optional<HAlign> column;
    int span = 1;
};
CellSettings settingsOf(const Node& n)
{
    CellSettings out;
    // Follows nodes with exactly one child, so the walk ends at the first leaf or container of
    // several views. The outermost setting wins: a span of 3 around a span of 2 gives 3.
    for (const Node* x = &n; x; x = x->children.size() == 1 ? x->children[0].get() : nullptr)
        if (x->kind == NodeKind::GridCell) {
            auto& c = static_cast<const ColumnAlignmentImpl&>(x->view.impl());
            if (c.column && !out.column)
                out.column = c.column;
            // A span of 1 counts as unset. Zero and negative spans become 1, so the column
            // counters below move on with each cell.
            if (c.span != 1 && out.span == 1)
                out.span = std::max(1, c.span);
        }
    return out;
}

int spanOf(const Node& n) { return settingsOf(n).span; }

struct GridImpl : ViewImpl {
    Views rows;
    Alignment alignment;
    double hSpacing = 8, vSpacing = 8;
    NodeKind kind() const override { return NodeKind::Grid; }
    Views children(Node&) const override { return rows; }

    // `widths` and `columnAlign` have one entry per column; `heights` and `baselines` have one per
    // child of the grid, spanning children included, so `place` can index them by child.
    struct Plan {
        size_t columns = 0;
        std::vector<double> widths, heights, baselines;
        std::vector<HAlign> columnAlign;
        double width = 0, height = 0;
    };

    static std::vector<Node*> cellsOf(Node& row)
    {
        std::vector<Node*> out;
        if (row.kind != NodeKind::GridRow) {
            out.push_back(&row);
            return out;
        }
        for (auto& c : row.children)
            out.push_back(c.get());
        return out;
    }

    VAlign rowAlign(const Node& row) const
    {
        if (row.kind == NodeKind::GridRow)
            if (auto a = static_cast<const GridRowImpl&>(row.view.impl()).alignment)
                return *a;
        return alignment.vertical;
    }

    // The width a cell gets: its columns and the gaps between them.
    double slotWidth(const Plan& plan, size_t column, int span) const
    {
        double w = 0;
        // The end is clipped to the last column, so a span that is too long takes what is there.
        // With widths 40, 60 and 30 and a spacing of 8, span 2 from column 0 gives 40 + 60 + 8 =
        // 108.
        for (size_t c = column; c < std::min(plan.columns, column + size_t(span)); ++c)
            w += plan.widths[c] + (c > column ? hSpacing : 0);
        return w;
    }

    // Settles the columns first, then measures each row's height at the final widths, since a
    // cell's height can depend on its width. Of the proposal only the width is read.
    Plan plan(Node& n, Proposal p) const
    {
        Plan plan;
        for (auto& row : n.children)
            if (row->kind == NodeKind::GridRow) {
                size_t count = 0;
                for (Node* c : cellsOf(*row))
                    count += size_t(spanOf(*c));
                // The row with the largest sum of spans sets the count: cells spanning 1 and 2
                // make three columns. Children that aren't rows add none.
                plan.columns = std::max(plan.columns, count);
            }
        plan.widths.assign(plan.columns, 0);
        plan.columnAlign.assign(plan.columns, alignment.horizontal);
        std::vector<bool> flexible(plan.columns, false);
        for (auto& row : n.children) {
            if (row->kind != NodeKind::GridRow)
                continue;
            size_t col = 0;
            for (Node* c : cellsOf(*row)) {
                int span = spanOf(*c);
                // The setting goes to the column where the cell starts, and a later row's setting
                // replaces an earlier one's.
                if (auto a = settingsOf(*c).column)
                    plan.columnAlign[col] = *a;
                // Only cells of a single column size it; a wider cell takes whatever its columns
                // come to.
                if (span == 1) {
                    double ideal = c->sizeFor({}).width;
                    plan.widths[col] = std::max(plan.widths[col], ideal);
                    // A cell that grows when offered endless width marks its column as flexible.
                    // The half point keeps rounding from counting as growth.
                    if (c->sizeFor({infinity, std::nullopt}).width > ideal + 0.5)
                        flexible[col] = true;
                }
                col += size_t(span);
            }
        }
        double total = 0;
        for (double w : plan.widths)
            total += w;
        total += plan.columns > 1 ? hSpacing * double(plan.columns - 1) : 0;
        size_t flex = size_t(std::count(flexible.begin(), flexible.end(), true));
        if (p.width && *p.width > total && flex > 0) {
            // Three columns of 40, 60 and 100 with two gaps of 8 total 216; offered 300 with two
            // flexible columns, each of those gains 84 / 2 = 42. A narrower offer shrinks nothing.
            double extra = (*p.width - total) / double(flex);
            for (size_t c = 0; c < plan.columns; ++c)
                if (flexible[c])
                    plan.widths[c] += extra;
            total = *p.width;
        }
        plan.width = total;
        for (auto& row : n.children) {
            double height = 0, baseline = 0;
            std::vector<Node*> cells = cellsOf(*row);
            bool spanning = row->kind != NodeKind::GridRow;
            bool byBaseline = rowAlign(*row) == VAlign::FirstBaseline;
            size_t col = 0;
            // A baseline row: the line sits at the lowest baseline, and the row reaches the lowest bottom.
            for (Node* c : cells) {
                int span = spanOf(*c);
                double w = spanning ? plan.width : slotWidth(plan, col, span);
                Size s = c->sizeFor({w, std::nullopt});
                if (byBaseline)
                    baseline = std::max(baseline, firstBaselineOf(*c, s));
                height = std::max(height, s.height);
                col += size_t(span);
            }
            // Needs a second pass because the row's baseline is known only after all its cells are
            // measured. Cells of heights 20 and 30 with baselines at 15 and 10 share the line at
            // 15; the second moves down 5, so the row is 35 tall.
            if (byBaseline) {
                col = 0;
                for (Node* c : cells) {
                    int span = spanOf(*c);
                    Size s = c->sizeFor({spanning ? plan.width : slotWidth(plan, col, span), std::nullopt});
                    height = std::max(height, baseline - firstBaselineOf(*c, s) + s.height);
                    col += size_t(span);
                }
            }
            plan.heights.push_back(height);
            plan.baselines.push_back(baseline);
            plan.height += height;
        }
        plan.height += n.children.size() > 1 ? vSpacing * double(n.children.size() - 1) : 0;
        return plan;
    }

    Size measure(Node& n, Proposal p) const override
    {
        Plan pl = plan(n, p);
        return {pl.width, pl.height};
    }

    void place(Node& n, Size size) const override
    {
        Plan pl = plan(n, Proposal(size));
        double y = 0;
        for (size_t r = 0; r < n.children.size(); ++r) {
            Node& row = *n.children[r];
            double h = pl.heights[r];
            row.place({0, y, pl.width, h});
            // Cells are placed in the row's coordinates, over the row's own placement.
            bool spanning = row.kind != NodeKind::GridRow;
            VAlign va = rowAlign(row);
            double x = 0;
            size_t col = 0;
            for (Node* c : cellsOf(row)) {
                int span = spanOf(*c);
                double w = spanning ? pl.width : slotWidth(pl, col, span);
                Size s = c->sizeFor({w, h});
                // A cell in a row follows the alignment of its starting column, while a spanning
                // child has no column and uses the grid's.
                HAlign ha = spanning ? alignment.horizontal : pl.columnAlign[std::min(col, pl.columns - 1)];
                Rect slot = alignIn(s, {w, h}, {ha, va == VAlign::FirstBaseline ? VAlign::Top : va});
                // Replaces the top position used as a stand-by above: the cell drops by the
                // distance between its own baseline and the row's.
                if (va == VAlign::FirstBaseline)
                    slot.y = pl.baselines[r] - firstBaselineOf(*c, s);
                if (spanning)
                    break; // the row is the cell
                c->place(slot.offsetBy(x, 0));
                x += w + hSpacing;
                col += size_t(span);
            }
            if (spanning) {
                // Places the child a second time, now at its own size inside the full-width strip,
                // over the placement made at the top of the loop.
                Size s = row.sizeFor({pl.width, h});
                row.place(alignIn(s, {pl.width, h}, {alignment.horizontal, VAlign::Center}).offsetBy(0, y));
            }
            y += h + vSpacing;
        }
    }

    std::optional<double> firstBaseline(Node& n, Size size) const override
    {
        if (n.children.empty())
            return std::nullopt;
        Plan pl = plan(n, Proposal(size));
        // Rows not aligned by baseline record 0, so 0 reads as no baseline. The first child alone
        // speaks for the grid.
        return pl.baselines.empty() || pl.baselines[0] == 0 ? std::nullopt : std::optional<double>(pl.baselines[0]);
    }
};

} // namespace

Size GridRowImpl::measure(Node& n, Proposal p) const
{
    Size s;
    for (auto& c : n.children) {
        // With no width offered, each cell answers with its ideal one; `place` asks the same way,
        // so the sum here matches where the cells end up.
        Size cs = c->sizeFor({std::nullopt, p.height});
        s.width += cs.width;
        s.height = std::max(s.height, cs.height);
    }
    return s;
}

void GridRowImpl::place(Node& n, Size size) const
{
    // Inside a grid the grid places the cells right after this; alone, the cells go side by side.
    if (n.parent && n.parent->kind == NodeKind::Grid)
        return;
    double x = 0;
    for (auto& c : n.children) {
        Size cs = c->sizeFor({std::nullopt, size.height});
        c->place({x, 0, cs.width, cs.height});
        x += cs.width;
    }
}

View Grid(Views rows, Alignment alignment, double horizontalSpacing, double verticalSpacing)
{
    auto v = std::make_shared<GridImpl>();
    v->rows = std::move(rows);
    v->alignment = alignment;
    v->hSpacing = horizontalSpacing;
    v->vSpacing = verticalSpacing;
    return View(v);
}

View GridRow(Views cells, std::optional<VAlign> alignment)
{
    auto v = std::make_shared<GridRowImpl>();
    v->cells = std::move(cells);
    v->alignment = alignment;
    return View(v);
}

View View::gridColumnAlignment(HAlign alignment) const
{
    auto v = std::make_shared<ColumnAlignmentImpl>();
    v->child = *this;
    // The span stays at 1, which `settingsOf` takes as unset, so this can be chained with
    // `gridCellColumns` in either order.
    v->column = alignment;
    return View(v);
}

View View::gridCellColumns(int columns) const
{
    auto v = std::make_shared<ColumnAlignmentImpl>();
    v->child = *this;
    v->span = columns;
    return View(v);
}

} // namespace ovra
