// The style editor's Layout section: the card's layout, the classic card's place, the designed
// layouts' nudges, the parts list and the free-form grid's blocks.
#include "theme-editing/StyleEditor.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "theme-editing/GridPickers.h"

#include <algorithm>

namespace ovra {

namespace {

// A binding to one field of the placement. A write reads the placement afresh, changes that field
// and stores the whole, so changes made to other fields since the control was drawn are kept.
template <class T>
Binding<T> member(Binding<CardPlacement> placement, T CardPlacement::*field)
{
    return Binding<T>([placement, field] { return placement.get().*field; },
                      [placement, field](T value) {
                          CardPlacement next = placement.get();
                          next.*field = std::move(value);
                          placement.set(std::move(next));
                      });
}

// The same for a block. With the binding from blockRow(), a write passes through the block list
// and then the style, so one slider step stores the whole style again.
template <class T>
Binding<T> member(Binding<CardBlock> block, T CardBlock::*field)
{
    return Binding<T>([block, field] { return block.get().*field; },
                      [block, field](T value) {
                          CardBlock next = block.get();
                          next.*field = std::move(value);
                          block.set(std::move(next));
                      });
}

// The text side that goes with an anchor: the three leading anchors give Leading, the three
// trailing ones Trailing, and the middle column Center.
HAlign sideOf(GridAnchor anchor)
{
    switch (anchor) {
    case GridAnchor::TopLeading:
    case GridAnchor::Leading:
    case GridAnchor::BottomLeading:
        return HAlign::Leading;
    case GridAnchor::TopTrailing:
    case GridAnchor::Trailing:
    case GridAnchor::BottomTrailing:
        return HAlign::Trailing;
    default:
        return HAlign::Center;
    }
}

// A style without a stored layout counts as classic too. Callers rely on this: once it returns
// false, the layout is known to hold a value.
bool classicLayout(const ThemeStyle& s) { return !s.layout || *s.layout == ThemeLayout::Classic; }

// Has the same form as the block ids GridSnap builds, the prefix and then the part's raw value.
std::string blockKey(CardPart part) { return "block:" + std::string(rawValue(part)); }

} // namespace

// The names are looked up by the enum's number, so their order must follow ThemeLayout; a layout
// added there needs its name at the same position here.
std::string StyleEditor::layoutName(ThemeLayout layout)
{
    static const char* const names[] = {"Classic",    "Terminal session", "Editorial page", "Neon horizon", "Open sky",
                                        "Breath",     "Mission control",  "Now playing",    "Poster",       "Invitation",
                                        "Observatory", "Scroll",          "Grid (free-form)"};
    return names[std::size_t(layout)];
}

// Looked up by number like the layout names, so this list must keep the order of CardPart.
std::string StyleEditor::partName(CardPart part)
{
    static const char* const names[] = {"Countdown", "Title", "Time and details", "Buttons", "Still-on line",
                                        "Keyboard hints"};
    return names[std::size_t(part)];
}

// Reading never stores anything: without a placement it gives the classic one for the style's
// leading setting. The first write makes it part of the style, so moving one slider stores a full
// placement with the other fields at their classic values.
Binding<CardPlacement> StyleEditor::placement() const
{
    Binding<ThemeStyle> style = this->style;
    return Binding<CardPlacement>(
        [style] {
            ThemeStyle s = style.get();
            return s.placement ? *s.placement : CardPlacement::classic(s.leading);
        },
        [style](CardPlacement p) {
            ThemeStyle next = style.get();
            next.placement = std::move(p);
            style.set(std::move(next));
        });
}

// Reads the starter blocks until a grid is stored. A write replaces the grid as a whole, so
// callers read the list, change it and hand all of it back.
Binding<std::vector<CardBlock>> StyleEditor::gridBlocks() const
{
    Binding<ThemeStyle> style = this->style;
    return Binding<std::vector<CardBlock>>(
        [style] {
            ThemeStyle s = style.get();
            return s.grid ? s.grid->blocks : CardGrid::starter().blocks;
        },
        [style](std::vector<CardBlock> blocks) {
            ThemeStyle next = style.get();
            next.grid = CardGrid{std::move(blocks)};
            style.set(std::move(next));
        });
}

// Choosing a layout changes the layout field and leaves the placement and the grid alone, so
// blocks arranged earlier are still there after a switch to another layout and back.
Binding<std::optional<ThemeLayout>> StyleEditor::layoutChoice() const
{
    Binding<ThemeStyle> style = this->style;
    return Binding<std::optional<ThemeLayout>>([style] { return style.get().layout; },
                                               [style](std::optional<ThemeLayout> layout) {
                                                   ThemeStyle next = style.get();
                                                   next.layout = layout;
                                                   style.set(next);
                                                   // A grid layout chosen for the first time gets the
                                                   // starter blocks stored; a grid that is already
                                                   // there is kept. The style is read again after the
                                                   // first write, so the blocks are added to what the
                                                   // binding holds by then.
                                                   if (layout == ThemeLayout::Grid && !style.get().grid) {
                                                       next = style.get();
                                                       next.grid = CardGrid::starter();
                                                       style.set(std::move(next));
                                                   }
                                               });
}

// Swaps the part with the one `by` places away, which is a move by one step for the -1 and 1 the
// arrows pass; a larger step would exchange two parts and leave those between them in place. A
// part that isn't shown changes nothing.
void StyleEditor::move(CardPart part, int by) const
{
    Binding<CardPlacement> bound = placement();
    CardPlacement p = bound.get();
    auto at = std::find(p.parts.begin(), p.parts.end(), part);
    if (at == p.parts.end())
        return;
    // Signed numbers, so that a step up from the first place gives -1 and is caught below instead
    // of wrapping round to a huge index.
    long from = long(at - p.parts.begin()), to = from + by;
    if (to < 0 || to >= long(p.parts.size()))
        return;
    std::swap(p.parts[std::size_t(from)], p.parts[std::size_t(to)]);
    bound.set(std::move(p));
}

// Appends a block for the part, placed and sized as in the starter grid. It doesn't look for a
// block the part already has; gridEditor() offers Add just for parts without one.
void StyleEditor::addBlock(CardPart part) const
{
    Binding<std::vector<CardBlock>> bound = gridBlocks();
    std::vector<CardBlock> blocks = bound.get();
    const auto& starter = CardGrid::starter().blocks;
    auto found = std::find_if(starter.begin(), starter.end(), [part](const CardBlock& b) { return b.part == part; });
    // A part missing from the starter grid goes to the middle: column 12 of 24 and row 8 of 16,
    // half the grid wide.
    CardBlock added = found != starter.end() ? *found
                                             : CardBlock{.part = part, .col = 12, .row = 8, .span = 12,
                                                         .anchor = GridAnchor::Center, .align = std::nullopt, .size = 1};
    added.part = part;
    blocks.push_back(added);
    bound.set(std::move(blocks));
}

// Drops each block of the part, not just the first. On a style without a stored grid this stores
// the starter blocks less that part.
void StyleEditor::removeBlocks(CardPart part) const
{
    Binding<std::vector<CardBlock>> bound = gridBlocks();
    std::vector<CardBlock> blocks = bound.get();
    std::erase_if(blocks, [part](const CardBlock& b) { return b.part == part; });
    bound.set(std::move(blocks));
}

View StyleEditor::layoutSection() const
{
    ThemeStyle s = style.get();
    std::vector<OvraOption<std::optional<ThemeLayout>>> layouts{{.value = std::nullopt, .label = "Classic"}};
    // Starts at 1 because Classic is already in the menu as the empty value, so choosing it clears
    // the stored layout. The index is cast straight to the enum, which needs the layouts numbered
    // from 0 without gaps.
    for (std::size_t i = 1; i < rawValues<ThemeLayout>().size(); ++i)
        layouts.push_back({.value = ThemeLayout(i), .label = layoutName(ThemeLayout(i))});
    Views rows{menuRow("Layout", layoutChoice(), std::move(layouts))};
    if (classicLayout(s))
        rows.push_back(classicPlacement());
    else if (*s.layout == ThemeLayout::Grid)
        rows.push_back(gridEditor());
    else
        rows.push_back(designedPlacement());
    // The free-form grid adds and removes parts in its own rows, so the list of switches is left
    // out there.
    if (!s.layout || *s.layout != ThemeLayout::Grid)
        rows.push_back(partsEditor());
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

View StyleEditor::classicPlacement() const
{
    Binding<ThemeStyle> style = this->style;
    ThemeStyle s = style.get();
    // The switch has no flag of its own: it is on while the style has a placement. Turning it off
    // drops the whole placement, with its width, scale and order of parts, and turning it on again
    // starts from the classic one.
    Binding<bool> placed([style] { return bool(style.get().placement); },
                         [style](bool on) {
                             ThemeStyle next = style.get();
                             if (on)
                                 next.placement = CardPlacement::classic(next.leading);
                             else
                                 next.placement.reset();
                             style.set(std::move(next));
                         });
    Views rows{toggleRow("Place on the grid", placed)};
    if (!s.placement) {
        rows.push_back(caption("The centred stack. Turn on Place on the grid to put the card anywhere and set its width."));
        return VStack(Spacing(10), HAlign::Leading, std::move(rows));
    }
    Binding<CardPlacement> p = placement();
    CardPlacement current = p.get();
    // Choosing a corner also sets the text side, so TopTrailing turns the text to the right. The
    // Text control below writes the side alone, so a different side can be chosen afterwards and
    // lasts until the next choice of corner.
    Binding<GridAnchor> anchor([p] { return p.get().anchor; },
                               [p](GridAnchor a) {
                                   CardPlacement next = p.get();
                                   next.anchor = a;
                                   next.align = sideOf(a);
                                   p.set(std::move(next));
                               });
    rows.push_back(label("Position"));
    rows.push_back(GridPointPicker{.theme = theme,
                                   .col = member(p, &CardPlacement::col),
                                   .row = member(p, &CardPlacement::row),
                                   .anchor = current.anchor}
                       .body());
    rows.push_back(caption("Click to place the card, or drag the handle on the preview. Col " + fmt(current.col) +
                           ", row " + fmt(current.row) + "."));
    rows.push_back(label("Card corner on that point"));
    rows.push_back(AnchorPicker{.theme = theme, .anchor = anchor}.body());
    rows.push_back(label("Text"));
    rows.push_back(ThemedSegmented<HAlign>(theme, member(p, &CardPlacement::align),
                                           {{HAlign::Leading, "Left"}, {HAlign::Center, "Centre"}, {HAlign::Trailing, "Right"}}));
    rows.push_back(sliderRow("Width", member(p, &CardPlacement::width), 6, 24, 1, columnsText));
    rows.push_back(sliderRow("Scale", member(p, &CardPlacement::scale), 0.7, 1.3, 0.05, percent));
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

// The sliders write through placement(), so the first nudge of a designed layout stores a
// placement, and from then on the reset button shows.
View StyleEditor::designedPlacement() const
{
    Binding<ThemeStyle> style = this->style;
    Binding<CardPlacement> p = placement();
    Views rows{
        caption("A designed layout keeps its arrangement. You can nudge it, resize it and hide parts."),
        sliderRow("Scale", member(p, &CardPlacement::scale), 0.7, 1.3, 0.05, percent),
        sliderRow("Move across", member(p, &CardPlacement::dx), -8, 8, 0.5, [](double v) { return fmt(v) + " cols"; }),
        sliderRow("Move down", member(p, &CardPlacement::dy), -8, 8, 0.5, [](double v) { return fmt(v) + " rows"; }),
    };
    if (style.get().placement)
        rows.push_back(HStack({Spacer(), Button("Reset layout",
                                                [style] {
                                                    ThemeStyle next = style.get();
                                                    // Clears the placement as a whole, so parts hidden
                                                    // through the switches come back together with the
                                                    // scale and the nudges.
                                                    next.placement.reset();
                                                    style.set(std::move(next));
                                                })
                                             .buttonStyle(SmallThemedButtonStyle(theme, false))}));
    return VStack(Spacing(10), HAlign::Leading, std::move(rows));
}

View StyleEditor::partsEditor() const
{
    ThemeStyle s = style.get();
    Binding<CardPlacement> p = placement();
    std::vector<CardPart> shown = p.get().parts;
    // Shown parts come first in their own order, then the hidden ones in the order of
    // allCardParts(), so a hidden part keeps a row to switch it on again.
    std::vector<CardPart> listed = shown;
    for (CardPart part : allCardParts())
        if (std::find(listed.begin(), listed.end(), part) == listed.end())
            listed.push_back(part);
    // The arrows need a classic layout with a stored placement; elsewhere the parts can be
    // switched but not reordered.
    bool reorder = classicLayout(s) && s.placement;
    StyleEditor self = *this;
    Views rows;
    for (CardPart part : listed) {
        auto at = std::find(shown.begin(), shown.end(), part);
        bool isShown = at != shown.end();
        Views items{Text(partName(part)).foreground(theme.text.opacity(isShown ? 1 : 0.45)), Spacer()};
        if (reorder && isShown) {
            // The ends are judged in the list of shown parts, not in the longer list of rows, so
            // the last shown part can't move down even with hidden rows below it. at + 1 is
            // reached for shown parts alone and so never steps past the end.
            items.push_back(iconButton("chevron.up", at != shown.begin(), [self, part] { self.move(part, -1); }));
            items.push_back(iconButton("chevron.down", at + 1 != shown.end(), [self, part] { self.move(part, 1); }));
        }
        // A required part gets a plain "Always" in place of the switch, so it can't be hidden from
        // here.
        if (isRequired(part)) {
            items.push_back(Text("Always").font(themeSystemFont(theme, 11)).foreground(theme.text.opacity(0.4)));
        } else {
            Binding<bool> on([p, part] {
                                 auto parts = p.get().parts;
                                 return std::find(parts.begin(), parts.end(), part) != parts.end();
                             },
                             [p, part](bool show) {
                                 // A part switched on goes to the end of the list: hiding the
                                 // first of three parts and showing it again makes it the third.
                                 CardPlacement next = p.get();
                                 if (show)
                                     next.parts.push_back(part);
                                 else
                                     std::erase(next.parts, part);
                                 p.set(std::move(next));
                             });
            items.push_back(ThemedSwitch(theme, on).accessibilityLabel(partName(part)));
        }
        rows.push_back(HStack(Spacing(8), VAlign::Center, std::move(items)));
    }
    return VStack(Spacing(10), HAlign::Leading, {label("Show"), VStack(Spacing(6), HAlign::Leading, std::move(rows))});
}

View StyleEditor::gridEditor() const
{
    std::vector<CardBlock> blocks = gridBlocks().get();
    StyleEditor self = *this;
    Views rows;
    // Rows follow the fixed order of the parts, not the order of the blocks, so adding or removing
    // a block doesn't shuffle them.
    for (CardPart part : allCardParts()) {
        auto found = std::find_if(blocks.begin(), blocks.end(), [part](const CardBlock& b) { return b.part == part; });
        if (found != blocks.end()) {
            // The row is given the position in the block list, not the row number. With two blocks
            // for one part, the first gets the row.
            rows.push_back(blockRow(std::size_t(found - blocks.begin())));
            continue;
        }
        rows.push_back(HStack(Spacing(8), VAlign::Center,
                              {Text(partName(part)).foreground(theme.text.opacity(0.45)), Spacer(),
                               Button("Add", [self, part] { self.addBlock(part); })
                                   .buttonStyle(SmallThemedButtonStyle(theme, false))
                                   .accessibilityLabel("Add " + partName(part))}));
    }
    // Start again puts the starter blocks in place of the whole list, so added, removed and
    // changed blocks are all reset in one write.
    Binding<std::vector<CardBlock>> bound = gridBlocks();
    return VStack(Spacing(10), HAlign::Leading,
                  {
                      caption("Each part of the card is its own block on a 24 \u00D7 16 grid. Drag the handles on the "
                              "preview, or open a block below."),
                      VStack(Spacing(8), HAlign::Leading, std::move(rows)),
                      HStack({Spacer(), Button("Start again from Classic", [bound] { bound.set(CardGrid::starter().blocks); })
                                            .buttonStyle(SmallThemedButtonStyle(theme, false))}),
                  });
}

View StyleEditor::blockRow(std::size_t index) const
{
    Binding<std::vector<CardBlock>> blocks = gridBlocks();
    // The row's block at its index, or the last one once the list is shorter; a write out of range
    // stores the list unchanged.
    Binding<CardBlock> block(
        [blocks, index] {
            std::vector<CardBlock> list = blocks.get();
            // The empty list is tested first because size() - 1 would wrap round there. With two
            // blocks left, index 3 reads the block at 1.
            return list.empty() ? CardBlock{} : list[std::min(index, list.size() - 1)];
        },
        [blocks, index](CardBlock b) {
            std::vector<CardBlock> list = blocks.get();
            if (index < list.size())
                list[index] = std::move(b);
            blocks.set(std::move(list));
        });
    CardBlock current = block.get();
    // The key comes from the part, not the index, so an open row stays open when blocks before it
    // are removed.
    std::string key = blockKey(current.part);
    Binding<std::optional<std::string>> openItem = this->openItem;
    // The binding holds a single key, so opening one row closes another. Without a binding the row
    // stays closed and a click on its heading does nothing.
    bool open = openItem && openItem.get() == key;
    StyleEditor self = *this;
    Color text = theme.text;

    Views heading{
        SymbolView(open ? "chevron.down" : "chevron.right").font(Font::system(10, FontWeight::Semibold)).opacity(0.6),
        Text(partName(current.part)),
        Spacer(),
        Text(fmt(current.col) + ", " + fmt(current.row))
            .font(Font::system(11, FontWeight::Regular, FontDesign::Monospaced))
            .foreground(text.opacity(0.45)),
    };
    // Removal goes by part and not by index, so it still hits the right block if the list has
    // changed since the row was drawn.
    if (!isRequired(current.part)) {
        CardPart part = current.part;
        heading.push_back(iconButton("xmark", true, [self, part] { self.removeBlocks(part); }));
    }
    Views rows{HStack(Spacing(8), VAlign::Center, std::move(heading))
                   .contentShape([](Rect r) { return Path::rect(r); })
                   .onTapGesture([openItem, key, open] {
                       if (!openItem)
                           return;
                       withAnimation(ViewAnimation::springy(Spring::withResponse(0.25, 1)), [&] {
                           openItem.set(open ? std::nullopt : std::optional<std::string>(key));
                       });
                   })};
    // The controls are built for the open row alone. Each writes one field of the block through
    // `block`, which reads the current list at the time of the write.
    if (open) {
        rows.push_back(GridPointPicker{.theme = theme,
                                       .col = member(block, &CardBlock::col),
                                       .row = member(block, &CardBlock::row),
                                       .anchor = current.anchor}
                           .body());
        // Unlike the card's corner, a block's anchor leaves the text side alone; that has its own
        // control below, where Auto stores no side.
        rows.push_back(AnchorPicker{.theme = theme, .anchor = member(block, &CardBlock::anchor)}.body());
        rows.push_back(ThemedSegmented<std::optional<HAlign>>(theme, member(block, &CardBlock::align),
                                                              {{std::nullopt, "Auto"},
                                                               {HAlign::Leading, "Left"},
                                                               {HAlign::Center, "Centre"},
                                                               {HAlign::Trailing, "Right"}}));
        // Measured in grid columns: a block may be as narrow as 2, while the classic card stops at
        // 6, and both reach the full 24.
        rows.push_back(sliderRow("Width", member(block, &CardBlock::span), 2, 24, 1, columnsText));
        rows.push_back(sliderRow("Size", member(block, &CardBlock::size), 0.6, 2.0, 0.05, percent));
    }
    return VStack(Spacing(10), HAlign::Leading, std::move(rows))
        .padding(10)
        .background(RoundedRectangle(10, text.opacity(open ? 0.06 : 0.03)));
}

} // namespace ovra
