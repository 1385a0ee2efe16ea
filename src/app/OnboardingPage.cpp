/*
 * Composes the setup page from the struct's fields: a title, an explanation, the connection state
 * and a row of three buttons. The page keeps no state of its own, so a new connection shows only
 * when `body` is called again with changed fields. Button presses leave through the callbacks,
 * each wrapped so that an unset one does nothing.
 */
#include "app/OnboardingPage.h"

#include "overlay/ThemeFonts.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/Localized.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

// Calling an empty std::function throws, so the check is made at each press. The callback is
// copied into the wrapper, which lets the button work after the OnboardingPage itself is gone.
std::function<void()> safe(std::function<void()> fn)
{
    return [fn] {
        if (fn)
            fn();
    };
}

} // namespace

View OnboardingPage::body() const
{
    std::vector<View> lines;
    // The reason and the local calendars button belong to the case without accounts; with one
    // connected, `notConnected` is ignored even if it is set.
    if (connected.empty()) {
        lines.push_back(Text(localized("No calendar is connected yet.")).font(themeFont(theme, 18)).foreground(theme.text.opacity(0.7)));
        // An empty reason adds no line, so no gap is left between the message and the button.
        if (!notConnected.empty())
            lines.push_back(Text(notConnected)
                                .font(themeFont(theme, 15))
                                .foreground(theme.text.opacity(0.55))
                                .multilineAlignment(HAlign::Center)
                                .frame(Frame::maxWidth(640))
                                .fixedSize(false, true));
        lines.push_back(Button(Text(localized("Use this computer's calendars")), safe(onUseLocalCalendars))
                            .buttonStyle(ThemedButtonStyle(theme, false, false))
                            .id("useLocalCalendars")
                            .padding(Edge::Top, 8));
    }
    // Adds nothing when no account is connected, so the page shows either the message above or one
    // line for each account, never both.
    for (auto& name : connected)
        lines.push_back(Text("Connected: " + name).font(themeFont(theme, 18)).foreground(theme.text.opacity(0.7)));
    return VStack(Spacing(22), HAlign::Center,
                  {Text("Welcome to Ovra").font(themeFont(theme, 48, fontWeight(theme.titleWeight))).foreground(theme.text),
                   Text("Right before each meeting, Ovra covers your screens so you don't miss it.")
                       .font(themeFont(theme, 18))
                       .foreground(theme.text.opacity(0.55))
                       .multilineAlignment(HAlign::Center),
                   VStack(Spacing(6), HAlign::Center, lines),
                   HStack(Spacing(14),
                          {Button(Text("Later"), safe(onLater)).buttonStyle(ThemedButtonStyle(theme, false, true)).id("later"),
                           Button(Text("Test the overlay"), safe(onTryIt)).buttonStyle(ThemedButtonStyle(theme, false, false)).id("tryIt"),
                           Button(Text("Done"), safe(onDone)).buttonStyle(ThemedButtonStyle(theme, true, false)).id("done")})
                       .padding(Edge::Top, 18)})
        .padding(60)
        .frame(Frame::maxWidth(1100));
}

} // namespace ovra
