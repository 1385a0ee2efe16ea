/*
 * Takes a copy of some settings keys when it is made and writes it back once, through restore() or
 * the destructor, which share one flag.
 */
#include "capture/RestoredSettings.h"

#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

namespace ovra {

RestoredSettings::RestoredSettings(Settings& settings, std::vector<std::string> keys) : settings_(settings)
{
    // The stored values only: a registered default is no value to write back.
    Settings::Json stored = settings_.persistentDomain();
    for (std::string& key : keys) {
        // Stays empty for a missing key. A stored null becomes the text "null", so it is written
        // back as null and not removed.
        std::optional<std::string> value;
        if (stored.is_object() && stored.contains(key))
            value = stored[key].dump();
        kept_.emplace_back(std::move(key), std::move(value));
    }
}

RestoredSettings::RestoredSettings(std::vector<std::string> keys) : RestoredSettings(Settings::standard(), std::move(keys)) {}

RestoredSettings::~RestoredSettings()
{
    // An exception that leaves a destructor ends the program, so it is logged here; a direct
    // restore() passes it to its caller.
    try {
        restore();
    } catch (const std::exception& e) {
        Log("selftest").error("Couldn't put the settings back: {}", e.what());
    }
}

void RestoredSettings::restore()
{
    if (restored_)
        return;
    // Set before the writes: if one throws, the destructor doesn't start over.
    restored_ = true;
    for (const auto& [key, value] : kept_) {
        if (value)
            settings_.set(key, Settings::Json::parse(*value));
        else
            settings_.remove(key);
    }
}

} // namespace ovra
