/*
 * Finds the machine's own battery among the sysfs power supplies under a given root and reports
 * its level and whether it is charging. Small helpers read one attribute each and give nothing
 * when it is missing or malformed, which lets the search fall back to another figure or move on to
 * the next supply. Files are read afresh on each call.
 */
#include "platform/PowerSources.h"

#include "platform/Files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <vector>

namespace ovra {

namespace {

// The first line of a sysfs attribute, or nothing.
std::optional<std::string> attribute(const std::filesystem::path& folder, const char* name)
{
    try {
        auto text = files::read((folder / name).string());
        if (!text)
            return std::nullopt;
        std::string line = text->substr(0, text->find('\n'));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        return line;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The whole line must be a finite number: "85" is accepted, "85%" is not.
std::optional<double> number(const std::filesystem::path& folder, const char* name)
{
    auto text = attribute(folder, name);
    if (!text)
        return std::nullopt;
    double v = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// now / full in percent; nothing when either is missing or the full figure isn't above 0.
std::optional<double> percent(const std::filesystem::path& folder, const char* now, const char* full)
{
    auto n = number(folder, now);
    auto f = number(folder, full);
    if (!n || !f || !(*f > 0))
        return std::nullopt;
    return *n / *f * 100;
}

} // namespace

PowerSources::PowerSources(std::string root) : root_(std::move(root)) {}

std::optional<PowerSources::Battery> PowerSources::internalBattery() const
{
    std::filesystem::path folder = std::filesystem::path(root_) / "sys/class/power_supply";
    std::vector<std::filesystem::path> supplies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        supplies.push_back(entry.path());
    // Directory order is unspecified; sorting makes the same battery win each time when several
    // qualify.
    std::sort(supplies.begin(), supplies.end());
    for (const auto& supply : supplies) {
        // A missing type rules the supply out, while a missing scope does not; "Device" marks a
        // peripheral's battery.
        if (attribute(supply, "type") != "Battery" || attribute(supply, "scope") == "Device")
            continue;
        if (auto present = attribute(supply, "present"); present && *present != "1")
            continue;
        // Energy is preferred, then charge, then the ready-made capacity. For example, 30000000 of
        // 50000000 gives 60.
        auto level = percent(supply, "energy_now", "energy_full");
        if (!level)
            level = percent(supply, "charge_now", "charge_full");
        if (!level)
            level = number(supply, "capacity");
        if (!level)
            continue;
        Battery b;
        // Rounded, then clamped, because the current figure can exceed the full one: 101.6 becomes
        // 100.
        b.level = int(std::clamp(std::round(*level), 0.0, 100.0));
        b.charging = attribute(supply, "status") == "Charging";
        return b;
    }
    return std::nullopt;
}

} // namespace ovra
