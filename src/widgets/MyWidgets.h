#pragma once

#include "platform/Geometry.h"
#include "platform/Signal.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"
#include "widgets/WidgetScreen.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

class Settings;

// The user's own widget boards, kept under "myWidgets" in the application's defaults: adopted from
// the theme on first run and snapped to the grid whenever they load. Main thread only.
class MyWidgets {
public:
    struct Stored {
        // One board per screen by its value; other keys stay in the record.
        std::map<std::string, std::vector<WidgetSpot>> boards;
        std::optional<WidgetStyle> style;
        std::optional<std::map<std::string, Size>> pages;

        bool operator==(const Stored&) const = default;

        // Nothing when the bytes aren't a record. A widget that can't be read is left out alone;
        // `dropped` counts them.
        static std::optional<Stored> decode(std::string_view bytes, int* dropped = nullptr);
        // Throws std::domain_error for a number that isn't finite.
        std::string encode() const;
    };

    static constexpr const char* key = "myWidgets";
    // Where bytes under `key` that couldn't be read whole are kept before they are replaced.
    static constexpr const char* setAsideKey = "myWidgetsUnreadable";

    static MyWidgets& shared();
    // A store on the given defaults, loaded at once.
    explicit MyWidgets(Settings& settings);

    const Stored& stored() const { return stored_; }
    std::vector<WidgetSpot> widgets(WidgetScreen screen) const;
    // Replaces and writes the record, unless it equals the current one.
    void save(const Stored& record);
    // Called with no arguments after the record is replaced.
    Subscription observe(std::function<void()> observer);

    static Stored adopted(const std::string& themeId);
    // The first screen's size, set by the application's wiring; 1440 × 900 until then.
    static void setFirstScreenSize(Size size);
    static Size firstScreenSize();

private:
    void load();
    void write();

    Settings& settings_;
    Stored stored_;
    // The stored value as found, when it couldn't be read whole and hasn't been set aside yet.
    std::optional<std::string> unread_;
    Signal<> changed_;
};

} // namespace ovra
