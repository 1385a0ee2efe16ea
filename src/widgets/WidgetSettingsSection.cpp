#include "widgets/WidgetSettingsSection.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "platform/Settings.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"
#include "widgets/WidgetData.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace ovra {

namespace {

Settings& settings() { return Settings::standard(); }

Binding<std::string> city()
{
    return Binding<std::string>([] { return settings().string(WidgetData::cityKey, ""); },
                                [](std::string v) { settings().set(WidgetData::cityKey, std::move(v)); });
}

std::shared_ptr<Observable> observingCity()
{
    return std::make_shared<ObservedObject>([](std::function<void()> changed) {
        return settings().observe(WidgetData::cityKey, [changed](const std::string&) { changed(); });
    });
}

} // namespace

View WidgetSettingsSection::body() const
{
    WidgetSettingsSection self = *this;
    return Component("WidgetSettingsSection", [self](Scope& s) {
        s.observe(observingCity());
        const OverlayTheme& t = self.theme;
        WidgetData* data = self.data;
        auto refresh = [data] { (data ? *data : WidgetData::shared()).refreshWeather(WidgetData::WeatherAsk::Now); };
        return VStack(Spacing(10), HAlign::Leading,
                      {SectionTitle("Widgets", t),
                       ThemedFieldBox(TextField("City for weather, e.g. London", city(), refresh), t),
                       Text("Themes can show the time, your meetings and day, music, notes and quotes, pictures, "
                            "weather, your reminders, Bluetooth headphones, battery and system stats, and a "
                            "breathing guide. Ovra supplies the data; shared themes never see it. Weather comes "
                            "from Open-Meteo.")
                           .font(themeSystemFont(t, 11.5))
                           .foreground(t.text.opacity(0.5))
                           .fixedSize(false, true)});
    });
}

} // namespace ovra
