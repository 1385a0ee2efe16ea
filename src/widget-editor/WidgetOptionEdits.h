#pragma once

#include "platform/MainLoop.h"
#include "themes/WidgetKind.h"
#include "themes/WidgetOptions.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// What the inspector's rows write, as pure functions of what the user typed or chose and what the
// widget holds. The views only bind them.
namespace WidgetOptionEdits {

constexpr std::size_t labelCharacters = 40;
constexpr std::size_t lineCount = 6;
constexpr std::size_t lineCharacters = 120;
constexpr std::size_t linkCharacters = 300;
constexpr double shortestRotate = 3;
constexpr double countdownAhead = 604800;  // a week in seconds, from the moment A date is chosen
constexpr double workdayStart = 9;
constexpr double workdayEnd = 18;

// The options record as the rows read it: the widget's, or one with every field unset.
WidgetOptions o(const WidgetSpot& spot);
// Stores a record in the spot: no options at all when every field is unset.
void setO(WidgetSpot& spot, const WidgetOptions& options);

// A text row (labels, titles, captions): empty text unsets, else its first 40 characters, untrimmed.
std::optional<std::string> cut(std::string_view text);

// Time zones: split at commas, each part trimmed of spaces and tabs, empty parts dropped.
std::optional<std::vector<std::string>> zones(std::string_view text);
std::string zonesText(const std::optional<std::vector<std::string>>& zones);
// "Up to 4, …" or the names the time-zone database doesn't know.
std::string zoneNote(const std::optional<std::vector<std::string>>& zones);

// Note lines: split at line feeds; none when every line is empty, else the first 6, each cut to 120.
std::optional<std::vector<std::string>> lines(std::string_view text);
std::string linesText(const std::optional<std::vector<std::string>>& lines);

// Show and Changes: a value below 3 seconds unsets.
std::optional<double> rotate(double seconds);

// Countdown targets as local date and time, "yyyy-MM-dd'T'HH:mm" in ASCII digits.
std::string stamp(SystemTime time);

// Workday hours: the start as chosen; the end at least half an hour after the start (9 when unset).
std::optional<double> endHour(double chosen, std::optional<double> start);
// The half hours a picker offers, from `lower` to `upper` inclusive.
std::vector<double> halfHours(double lower, double upper);
// The wall-clock label of h hours after midnight in the time-only format: the same on every day,
// also across a clock change; 24 reads as midnight.
std::string hourLabel(double hours);

// System figures: whether a switch is on, and the list a switch leaves (in the fixed order).
bool metricOn(const std::optional<std::vector<std::string>>& metrics, const std::string& key);
std::optional<std::vector<std::string>> metrics(const std::optional<std::vector<std::string>>& metrics,
                                                const std::string& key, bool on);

// Playlist: trimmed of white space and line breaks, empty unsets, else its first 300 characters.
std::optional<std::string> link(std::string_view text);
// The note under the playlist field.
std::string linkNote(const std::optional<std::string>& link);

// The widget's own highlight colour written into its style; no style when every field is unset.
std::optional<WidgetStyle> highlights(const std::optional<WidgetStyle>& style, std::optional<std::string> accent);

// The Style row: unset for the kind's first look (of its full list, also on Home), else the key.
std::optional<std::string> style(WidgetKind kind, const std::string& key);

// "W × H" in whole points, each clamped to the kind's limits first; "Natural" unless both are set
// and finite.
std::string sizeText(const WidgetSpot& spot);
// Reset shows when the box is set or the scale isn't 1; it unsets both sides and the scale.
bool canReset(const WidgetSpot& spot);

} // namespace WidgetOptionEdits

} // namespace ovra
