/*
 * Builds the popup's view tree from the present state of two models, the nearby search and the
 * Bluetooth audio devices. The body lays out a paired section when there are enough devices, then
 * the found ones, and sends both through one row builder. Two static functions turn model state
 * into a row's second line and its busy flag, so they can be checked without a view. Clicks go
 * straight back to the models, and the view's appearing and disappearing start and stop the
 * search.
 */
#include "music/NearbyDevicesList.h"

#include "kit/Components.h"
#include "platform/Localized.h"
#include "platform/Workspace.h"
#include "ui/Path.h"
#include "ui/views/ProgressView.h"
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"

namespace ovra {

// Both models are held by reference and must outlive this object as well as the views it builds,
// whose callbacks keep pointers to them.
NearbyDevicesList::NearbyDevicesList(OverlayTheme theme, NearbyBluetooth& nearby, BluetoothAudio& bt)
    : theme(std::move(theme)), nearby_(nearby), bt_(bt)
{
}

// There is at most one pairing at a time, so only the row with its id gets text; the others get an
// empty Detail, which means no second line and a clickable row.
NearbyDevicesList::Detail NearbyDevicesList::foundDetail(const NearbyBluetooth::Found& found,
                                                         const std::optional<NearbyBluetooth::Pairing>& pairing)
{
    if (!pairing || pairing->id != found.id)
        return {};
    switch (pairing->state) {
    case NearbyBluetooth::Pairing::State::pairing: return {localized("Pairing…"), true};
    // Not busy, like the failed state, so the row stays enabled and another click calls pair
    // again.
    case NearbyBluetooth::Pairing::State::needsSettings: return {localized("Needs a code: pair it in Bluetooth Settings"), false};
    case NearbyBluetooth::Pairing::State::failed: return {localized("Couldn't pair. Try again?"), false};
    }
    // The switch has no default and names each state; this return only serves a value outside the
    // enum.
    return {};
}

// The order of the tests decides which text wins. A device that is connected and being switched to
// reads "Connecting…", and one that is both connected and the output reads "Playing here". An
// empty switching value equals no id.
NearbyDevicesList::Detail NearbyDevicesList::pairedDetail(const BluetoothAudio::Device& d,
                                                          const std::optional<std::string>& switching)
{
    if (switching == d.id)
        return {localized("Connecting…"), true};
    if (d.isOutput)
        return {localized("Playing here"), false};
    if (d.connected)
        return {localized("Connected"), false};
    return {};
}

View NearbyDevicesList::body() const
{
    Views rows;
    const std::vector<BluetoothAudio::Device>& devices = bt_.devices();
    // With four paired devices the section and its divider are left out; with five they appear.
    if (devices.size() >= pairedFrom) {
        rows.push_back(section(localized("Your devices")));
        for (const BluetoothAudio::Device& d : devices) {
            Detail detail = pairedDetail(d, bt_.switching());
            // The action captures this pointer and a copy of the device, not the list object or
            // the loop's reference, so it doesn't depend on either when the click comes. Whether
            // the device is already the output is judged from that copy, as it was when the body
            // was built.
            BluetoothAudio* bt = &bt_;
            rows.push_back(pick(d.symbol(), d.name, detail.text, detail.busy, [bt, d] {
                               if (!d.isOutput)
                                   bt->switchTo(d);
                           }).id("paired " + d.id));
        }
        rows.push_back(Divider().opacity(0.4));
    }
    Views header{section(localized("Nearby")), Spacer()};
    if (nearby_.searching())
        header.push_back(ProgressView());
    rows.push_back(HStack(VAlign::Center, std::move(header)));
    // The same empty list reads differently during a search and after it, so an empty result isn't
    // announced while devices may still turn up.
    if (nearby_.found().empty())
        rows.push_back(Text(nearby_.searching() ? localized("Looking for headphones and speakers…") : localized("Nothing found yet."))
                           .font(WidgetFonts::text(theme, 12.5))
                           .opacity(0.6));
    for (const NearbyBluetooth::Found& f : nearby_.found()) {
        Detail detail = foundDetail(f, nearby_.pairing());
        NearbyBluetooth* nearby = &nearby_;
        // The found device is captured by value because the search can change its list before the
        // click. The "found " and "paired " prefixes keep row ids distinct even if one address is
        // in both lists.
        rows.push_back(pick(BluetoothAudio::symbolFor(f.name), f.name, detail.text, detail.busy, [nearby, f] { nearby->pair(f); })
                           .id("found " + f.id));
    }
    rows.push_back(Text(localized("Put them in pairing mode first. For AirPods, open the case and hold the button on the back."))
                       .font(WidgetFonts::text(theme, 11.5))
                       .opacity(0.5)
                       .fixedSize(false, true));
    if (Workspace::standard().canOpenSettings(SettingsPage::bluetooth))
        rows.push_back(Button(localized("Bluetooth Settings…"), [] { Workspace::standard().openSettings(SettingsPage::bluetooth); })
                           .buttonStyle(SmallThemedButtonStyle(theme, false, false)));
    NearbyBluetooth* nearby = &nearby_;
    return VStack(Spacing(10), HAlign::Leading, std::move(rows))
        .foreground(theme.text)
        .padding(14)
        .frame(width, std::nullopt, Alignment::leading())
        .onAppear([nearby] { nearby->startSearching(); })
        .onDisappear([nearby] { nearby->stopSearching(); });
}

View NearbyDevicesList::section(const std::string& title) const
{
    return Text(title).font(WidgetFonts::text(theme, 11, FontWeight::Semibold)).textCase(TextCase::Upper).tracking(1).opacity(0.5);
}

// Paired and found rows both come from here. The detail line is added only when there is text, so
// a row without one holds just the name.
View NearbyDevicesList::pick(const std::string& symbol, const std::string& name, const std::optional<std::string>& detail,
                             bool busy, std::function<void()> action) const
{
    Views lines{Text(name).font(WidgetFonts::text(theme, 13.5, FontWeight::Semibold)).lineLimit(1)};
    if (detail)
        lines.push_back(Text(*detail).font(WidgetFonts::text(theme, 11)).opacity(0.6).lineLimit(2));
    Views parts{SymbolView(symbol)
                    .font(Font::system(15, FontWeight::Medium))
                    .frame(28, 28)
                    .background(Circle(theme.text.opacity(0.1))),
                VStack(Spacing(1), HAlign::Leading, std::move(lines)), Spacer(4)};
    if (busy)
        parts.push_back(ProgressView());
    // The content shape is the row's full rectangle, so the empty space between name and edge
    // takes clicks too. A busy row is disabled, which keeps a second click from starting the same
    // work again.
    return Button(HStack(Spacing(10), VAlign::Center, std::move(parts)).contentShape([](Rect r) { return Path::rect(r); }),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain())
        .disabled(busy);
}

} // namespace ovra
