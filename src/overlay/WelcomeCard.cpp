/*
 * Lays out the card that confirms a finished setup, as one centred column from the check mark down
 * to a closing hint. The body asks connected and nextLine for its two status texts and takes the
 * current time once, when it is built. The single button reports back through onDone.
 */
#include "overlay/WelcomeCard.h"

#include "calendar/DateFormats.h"
#include "calendar/LocalCalendar.h"
#include "overlay/ThemeFonts.h"
#include "overlay/ThemedButtonStyle.h"
#include "ui/views/View.h"

namespace ovra {

std::string WelcomeCard::connected() const
{
    // Only a count of 1 takes the singular, so none reads "0 calendars".
    std::string calendars = calendarCount == 1 ? "1 calendar" : std::to_string(calendarCount) + " calendars";
    return "Connected to " + (email ? *email : std::string("your calendar")) + " \u00b7 " + calendars;
}

std::string WelcomeCard::nextLine(SystemTime now) const
{
    if (!next)
        return "No meetings in the next 24 hours";
    // A meeting on another day shows its date as well, since a time alone would read as today's.
    std::string when = LocalCalendar::sameDay(next->start, now) ? DateFormats::time(next->start) : DateFormats::dateTime(next->start);
    return "Next meeting: " + next->title + " at " + when + " (" + DateFormats::relative(next->start) + ")";
}

View WelcomeCard::body() const
{
    // The button's action holds its own copy of the callback, so it doesn't depend on this card
    // still existing.
    auto done = onDone;
    return VStack(Spacing(22), HAlign::Center,
                  {SymbolView("checkmark.circle.fill")
                       .font(Font::system(72))
                       .foreground(theme.accent)
                       .shadow(theme.accent.opacity(theme.glow * 0.7), 24),
                   Text("Ovra is set up").font(themeFont(theme, 56, fontWeight(theme.titleWeight))).foreground(theme.text),
                   Text(connected()).font(themeFont(theme, 20)).foreground(theme.text.opacity(0.7)),
                   Text(nextLine(systemNow()))
                       .font(themeFont(theme, 20))
                       .foreground(theme.text.opacity(0.55))
                       .multilineAlignment(HAlign::Center),
                   Button(Text("Got it"),
                          [done] {
                              // Calling an empty std::function throws, so a card without a
                              // callback ignores the click.
                              if (done)
                                  done();
                          })
                       .buttonStyle(ThemedButtonStyle(theme, true, false))
                       .padding(Edge::Top, 18),
                   Text("This screen will cover your displays right before each meeting.")
                       .font(themeFont(theme, 13))
                       .foreground(theme.text.opacity(0.4))})
        .padding(60)
        .frame(Frame::maxWidth(1100));
}

} // namespace ovra
