/*
 * Draws two cards side by side that edit one shared boolean. body() builds both through option(),
 * giving each the value it stands for; a card compares that value with the binding to draw itself
 * selected, and writes it back when pressed. No selection is kept here, so the binding alone
 * decides which card is marked.
 */
#include "service/onboarding/AccessChoice.h"

#include "kit/ThemeFont.h"
#include "ui/views/View.h"

namespace ovra::onboarding {

namespace {

constexpr double cornerRadius = 14;

// One shape serves the fill, the border and the press area, so a change of radius keeps the three
// in step.
Path cardShape(Rect r) { return Path::roundedRect(r, cornerRadius, true); }

} // namespace

View AccessChoice::option(bool value, std::string title, std::string detail) const
{
    const OverlayTheme& t = theme;
    // With the binding at false, the card built with false is marked and the one built with true
    // is not.
    bool selected = edit.get() == value;
    View mark = selected ? SymbolView("largecircle.fill.circle").foreground(t.accent)
                         : SymbolView("circle").foreground(t.text.opacity(0.4));
    View label = VStack(Spacing(6), HAlign::Leading,
                        {HStack(Spacing(8), VAlign::Center,
                                {std::move(mark), Text(std::move(title)).font(themeFont(t, 16, FontWeight::Semibold))}),
                         Text(std::move(detail))
                             .font(themeFont(t, 13))
                             .foreground(t.text.opacity(0.6))
                             .multilineAlignment(HAlign::Leading)
                             .fixedSize(false, true)})
                     .foreground(t.text)
                     .padding(14)
                     .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()})
                     .background(ShapeView(cardShape, t.text.opacity(selected ? 0.12 : 0.05)))
                     .overlay(StrokeBorder(cardShape, selected ? t.accent.opacity(0.7) : t.text.opacity(0.1),
                                           StrokeStyle{.width = 1}))
                     .contentShape(cardShape);
    // The press handler holds its own copy of the binding, since it can run after this
    // AccessChoice is gone.
    Binding<bool> store = edit;
    return Button(std::move(label), [store, value] { store.set(value); }).buttonStyle(ButtonStyle::plain());
}

View AccessChoice::body() const
{
    return HStack(Spacing(12), VAlign::Center,
                  {option(false, "View only", "Ovra knows when meetings start. It can't change anything.")
                       .id("access.viewOnly"),
                   option(true, "View and edit", "Also add and change events, and answer invitations, from Ovra.")
                       .id("access.edit")})
        .frame(Frame::maxWidth(620));
}

} // namespace ovra::onboarding
