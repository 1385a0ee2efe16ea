/*
 * Turns plain values into what the faces show: style keys into colours, seconds into clock text,
 * and names into short labels. The functions work from their arguments alone and keep no state, so
 * they can be called in any order. Both name functions cut their text with the same splitter.
 */
#include "calendar/Meeting.h"
#include "widgets/WidgetView.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovra {

namespace {

// Comparing single bytes is enough for UTF-8 as long as the separators are ASCII, since those
// bytes never occur inside a longer character. Separators in a row, or at either end, give no
// empty pieces.
std::vector<std::string> pieces(const std::string& text, std::string_view separators)
{
    std::vector<std::string> out;
    std::string piece;
    for (char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!piece.empty())
                out.push_back(std::move(piece));
            // A moved-from string has no promised content, so it is emptied before the next piece
            // is gathered.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        out.push_back(std::move(piece));
    return out;
}

} // namespace

Color WidgetView::color(const std::string& key, const OverlayTheme& theme)
{
    if (key == "accent")
        return theme.accent;
    if (key == "accentText")
        return theme.accentText;
    if (key == "text")
        return theme.text;
    if (key == "color1" || key == "color2") {
        std::size_t i = key == "color1" ? 0 : 1;
        // A palette with fewer than two colours falls back to the accent instead of being read
        // past its end.
        return i < theme.palette.size() ? theme.palette[i] : theme.accent;
    }
    return Color::fromHex(key).value_or(theme.accent);
}

std::string WidgetView::clock(double seconds)
{
    // NaN and infinity become 0 first, because converting them to an integer is undefined.
    long long t = std::isfinite(seconds) ? (long long)std::max(seconds, 0.0) : 0;
    char text[48];
    if (t >= 86400)
        std::snprintf(text, sizeof text, "%lldd %lldh", t / 86400, (t / 3600) % 24);
    else if (t < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", t / 60, t % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", t / 3600, (t / 60) % 60, t % 60);
    return text;
}

std::string WidgetView::people(const Meeting& meeting)
{
    std::string name;
    if (!meeting.people.empty()) {
        auto words = pieces(meeting.people.front(), " ");
        // A name made only of spaces gives no pieces, so it is used whole.
        name = words.empty() ? meeting.people.front() : words.front();
    }
    // The larger count wins, as the list may name fewer people than attend: 5 attendees with 2
    // listed gives "and 4 others".
    long long n = std::max<long long>(meeting.attendeeCount, (long long)meeting.people.size());
    if (n <= 1)
        return name;
    return name + " and " + std::to_string(n - 1) + " other" + (n == 2 ? "" : "s");
}

std::string WidgetView::initials(const std::string& name)
{
    std::string out;
    auto words = pieces(name, " ._");
    for (std::size_t i = 0; i < std::min<std::size_t>(words.size(), 2); ++i) {
        // Decoding first takes a whole character and not one byte, so "élan" gives "É".
        // `toUTF8String` appends to `out`.
        icu::UnicodeString word = icu::UnicodeString::fromUTF8(words[i]);
        icu::UnicodeString first(word.char32At(0));
        first.toUpper();
        first.toUTF8String(out);
    }
    return out;
}

} // namespace ovra
