#include "board-views/NoteCardBody.h"

#include "board-views/BoardFont.h"
#include "board-views/BoardMetrics.h"
#include "board-views/BoardMotion.h"
#include "platform/Localized.h"
#include "ui/views/View.h"

#include <algorithm>
#include <unordered_map>

namespace ovra {

namespace {

// Room at the trailing edge, when there is any: no node for none.
View trailingRoom(View view, double room) { return room > 0 ? view.padding(Edge::Trailing, room) : view; }

// Rows one under another, leading-aligned; a single row is the column itself (a stack of one child
// would only pass it through).
View leadingColumn(Spacing spacing, Views rows)
{
    return rows.size() == 1 ? rows.front() : VStack(spacing, HAlign::Leading, std::move(rows));
}

// The pinned badge (and a title beside it) leave this much room at the trailing edge.
constexpr double badgeRoom = 16;

// An item's text: the same view for the same text, tick and look (the items of a grid repeat).
View itemText(const OverlayTheme& theme, const BoardStore::ChecklistItem& item)
{
    struct Made {
        Color text;
        std::unordered_map<std::string, View> views[2]; // by text, open and done
    };
    thread_local Made made;
    if (!(made.text == theme.text)) {
        made.text = theme.text;
        made.views[0].clear();
        made.views[1].clear();
    }
    auto& views = made.views[item.done ? 1 : 0];
    if (auto found = views.find(item.text); found != views.end())
        return found->second;
    constexpr std::size_t keptTexts = 512;
    if (views.size() >= keptTexts)
        views.clear();
    // A struck item's rule sits in its run: every item keeps the same views, none a wrapper for it.
    TextAttributes struck;
    struck.strikethrough = item.done;
    struck.strikethroughColor = theme.text.opacity(0.5);
    View text = Text(AttributedText().append(item.text, struck)).opacity(item.done ? 0.5 : 0.92);
    views.emplace(item.text, text);
    return text;
}

double blockSize(NoteMarkdown::Kind kind)
{
    switch (kind) {
    case NoteMarkdown::Kind::H1: return 15;
    case NoteMarkdown::Kind::H2: return 13.5;
    default: return 12.5;
    }
}

} // namespace

NoteCardBody::NoteCardBody(OverlayTheme theme, BoardStore::Note note, std::vector<std::string> labels,
                           std::function<void(const std::string&)> tick)
    : theme(std::move(theme)), note(std::move(note)), labels(std::move(labels)), tick(std::move(tick))
{
}

std::vector<BoardStore::ChecklistItem> NoteCardBody::display(const std::vector<BoardStore::ChecklistItem>& items)
{
    std::vector<BoardStore::ChecklistItem> out;
    out.reserve(items.size());
    for (const auto& i : items)
        if (!i.done)
            out.push_back(i);
    for (const auto& i : items)
        if (i.done)
            out.push_back(i);
    return out;
}

View NoteCardBody::body() const
{
    const OverlayTheme& t = theme;
    Views rows;
    if (!note.title.empty())
        rows.push_back(trailingRoom(Text(note.title)
                                        .font(boardFont(t, 14, FontWeight::Semibold))
                                        .lineLimit(2),
                                    note.pinned ? badgeRoom : 0));
    double contentTrailing = note.title.empty() && note.pinned ? badgeRoom : 0;
    if (note.items) {
        std::vector<BoardStore::ChecklistItem> shown = display(*note.items);
        std::size_t total = shown.size();
        if (shown.size() > shownItems)
            shown.resize(shownItems);
        if (!shown.empty()) {
            Views lines;
            std::vector<std::string> ids;
            for (const auto& item : shown) {
                ids.push_back(item.id);
                View box = TickBox(t, item.done);
                View button = tick ? Button(box, [tick = tick, id = item.id] { tick(id); })
                                         .accessibilityLabel(item.done ? localized("Untick") : localized("Tick"))
                                   : box;
                lines.push_back(HStack(Spacing(8), VAlign::Top, {button, itemText(t, item)}).id(item.id));
            }
            if (total > shown.size())
                lines.push_back(Text(localized("+ {} more", std::to_string(total - shown.size())))
                                    .padding(Edge::Leading, 21)
                                    .font(boardFont(t, 11))
                                    .opacity(0.5));
            // The items' font and line limit and the tick buttons' style once around them all; the
            // count line sets its own font (and takes one line at any column's width).
            rows.push_back(trailingRoom(VStack(Spacing(5), HAlign::Leading, std::move(lines))
                                            .lineLimit(2)
                                            .font(boardFont(t, 12.5))
                                            .buttonStyle(ButtonStyle::plain()),
                                        contentTrailing)
                               .animation(BoardMotion::reflow(), ids));
        }
    } else if (!note.body.empty()) {
        rows.push_back(NoteRichText(t, note.body).body(contentTrailing));
    }
    if (!labels.empty())
        rows.push_back(LabelChips(t, labels, chipLimit).padding(Edge::Top, 1));
    View column = leadingColumn(Spacing(7), std::move(rows))
                      .frame(Frame{.maxW = infinity, .alignment = Alignment::topLeading()});
    if (note.pinned)
        // The opacity outermost, where the badge sits, so no wrapper of its own holds it.
        column = column.overlay(SymbolView("pin.fill")
                                    .font(Font::system(9))
                                    .rotationEffect(40 * 3.14159265358979 / 180)
                                    .frame(12, 17)
                                    .opacity(0.5),
                                Alignment::topTrailing());
    return column.padding(12);
}

NoteRichText::NoteRichText(OverlayTheme theme, std::string source) : theme(std::move(theme)), source(std::move(source))
{
}

AttributedText NoteRichText::attributed(const std::vector<NoteMarkdown::Block>& blocks, const OverlayTheme& theme)
{
    AttributedText out;
    bool first = true;
    for (const auto& block : blocks) {
        double size = blockSize(block.kind);
        bool heading = block.kind == NoteMarkdown::Kind::H1 || block.kind == NoteMarkdown::Kind::H2;
        if (!first)
            out.append("\n");
        first = false;
        if (block.runs.empty()) {
            TextAttributes a;
            a.font = boardFont(theme, size);
            out.append(" ", a);
            continue;
        }
        for (const auto& run : block.runs) {
            TextAttributes a;
            bool bold = run.style.has(NoteMarkdown::Style::bold) || heading;
            Font f = boardFont(theme, size, bold ? FontWeight::Semibold : FontWeight::Regular);
            if (run.style.has(NoteMarkdown::Style::italic))
                f = f.withItalic();
            a.font = f;
            if (run.link || run.style.has(NoteMarkdown::Style::underline))
                a.underline = true;
            if (run.style.has(NoteMarkdown::Style::strikethrough))
                a.strikethrough = true;
            if (run.link)
                a.fill = Paint(theme.accent);
            out.append(run.text, a);
        }
    }
    return out;
}

View NoteRichText::body(double trailing) const
{
    // Cards of one body show one preview: it is made once per body, look and room, and handed out
    // again as the same view. The font at one size stands for the theme's face at all of them.
    struct Made {
        double trailing;
        Font font;
        Color accent;
        View view;
    };
    constexpr std::size_t keptBodies = 256;
    thread_local std::unordered_map<std::string, std::vector<Made>> made;
    Font font = boardFont(theme, 12.5);
    auto& kept = made[source];
    for (const auto& m : kept)
        if (m.trailing == trailing && m.font == font && m.accent == theme.accent)
            return m.view;
    View view = make(trailing);
    if (made.size() > keptBodies) {
        made.clear();
        made[source].push_back({trailing, font, theme.accent, view});
    } else {
        kept.push_back({trailing, font, theme.accent, view});
    }
    return view;
}

View NoteRichText::make(double trailing) const
{
    std::vector<NoteMarkdown::CardGroup> groups = NoteMarkdown::cardGroups(source, budget);
    Views rows;
    for (const auto& g : groups) {
        Views row;
        if (g.marker) {
            // The font in the marker's run, as in the text's beside it (whose baseline it sits on,
            // and whose lines are as tall), and the opacity around the frame: the text is the one
            // layer the frame places.
            TextAttributes digits;
            digits.font = boardFont(theme, 12.5).withMonospacedDigits();
            row.push_back(Text(AttributedText().append(*g.marker, digits))
                              .frame(Frame{.minW = 12, .alignment = Alignment::trailing()})
                              .opacity(0.6));
        }
        View text = Text(attributed(g.blocks, theme)).lineLimit(std::max(1, g.lines));
        if (row.empty()) {
            // Without a marker the text is the row: a stack of one child would only pass it through.
            rows.push_back(std::move(text));
            continue;
        }
        row.push_back(std::move(text));
        // Rows match by place, as an id of their index would.
        rows.push_back(HStack(Spacing(5), VAlign::FirstBaseline, std::move(row)));
    }
    // The line spacing once for all rows: a marker is one line, which spacing between lines leaves
    // alone. The opacity outermost: the group it makes is the one layer around the rows.
    return trailingRoom(leadingColumn(Spacing(3), std::move(rows)).lineSpacing(2), trailing)
        .opacity(0.9);
}

Path TickMark(Rect r)
{
    Path p;
    p.moveTo({r.x + 0.24 * r.width, r.y + 0.52 * r.height});
    p.lineTo({r.x + 0.43 * r.width, r.y + 0.71 * r.height});
    p.lineTo({r.x + 0.77 * r.width, r.y + 0.31 * r.height});
    return p;
}

// Path keeps recent rounded outlines, so the plates, borders and tick boxes of a grid share theirs.
Path ContinuousRoundedRect(Rect rect, double radius) { return Path::roundedRect(rect, radius, true); }

namespace {

View makeTickBox(const OverlayTheme& theme, bool done)
{
    auto shape = [](Rect r) { return ContinuousRoundedRect(r, 3.5); };
    StrokeStyle border;
    border.width = 1.3;
    StrokeStyle mark;
    mark.width = 1.7;
    mark.cap = LineCap::Round;
    mark.join = LineJoin::Round;
    ViewAnimation tickMotion = done ? BoardMotion::tick().delayed(0.05) : BoardMotion::tick();
    return ZStack({
                      StrokeBorder(shape, theme.text.opacity(done ? 0 : 0.5), border),
                      ShapeView(shape, theme.accent)
                          .scaleEffect(done ? 1 : 0.4)
                          .opacity(done ? 1 : 0)
                          .animation(BoardMotion::press(), done),
                      ShapeView(TickMark, Paint(), mark, theme.accentText)
                          .trim(0, done ? 1 : 0)
                          .animation(tickMotion, done),
                  })
        .frame(13, 13)
        .padding(Edge::Top, 2)
        .contentShape([](Rect r) { return Path::rect({r.x - 4, r.y - 4, r.width + 8, r.height + 8}); });
}

} // namespace

View TickBox(const OverlayTheme& theme, bool done)
{
    // Every item of a grid shows one of two boxes for a look: they are made once and handed out
    // again as the same views.
    struct Made {
        Color text, accent, accentText;
        View box[2];
    };
    thread_local std::optional<Made> made;
    if (!made || !(made->text == theme.text) || !(made->accent == theme.accent) ||
        !(made->accentText == theme.accentText))
        made = Made{theme.text, theme.accent, theme.accentText, {makeTickBox(theme, false), makeTickBox(theme, true)}};
    return made->box[done ? 1 : 0];
}

} // namespace ovra
