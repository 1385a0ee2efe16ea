/*
 * Builds the settings section for widgets from a Spotify row, a city field and a note. The
 * component watches the city setting and the row watches the account, so a change made elsewhere
 * redraws the part concerned. The city passes through a binding straight to the settings store,
 * with no copy held here, and submitting the field asks for fresh weather.
 */
#include "widgets/WidgetSettingsSection.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "platform/Settings.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"
#include "widgets/SpotifyConnection.h"
#include "widgets/WidgetData.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace ovra {

namespace {

Settings& settings() { return Settings::standard(); }

// Reads the store at each get and writes it at each set; an unset city reads as empty text.
Binding<std::string> city()
{
    return Binding<std::string>([] { return settings().string(WidgetData::cityKey, ""); },
                                [](std::string v) { settings().set(WidgetData::cityKey, std::move(v)); });
}

// The new value is ignored on purpose: the notice just triggers a redraw, in which the binding
// reads the setting again.
std::shared_ptr<Observable> observingCity()
{
    return std::make_shared<ObservedObject>([](std::function<void()> changed) {
        return settings().observe(WidgetData::cityKey, [changed](const std::string&) { changed(); });
    });
}

const Color orange = Color::rgb(1, 0.584, 0);

// The logo, what the account is, and Connect or Disconnect; the account's error under it.
View spotifyRow(const OverlayTheme& theme, const SpotifyConnection& spotify)
{
    return Component("SpotifyRow", [theme, spotify](Scope& s) {
        const OverlayTheme& t = theme;
        // A connection may come without an observe function; the row then shows the state as it
        // was when built.
        if (spotify.observe)
            s.observe(std::make_shared<ObservedObject>(spotify.observe));
        // One snapshot serves the whole row, so label, button and error agree. Being signed in
        // takes precedence over signing in, and an account without a name is shown as connected.
        SpotifyConnection::State state = spotify.state();
        std::string label = state.signedIn ? "Spotify: " + state.name.value_or("connected")
                                           : std::string("Spotify playlists in the widget");
        View button = state.signedIn
                          ? Button(Text("Disconnect"), [spotify] { spotify.signOut(); })
                                .buttonStyle(SmallThemedButtonStyle(t, false))
                          : Button(Text(state.signingIn ? "Waiting\u2026" : "Connect"),
                                   [spotify] {
                                       // Asks for the state again at the press, since the snapshot
                                       // may be out of date by then and a second sign-in must not
                                       // start on top of a running one.
                                       if (!spotify.state().signingIn)
                                           spotify.signIn();
                                   })
                                .buttonStyle(SmallThemedButtonStyle(t, true))
                                .disabled(state.signingIn);
        Views rows{HStack(Spacing(8), VAlign::Center,
                          {spotify.logo ? spotify.logo(16) : EmptyView(),
                           Text(label).font(themeSystemFont(t, 12.5)).foreground(t.text).lineLimit(1), Spacer(),
                           button})};
        if (state.error)
            rows.push_back(Text(*state.error).font(themeSystemFont(t, 11.5)).foreground(orange).fixedSize(false, true));
        return VStack(Spacing(10), HAlign::Leading, std::move(rows));
    });
}

} // namespace

View WidgetSettingsSection::body() const
{
    WidgetSettingsSection self = *this;
    return Component("WidgetSettingsSection", [self](Scope& s) {
        s.observe(observingCity());
        const OverlayTheme& t = self.theme;
        // The raw pointer is captured and used when the field is submitted, so given data must
        // outlive the view. Null is resolved to the shared data at that moment.
        WidgetData* data = self.data;
        auto refresh = [data] { (data ? *data : WidgetData::shared()).refreshWeather(WidgetData::WeatherAsk::Now); };
        // A connection that tests false leaves the row out altogether.
        const SpotifyConnection& spotify = self.spotify ? *self.spotify : SpotifyConnection::shared();
        return VStack(Spacing(10), HAlign::Leading,
                      {SectionTitle("Widgets", t), spotify ? spotifyRow(t, spotify) : EmptyView(),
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
