#pragma once

#include "platform/Json.h"
#include "themes/WidgetKind.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The per-widget settings of a placed widget; every field is optional.
struct WidgetOptions {
    std::optional<std::vector<std::string>> zones;
    std::optional<std::vector<std::string>> lines;
    std::optional<double> rotate;
    std::optional<std::string> target;
    std::optional<std::string> label;
    std::optional<std::string> style;
    std::optional<std::string> link;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<std::string> image;
    std::optional<std::string> photo;
    std::optional<bool> hours24;
    std::optional<std::string> source;
    std::optional<std::vector<std::string>> metrics;
    std::optional<std::string> list;

    // A cleaned copy; a sentence is appended to `notes` for each repair the user would notice.
    WidgetOptions sanitised(std::vector<std::string>& notes) const;

    bool operator==(const WidgetOptions&) const = default;

    static WidgetOptions decode(const json::Value& value);
    void encode(json::Writer& writer) const;

    static const std::vector<std::string>& allMetrics();
    static const std::vector<std::string>& images();
    static const std::vector<std::string>& sources();
    // The style keys of a kind, the first being its default; empty for kinds without looks.
    static const std::vector<std::string>& styles(WidgetKind kind);
    static std::string styleLabel(std::string_view key);
    // "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd'T'HH:mm:ss" or "yyyy-MM-dd" in the current time zone.
    static std::optional<std::chrono::system_clock::time_point> date(std::string_view text);
};

// Whether the platform's time-zone database knows the identifier.
bool isKnownTimeZone(std::string_view identifier);

} // namespace ovra
