// The weather face: temperature and symbol, the city and its sunset.
#include "calendar/DateFormats.h"
#include "ui/views/View.h"
#include "widgets/WidgetData.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <cmath>

namespace ovra {

std::string WidgetView::temperature(double celsius)
{
    double r = std::round(celsius);  // halves away from zero
    if (r == 0)
        r = 0;  // no "-0°"
    return std::to_string((long long)r) + "°";
}

// The symbols are drawn in one colour each: suns yellow, rain blue, clouds in the text colour.
Color WidgetView::symbolTint(const std::string& symbol, const OverlayTheme& theme)
{
    if (symbol == "sun.max.fill" || symbol == "cloud.sun.fill")
        return Color::rgb(1.0, 0.78, 0.2);
    if (symbol == "cloud.rain.fill" || symbol == "cloud.drizzle.fill" || symbol == "cloud.bolt.rain.fill")
        return Color::rgb(0.35, 0.64, 1.0);
    return theme.text;
}

View WidgetView::weather(double scale) const
{
    const auto& w = data().weather();
    if (!w)
        return Label("Set your city in Settings → Widgets", "cloud.sun").font(WidgetFonts::text(theme, 12)).opacity(0.6);
    std::string symbolName = WidgetData::symbol(w->code);
    std::string place = w->city;
    if (w->sunset)
        place += " · sunset " + DateFormats::timeOnly().format(*w->sunset);
    double soft = std::max(std::sqrt(scale), 1.0);
    return HStack(Spacing(soft * 10), VAlign::Center,
                  {SymbolView(symbolName, scale * 26).foreground(symbolTint(symbolName, theme)),
                   VStack(Spacing(2), HAlign::Leading,
                          {Text(temperature(w->temperature)).font(WidgetFonts::countdown(theme, scale * 24, FontWeight::Semibold)),
                           Text(place).font(WidgetFonts::text(theme, soft * 12)).opacity(0.6).lineLimit(1)})});
}

} // namespace ovra
