/*
 * Draws the updates card from the updater's current state. The component observes the updater, so
 * a published change builds the card again with a new status line and control. The buttons only
 * call back into the updater, which moves the state that the next build reads.
 */
#include "service/UpdateSection.h"

#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "service/Updater.h"
#include "ui/Path.h"
#include "ui/views/Spinner.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

using Phase = Updater::Phase;

// Adds a green dot only in the two resting phases, the same ones in which status can say "Updated
// to"; in the others the line speaks of a check or a newer version.
View statusLine(const OverlayTheme& t, const Updater& updater, SystemTime now)
{
    Views row;
    Phase phase = updater.state().phase;
    if ((phase == Phase::idle || phase == Phase::upToDate) && updater.justUpdatedTo())
        row.push_back(Circle(systemGreen().opacity(0.85)).frame(6, 6));
    row.push_back(Text(UpdateSection::status(updater, now)).fixedSize(false, true));
    return HStack(Spacing(6), row).font(themeSystemFont(t, 11.5)).foreground(t.text.opacity(0.5));
}

// The button actions hold the updater by reference, so it has to outlive the view.
View control(const OverlayTheme& t, Updater& updater)
{
    switch (updater.state().phase) {
    case Phase::ready:
        // Without a page there is nothing to open, so no button is shown.
        if (updater.page().empty())
            return EmptyView();
        return Button("What's new", [&updater] { updater.openWhatsNew(); })
            .buttonStyle(SmallThemedButtonStyle(t, true, false))
            .lineLimit(1)
            .fixedSize()
            .help("Opens the page about the new version");
    case Phase::checking:
        return Spinner().scaleEffect(0.7).frame(26, 26);
    // A failed check offers the button as well, which is how the user tries again.
    case Phase::failed:
    case Phase::idle:
    case Phase::upToDate:
        if (!updater.isAvailable())
            return EmptyView();
        return Button("Check now", [&updater] { updater.checkNow(); })
            .buttonStyle(SmallThemedButtonStyle(t, false, false))
            .lineLimit(1)
            .fixedSize();
    }
    return EmptyView();
}

} // namespace

// The order of the tests sets which message wins: a check's progress or result first, then a
// recent update, then whether this build checks at all, and last the time of the last check.
std::string UpdateSection::status(const Updater& updater, SystemTime now)
{
    const Updater::State& state = updater.state();
    switch (state.phase) {
    case Phase::ready:
        return "Ovra " + state.text + " is available. Update it with your package manager.";
    case Phase::failed:
        return "Couldn't check for updates";
    case Phase::checking:
        return "Checking…";
    case Phase::idle:
    case Phase::upToDate:
        break;
    }
    if (updater.justUpdatedTo())
        return "Updated to " + *updater.justUpdatedTo();
    if (!updater.isAvailable())
        return "Checks for updates once installed";
    // Reached when checks are possible but none has been recorded yet.
    if (!updater.lastCheck())
        return "Up to date";
    return "Up to date · checked " + checked(*updater.lastCheck(), now);
}

// Goes by the calendar day and not by elapsed time: a check at 23:50 read at 00:10 already shows
// its weekday.
std::string UpdateSection::checked(SystemTime date, SystemTime now)
{
    if (LocalCalendar::sameDay(date, now))
        return DateFormats::timeOnly().format(date);
    return DateFormats::skeleton("EEEjmm").format(date);
}

View UpdateSection::body() const
{
    // The component may be built after this struct is gone, so it keeps a copy. The copy shares
    // the updater pointer, which must be set and stay valid as long as the component.
    UpdateSection self = *this;
    return Component("UpdateSection", [self](Scope& s) {
        Updater& updater = *self.updater;
        // Without this the card would keep showing the state it was first built with.
        s.observe(observing(updater));
        const OverlayTheme& t = self.theme;
        auto continuous = [](Rect r) { return Path::roundedRect(r, 12, true); };
        View icon = SymbolView("arrow.triangle.2.circlepath")
                        .font(Font::system(13, FontWeight::Medium))
                        .foreground(t.text.opacity(0.8))
                        .frame(28, 28)
                        .background(RoundedRectangle(7, t.text.opacity(0.08)));
        View card = HStack(Spacing(12), VAlign::Center,
                           {icon,
                            VStack(Spacing(2), HAlign::Leading,
                                   {Text("Ovra " + Updater::currentVersion())
                                        .font(themeSystemFont(t, 13, FontWeight::Semibold))
                                        .foreground(t.text),
                                    statusLine(t, updater, MainLoop::main().now())})
                                .frame(Frame::maxWidth(infinity).align(Alignment::leading())),
                            control(t, updater)})
                        .padding(12)
                        .background(RoundedRectangle(12, t.text.opacity(0.06)))
                        .overlay(StrokeBorder(continuous, t.text.opacity(0.08), {1}));
        Views column{SectionTitle("Updates", t), card};
        // The status line only says that the check failed; the reason, kept in the state's text,
        // gets a line of its own below the card.
        if (updater.state().phase == Phase::failed)
            column.push_back(Text(updater.state().text)
                                 .font(themeSystemFont(t, 11.5))
                                 .foreground(systemOrange())
                                 .fixedSize(false, true));
        return VStack(Spacing(10), HAlign::Leading, column);
    });
}

} // namespace ovra
