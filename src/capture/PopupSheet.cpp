/*
 * Draws a sheet of themed controls and popup lists for five fixed themes and writes one PNG for
 * each. The sheet's body is a component: its fields seed the component's states, the controls are
 * bound to those states, and the lists, which normally open as popups, are laid out directly as
 * cards beside them. The text and ground colours come from the theme, and so does the light or
 * dark scheme handed down to the views.
 */
#include "capture/PopupSheet.h"

#include "capture/SnapshotCapture.h"
#include "capture/Snapshots.h"
#include "kit/Components.h"
#include "kit/DayCalendar.h"
#include "kit/DayPickerGrid.h"
#include "kit/FontOptions.h"
#include "kit/OvraControls.h"
#include "kit/OvraDateField.h"
#include "kit/OvraPicker.h"
#include "kit/PopupCenter.h"
#include "kit/PopupList.h"
#include "kit/PopupListModel.h"
#include "kit/ThemeFont.h"
#include "platform/OvraClock.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/Component.h"
#include "ui/views/Leaves.h"
#include "ui/views/Shapes.h"
#include "ui/views/Stacks.h"
#include "ui/views/State.h"
#include "ui/views/View.h"

#include <memory>

namespace ovra {

namespace {

const char* const sheetThemes[] = {"midnight", "aurora", "paper", "terminal", "synthwave"};
constexpr Size sheetSize{900, 760};

std::vector<std::pair<int, std::string>> reminderChoices()
{
    return {{1, "1 min before"}, {2, "2 min before"}, {5, "5 min before"}, {10, "10 min before"}, {0, "When it starts"}};
}

std::vector<PopupRow> sampleRows()
{
    // The items carry an empty action, so choosing one changes nothing on the sheet.
    auto item = [](std::string title, std::string icon, bool destructive = false) {
        PopupRow row = PopupRow::item(std::move(title), [] {});
        row.icon = std::move(icon);
        row.destructive = destructive;
        return row;
    };
    return {
        PopupRow::header("Pause Ovra"),
        item("For 1 hour", "clock"),
        item("Until Weekly design review ends", "calendar"),
        item("Until tomorrow", "moon"),
        PopupRow::divider(),
        item("Remove account…", "person.crop.circle.badge.minus", true),
    };
}

// The list shown highlighted: "Until Weekly design review ends".
constexpr int highlightedSampleRow = 2;

} // namespace

PopupSheet::PopupSheet(OverlayTheme t)
    : theme(std::move(t)), date(OvraClock::now())
{
}

View PopupSheet::card(View content) const
{
    return popupCard(std::move(content), theme).shadow(Color::black().opacity(0.35), 18, 0, 8);
}

View PopupSheet::body() const
{
    // The closure holds its own copy of the sheet, so the view doesn't depend on this object's
    // lifetime. The theme reference taken inside it points into that copy.
    PopupSheet sheet = *this;
    return Component("PopupSheet", [sheet](Scope& scope) -> View {
        const OverlayTheme& theme = sheet.theme;
        // The fields are only starting values. From then on the states hold what the pickers, the
        // switch and the date field write through their bindings; the slider is bound to a
        // constant 0.6 and has no state.
        auto lead = scope.state(sheet.lead);
        auto font = scope.state(sheet.font);
        auto date = scope.state(sheet.date);
        auto on = scope.state(sheet.on);
        const auto& fonts = fontOptions();
        std::vector<PopupRow> fontRows;
        for (const OvraOption<FontChoice>& option : fonts) {
            PopupRow row = PopupRow::item(option.label, [] {});
            row.font = option.font;
            // The mark follows the font state and not the sheet's field, so it agrees with the
            // picker above the list.
            row.checked = option.value == *font;
            fontRows.push_back(std::move(row));
        }
        auto fontList = std::make_shared<PopupListModel>(std::move(fontRows), Font::system(13));
        auto samples = std::make_shared<PopupListModel>(sampleRows(), Font::system(13));
        // The index counts each row, headers and dividers included: the header is 0, "For 1 hour"
        // is 1, the highlighted row is 2. Adding a row above it in sampleRows means changing the
        // constant.
        samples->highlight(highlightedSampleRow);

        Color ground = theme.palette.empty() ? Color::black() : theme.palette.front();
        auto row = [](std::string title, View control) { return HStack({Text(std::move(title)), Spacer(), std::move(control)}); };
        View controls = VStack(Spacing(14), HAlign::Leading, {
            row("Font", OvraPicker<FontChoice>(theme, font.binding(), fonts)),
            row("Remind me", OvraPicker<int>(theme, lead.binding(), reminderChoices())),
            row("Pause my music", ThemedSwitch(theme, on.binding())),
            OvraSlider(theme, Binding<double>::constant(0.6), 0, 1),
            OvraDateField(theme, date.binding(), true),
            sheet.card(PopupListView(fontList, theme)),
        }).frame(280, std::nullopt);
        View month = DayPickerGrid(theme, *date, std::nullopt, [](SystemTime) {}, DayCalendar::startOfMonth(*date)).padding(12);
        View columns = HStack(Spacing(28), VAlign::Top, {
            controls,
            sheet.card(PopupListView(samples, theme)),
            sheet.card(month),
        })
                           .padding(32)
                           .foreground(theme.text)
                           .font(themeFont(theme, 13));
        // The scheme is derived from the text colour, not from the ground: a text luminance of 0.1
        // gives Light, 0.9 gives Dark, and exactly 0.5 also gives Dark.
        ColorScheme scheme = luminance(theme.text) < 0.5 ? ColorScheme::Light : ColorScheme::Dark;
        return ZStack({Rectangle(ground), columns}, Alignment::topLeading()).environment(colorScheme, scheme);
    });
}

void Snapshots::renderPopups(const std::string& folder)
{
    for (const char* id : sheetThemes)
        SnapshotCapture::renderInWindow(PopupSheet(OverlayTheme::named(id)).body(), sheetSize, folder,
                                        std::string("popups-") + id + ".png");
}

} // namespace ovra
