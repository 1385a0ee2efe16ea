/*
 * Places cards of known heights with MasonryLayout and compares the frames with positions worked
 * out by hand, then checks the order in which NoteCardBody lists checklist items. The rows don't
 * depend on each other, and each puts the values it got in its message.
 */
#include "capture/checks/NoteGridChecks.h"

#include "board-views/MasonryLayout.h"
#include "board-views/NoteCardBody.h"

#include <cstdio>
#include <vector>

namespace ovra::NoteGridChecks {

namespace {

// With the gap of 10 this leaves two columns of (390 - 10) / 2 = 190, the second starting at x
// 200.
constexpr double width = 390;
constexpr double spacing = 10;

template <class T>
std::string listed(const std::vector<T>& values)
{
    std::string out;
    for (const T& v : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%g", double(v));
        out += (out.empty() ? "" : ",") + std::string(number);
    }
    return "[" + out + "]";
}

RowResult shortestColumn()
{
    auto placed = MasonryLayout::place({{100, false}, {40, false}, {40, false}, {30, false}}, width, spacing);
    std::vector<double> xs, ys;
    for (const Rect& f : placed.frames) {
        xs.push_back(f.minX());
        ys.push_back(f.minY());
    }
    // The right column ends at 40, so the third card goes there at 50 and ends at 90, still above
    // the left one's 100. The fourth follows at 100 and ends at 130, which is the whole height: no
    // gap is added below the last card.
    return seen(xs == std::vector<double>{0, 200, 200, 200} && ys == std::vector<double>{0, 0, 50, 100} &&
                    placed.height == 130,
                "x " + listed(xs) + ", y " + listed(ys) + ", height " + listed(std::vector<double>{placed.height}));
}

RowResult captionTakesARow()
{
    auto placed = MasonryLayout::place({{20, true}, {80, false}, {20, true}, {50, false}, {50, false}}, width, spacing);
    const std::vector<Rect>& f = placed.frames;
    // Guards the indexing below, which reads up to the fifth frame.
    if (f.size() < 5)
        return seen(false, std::to_string(f.size()) + " frames");
    // The first card ends at 30 + 80 = 110, so the second caption spans 120 to 140 and both cards
    // after it start at 150, although the right column was empty until then.
    return seen(f[0].width == 390 && f[2].minY() == 120 && f[3].minY() == 150 && f[4].minY() == 150 &&
                    f[4].minX() == 200,
                "caption width " + listed(std::vector<double>{f[0].width}) + ", y " +
                    listed(std::vector<double>{f[2].minY(), f[3].minY(), f[4].minY()}) + ", last x " +
                    listed(std::vector<double>{f[4].minX()}));
}

RowResult untickedFirst()
{
    using Item = BoardStore::ChecklistItem;
    std::string got;
    for (const Item& i : NoteCardBody::display({Item("1", "a", true), Item("2", "b", false), Item("3", "c", true),
                                                Item("4", "d", false)}))
        got += i.id;
    // Items 2 and 4 are unticked and come first; within each half the given order stays.
    return seen(got == "2413", got);
}

} // namespace

CheckRows all()
{
    return {
        {"board: masonry puts each card in the shortest column", shortestColumn},
        {"board: a section caption takes a row and the columns start level under it", captionTakesARow},
        {"board: a card lists unticked items first", untickedFirst},
    };
}

} // namespace ovra::NoteGridChecks
