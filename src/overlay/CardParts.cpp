/*
 * Builds the pieces a meeting card is put together from: its title, buttons, the line about an
 * earlier meeting, the key hints and a staged entrance. The closures copy what they need from the
 * context and theme, so the views can redraw after the caller's references are gone. The title
 * moves from typewriter to resting text by time, and the join button changes its look as the start
 * nears. The earlier-meeting line and the hints also consult the environment's set of card parts
 * and vanish when it leaves them out.
 */
#include "overlay/CardParts.h"

#include "overlay/CardContext.h"
#include "overlay/OverlayEnvironment.h"
#include "overlay/ThemeFonts.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/Localized.h"
#include "platform/OvraClock.h"
#include "platform/Text.h"
#include "ui/AttributedText.h"
#include "ui/views/Liveness.h"
#include "ui/views/View.h"

#include <cmath>

namespace ovra {

namespace {

constexpr double typewriterRate = 26; // characters a second
constexpr int typewriterLead = 7;     // steps before the first character
constexpr double cursorBlink = 0.55;
// Seconds from 1970 to the reference date of 2001-01-01, on which the cursor's blink is aligned.
constexpr double referenceDate = 978307200;

TextAttributes colored(Color c)
{
    TextAttributes a;
    a.fill = Paint(c);
    return a;
}

View blinkingTitle(const std::string& title, const OverlayTheme& theme, const std::optional<Color>& color)
{
    // Without a cursor the title never changes, so it needs no timer.
    if (!theme.cursor) {
        View t = Text(title);
        return color ? t.foreground(*color) : t;
    }
    Color accent = theme.accent;
    return LivePeriodic(systemNow(), cursorBlink, [title, accent, color](const LiveTick& tick) {
        double t = Seconds(OvraClock::at(tick.date).time_since_epoch()).count() - referenceDate;
        // Even periods show the cursor, odd ones hide it: 1.2 s after the reference date is period
        // 2, on; 0.6 s is period 1, off. Counting from a fixed date keeps several cursors in step.
        bool on = long(std::floor(t / cursorBlink)) % 2 == 0;
        AttributedText text;
        text.append(title, color ? colored(*color) : TextAttributes{});
        // The underscore stays in the text when off, drawn clear, so the title doesn't change
        // width as it blinks.
        text.append("_", colored(on ? accent : Color::clear()));
        return Text(text);
    });
}

} // namespace

std::string joinLabel(const Meeting& meeting)
{
    auto provider = meeting.provider();
    return provider ? "Join " + *provider : "Join meeting";
}

AttributedText typewriterText(const std::string& title, double elapsed, const OverlayTheme& theme)
{
    std::size_t n = text::characterCount(title);
    // At 0.5 s k is 13, so 7 characters show. The count is held between 0 and n, which covers a
    // time before the start or past the end.
    long k = long(std::floor(elapsed * typewriterRate));
    // Step k shows k − 6 characters: the first appears at 7/26 s.
    std::size_t shown = std::min(std::size_t(std::max(k - (typewriterLead - 1), 0L)), n);
    std::string head = text::firstCharacters(title, shown);
    AttributedText out;
    out.append(head);
    if (theme.cursor)
        out.append("_", colored(theme.accent));
    // The untyped rest is laid out but clear, so the title holds its room from the first step. The
    // cut is in bytes while the count is in characters, hence head.size() and not `shown`.
    out.append(title.substr(head.size()), colored(Color::clear()));
    return out;
}

View CardTitle(const Meeting& meeting, const OverlayTheme& theme, const CardTitleOptions& options)
{
    std::optional<Color> color = options.colored ? std::optional(theme.text) : std::nullopt;
    View title = Component("CardTitle", [meeting, theme, color](Scope& scope) {
        auto start = scope.environment(typewriterStart);
        const std::string& t = meeting.title;
        if (!start || t.empty())
            return blinkingTitle(t, theme, color);
        std::size_t n = text::characterCount(t);
        // The last character appears at step n + 6 and typing ends one step later: 19 characters
        // take 26 / 26 = 1 s.
        SystemTime until = *start + std::chrono::duration_cast<Duration>(Seconds((n + typewriterLead) / typewriterRate));
        return LiveWindowTimeline(*start, until, "typewriter", [t, theme, color, start, until](SystemTime d) {
            if (d >= until)
                return blinkingTitle(t, theme, color);
            AttributedText text = typewriterText(t, Seconds(d - *start).count(), theme);
            View v = Text(text);
            return color ? v.foreground(*color) : v;
        });
    });
    title = title.font(options.font ? *options.font : themeFont(theme, theme.titleSize, fontWeight(theme.titleWeight)));
    if (theme.titleUppercase)
        title = title.textCase(TextCase::Upper);
    return title.tracking(theme.titleTracking)
        .multilineAlignment(options.alignment)
        .lineLimit(options.lineLimit)
        .minimumScaleFactor(0.5);
}

View ThemedJoinButton(const CardContext& ctx, std::optional<std::string> label, std::optional<std::string> icon)
{
    std::string text = label ? *label : joinLabel(ctx.meeting);
    View face = icon ? View(Label(text, *icon)) : Text(text);
    auto onJoin = ctx.onJoin;
    OverlayTheme theme = ctx.theme;
    SystemTime start = ctx.meeting.start;
    return LivePeriodic(systemNow(), 5, [=](const LiveTick& tick) {
        double ahead = Seconds(start - OvraClock::at(tick.date)).count();
        // `ahead` shrinks as the start nears and is negative after it. The 5 s tick means the
        // button can leave its subtle look up to 5 s after the threshold passes.
        bool subtle = ahead >= joinSubtleSeconds;
        // Calling an empty std::function throws, so the action is tested first; Snooze and Dismiss
        // in ButtonRow do the same.
        return Button(face, [onJoin] {
                   if (onJoin)
                       onJoin();
               })
            .buttonStyle(ThemedButtonStyle(theme, true, subtle))
            .animation(ViewAnimation::easeInOut(0.6), subtle);
    });
}

View StillOnLine(const CardContext& ctx, std::optional<Font> font)
{
    if (!ctx.previous || !CardContext::canJoin(*ctx.previous))
        return EmptyView();
    Meeting previous = *ctx.previous;
    OverlayTheme theme = ctx.theme;
    return Component("StillOnLine", [previous, theme, font](Scope& scope) {
        auto parts = scope.environment(cardParts);
        // An environment without a set of parts hides nothing; only a set that lacks this part
        // does.
        if (parts && !parts->contains(CardPart::StillOn))
            return EmptyView();
        // The button joins the copied earlier meeting directly, since the card's own onJoin
        // belongs to the context's current one.
        return HStack(Spacing(6), VAlign::Center,
                      {Text("Still on: " + previous.title + " \u00b7").lineLimit(1).truncationMode(Truncation::Tail),
                       Button(Text("Join").foreground(theme.accent), [previous] { previous.join(); })
                           .buttonStyle(ButtonStyle::plain())})
            .font(font ? *font : themeFont(theme, 15))
            .foreground(theme.text.opacity(0.55));
    });
}

View ButtonRow(const CardContext& ctx, double spacing)
{
    Views buttons;
    if (ctx.hasJoin())
        buttons.push_back(ThemedJoinButton(ctx, std::nullopt, "video.fill"));
    auto snooze = ctx.onSnooze, dismiss = ctx.onDismiss;
    buttons.push_back(Button(Text("Snooze " + std::to_string(ctx.options.snoozeMinutes) + " min"), [snooze] {
                          if (snooze)
                              snooze();
                      }).buttonStyle(ThemedButtonStyle(ctx.theme, false, false)));
    buttons.push_back(Button(Text(localized("Dismiss")), [dismiss] {
                          if (dismiss)
                              dismiss();
                      }).buttonStyle(ThemedButtonStyle(ctx.theme, false, false)));
    return HStack(Spacing(spacing), VAlign::Center, std::move(buttons));
}

View HintLine(const CardContext& ctx, std::optional<Font> font, double opacity)
{
    if (!ctx.theme.showHints)
        return EmptyView();
    // Return is promised under the same condition by which ButtonRow shows its join button.
    std::string text = ctx.hasJoin() ? "Return to join \u00b7 Esc to dismiss" : "Esc to dismiss";
    OverlayTheme theme = ctx.theme;
    return Component("HintLine", [text, theme, font, opacity](Scope& scope) {
        auto parts = scope.environment(cardParts);
        if (parts && !parts->contains(CardPart::Hints))
            return EmptyView();
        return Text(text).font(font ? *font : themeFont(theme, 13)).foreground(theme.text.opacity(opacity));
    });
}

View StagedReveal(View content, int step, double gap, double rise)
{
    return Component("StagedReveal", [content, step, gap, rise](Scope& scope) {
        auto shown = scope.state(false);
        bool live = scope.environment(revealLive);
        // When the reveal isn't live the content stands at its final place from the first
        // evaluation, without waiting for onAppear.
        bool visible = shown.get() || !live;
        // One shape whether shown or not, so the same layers animate from hidden to shown.
        return content.opacity(visible ? 1 : 0).offset(0, visible ? 0 : rise).onAppear([shown, live, step, gap] {
            // Once shown, appearing again doesn't replay the entrance.
            if (!live || shown.get())
                return;
            // Later steps start later: step 2 with a gap of 0.1 waits 0.2 + 0.12 = 0.32 s, and
            // step 0 still waits 0.12 s.
            withAnimation(ViewAnimation::springy(Spring::withResponse(0.7, 0.85)).delayed(gap * step + 0.12),
                          [shown] { shown.set(true); });
        });
    });
}

} // namespace ovra
