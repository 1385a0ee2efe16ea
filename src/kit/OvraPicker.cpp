/*
 * Turns lists of choices or menu items into controls that open a popup list. A picker works in
 * indices: its rows report a position in the `choices` vector, and the caller's `checked` callback
 * tells which entries are on, for the chip's label at each build and again for the rows at each
 * opening. `OvraMenuButton` opens its list the same way, but takes finished rows and a label drawn
 * by the caller.
 */
#include "kit/OvraPicker.h"

#include "kit/PopupList.h"
#include "kit/TriggerChip.h"
#include "ui/views/View.h"
#include "ui/views/ViewAnchor.h"

namespace ovra {

std::vector<PopupRow> pickerRows(const std::vector<PickerChoice>& choices, const std::vector<bool>& checked,
                                 std::function<void(int)> pick, std::function<void(int)> highlight)
{
    std::vector<PopupRow> rows;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const PickerChoice& c = choices[i];
        // A section brings its own divider, so `dividerBefore` matters only without one. Neither
        // adds a divider while the list is empty, so it can't start with one.
        if (c.section) {
            if (!rows.empty())
                rows.push_back(PopupRow::divider());
            rows.push_back(PopupRow::header(*c.section));
        } else if (c.dividerBefore && !rows.empty()) {
            rows.push_back(PopupRow::divider());
        }
        // The index counts choices, not rows. If A opens a section, B follows and C opens another,
        // the rows are header, A, B, divider, header, C: C is the sixth row but still reports 2.
        int index = int(i);
        PopupRow row = PopupRow::item(c.label, [pick, index] { pick(index); });
        row.icon = c.icon;
        row.dot = c.dot;
        row.font = c.font;
        // A `checked` list shorter than the choices leaves the rest unchecked instead of reading
        // past its end.
        row.checked = i < checked.size() && checked[i];
        // Wrapping an empty `highlight` would give the row a handler that looks set but throws
        // when called.
        if (highlight)
            row.onHighlight = [highlight, index] { highlight(index); };
        rows.push_back(std::move(row));
    }
    return rows;
}

View OvraPickerChoices(const OverlayTheme& theme, std::vector<PickerChoice> choices,
                       std::function<std::vector<bool>()> checked, std::function<void(int)> pick,
                       std::function<void(int)> highlight)
{
    return Component("OvraPicker", [=](Scope& s) {
        auto anchor = s.state(makePopupAnchor()).get();
        auto open = s.state(false);
        auto hovering = s.state(false);
        std::vector<bool> now = checked();
        // The first checked choice supplies the chip's label, even when several are checked. The
        // pointer refers to the component's own copy of `choices` and is used only during this
        // build.
        const PickerChoice* current = nullptr;
        for (std::size_t i = 0; i < choices.size() && !current; ++i)
            if (i < now.size() && now[i])
                current = &choices[i];
        Views parts;
        if (current && current->dot)
            parts.push_back(Circle(*current->dot).frame(8, 8));
        // With nothing checked, the chip shows a dash, so it still has something to click.
        parts.push_back(Text(current ? current->label : "\u2014").lineLimit(1));
        parts.push_back(SymbolView("chevron.up.chevron.down").font(Font::system(8.5, FontWeight::Bold)).opacity(0.55));
        auto show = [=] {
            if (anchor->empty())
                return;
            // Asks for the checks again, since `now` dates from the last build and may be out of
            // date by the click.
            auto rows = pickerRows(choices, checked(), pick, highlight);
            open.set(true);
            presentList(std::move(rows), anchor, theme, PopupPlacement::below(true), [open] { open.set(false); });
        };
        View chip = TriggerChip(HStack(Spacing(6), VAlign::Center, parts).padding(Edge::Trailing, -2), theme, *open,
                                *hovering);
        return popupAnchor(chip, anchor)
            .onHover([hovering, anchor](bool on) {
                hovering.set(on);
                if (on)
                    PopupCenter::shared().warmUp(anchor->window());
            })
            .onTapGesture(show)
            .accessibilityRole(AccessibilityRole::Button)
            .accessibilityValue(current ? current->label : "")
            .accessibilityAction("press", show);
    });
}

View OvraMenuButton(const OverlayTheme& theme, bool alignTrailing, std::function<std::vector<OvraMenuItem>()> items,
                    std::function<View(bool open)> label)
{
    return Component("OvraMenuButton", [=](Scope& s) {
        auto anchor = s.state(makePopupAnchor()).get();
        auto open = s.state(false);
        auto show = [=] {
            // Must come before `open` is set: without a popup, no dismissal would follow to reset
            // the label's open look.
            if (anchor->empty())
                return;
            open.set(true);
            std::vector<PopupRow> rows;
            // Items are fetched at each opening, so the menu reflects the state at the click. The
            // returned vector is a temporary that belongs to this loop, which is why its rows can
            // be moved out.
            for (OvraMenuItem& item : items())
                rows.push_back(std::move(item.row));
            presentList(std::move(rows), anchor, theme, PopupPlacement::below(alignTrailing), [open] { open.set(false); });
        };
        // Makes the label's whole rectangle clickable, including gaps that its drawing leaves
        // empty.
        return popupAnchor(label(*open).contentShape([](Rect r) { return Path::rect(r); }), anchor)
            .onHover([anchor](bool on) {
                if (on)
                    PopupCenter::shared().warmUp(anchor->window());
            })
            .onTapGesture(show)
            .accessibilityRole(AccessibilityRole::Button)
            .accessibilityAction("press", show);
    });
}

} // namespace ovra
