/*
 * Builds the sound output widget from BluetoothAudio's state and hands clicks back to it. body()
 * wraps the content in a component that observes the model, so a published change builds the
 * content again: either the permission text or the device rows. The view holds only its look, its
 * size and references to the two models, and is copied into the closures that need it later.
 * Showing a live widget starts the model's watching and hiding it stops it. Out of use, the rows
 * are samples and clicks reach no device.
 */
#include "music/BluetoothWidgetView.h"

#include "kit/Components.h"
#include "kit/OvraPicker.h"
#include "kit/Popovers.h"
#include "music/NearbyBluetooth.h"
#include "music/NearbyDevicesList.h"
#include "platform/Localized.h"
#include "platform/ToolRun.h"
#include "platform/Workspace.h"
#include "ui/Path.h"
#include "ui/views/ProgressView.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "widgets/WidgetFonts.h"
#include "widgets/WidgetView.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace ovra {

namespace {

constexpr int noBoxRows = 4;
// The number of devices from which the button under the rows is offered; it opens the same popup
// as the plus button.
constexpr std::size_t moreFrom = 5;

Path circle(Rect r) { return Path::ellipse(r); }

} // namespace

// Both models are kept by reference, and copies of the view live on in closures, so the models
// must outlive the trees built from it.
BluetoothWidgetView::BluetoothWidgetView(OverlayTheme theme, HAlign align, bool live, std::optional<Size> box,
                                         BluetoothAudio& bt, NearbyBluetooth& nearby)
    : theme(std::move(theme)), align(align), live(live), box(box), bt_(bt), nearby_(nearby)
{
}

bool BluetoothWidgetView::inUse() const { return live && !isToolRun(); }

const std::vector<BluetoothAudio::Device>& BluetoothWidgetView::shownDevices() const
{
    return inUse() ? bt_.devices() : BluetoothAudio::samples();
}

// A box 178 pt high gives (178 - 34) / 48 = 3 rows; one of 60 pt gives 0.54, cut to 0 and raised
// to 1. The clamp comes before the cast because converting a double too large for an int is
// undefined. An infinite height counts as no box.
int BluetoothWidgetView::rowLimit() const
{
    if (!box || !std::isfinite(box->height))
        return noBoxRows;
    return std::max(1, int(std::clamp((box->height - 34) / 48, -1.0, 1000.0)));
}

// The order matters: a switch under way hides everything else, and a failure hides the plain
// state. A connected device whose sound didn't move thus shows the reason, not "Connected · click
// to listen".
std::string BluetoothWidgetView::status(const BluetoothAudio::Device& d) const
{
    if (inUse() && bt_.switching() == d.id)
        return d.connected ? localized("Switching…") : localized("Connecting…");
    if (inUse() && bt_.problem() && bt_.problem()->id == d.id)
        return bt_.problem()->text;
    if (d.isOutput)
        return localized("Playing here");
    if (d.connected)
        return localized("Connected · click to listen");
    return localized("Click to connect");
}

std::string BluetoothWidgetView::help(const BluetoothAudio::Device& d) const
{
    return d.isOutput ? localized("{} is playing", d.name) : localized("Switch the sound to {}", d.name);
}

std::vector<OvraMenuItem> BluetoothWidgetView::menu(const BluetoothAudio::Device& d) const
{
    // Disconnecting makes sense only for a real, connected device; for the others the menu is
    // empty.
    if (!inUse() || !d.connected)
        return {};
    // The device is copied, since the item may be chosen long after this call and after the model
    // has replaced its list.
    PopupRow row = PopupRow::item(localized("Disconnect {}", d.name), [bt = &bt_, d] { bt->disconnect(d); });
    row.icon = "xmark.circle";
    return {OvraMenuItem{row}};
}

void BluetoothWidgetView::click(const BluetoothAudio::Device& d) const
{
    BluetoothAudio::lastTapped = d.id;
    bluetoothLog.info("row clicked: {}, live {}", d.name, live ? "true" : "false");
    // The device that already plays is left alone, so clicking it starts no new switch.
    if (inUse() && !d.isOutput)
        bt_.switchTo(d);
}

View BluetoothWidgetView::body() const
{
    // The component runs this closure again on later changes, when the view it was made from may
    // be gone, so it works on a copy.
    BluetoothWidgetView self = *this;
    View view = Component("BluetoothWidgetView", [self](Scope& s) {
        State<bool> showingNearby = s.state(false);
        // Out of use the rows are samples, which the model's changes don't touch, so nothing is
        // observed.
        if (self.inUse())
            s.observe(observing(self.bt_));
        return self.content(showingNearby.binding());
    });
    BluetoothAudio* bt = &bt_;
    return view.whileShown(live, [bt] { bt->start(); }, [bt] { bt->stop(); });
}

View BluetoothWidgetView::content(Binding<bool> showingNearby) const
{
    Views rows{header(showingNearby)};
    // Access matters only in use: samples are listed whatever the adapter's state.
    if (inUse() && bt_.access() != BluetoothAudio::Access::allowed) {
        rows.push_back(permission());
    } else {
        const std::vector<BluetoothAudio::Device>& devices = shownDevices();
        if (devices.empty())
            rows.push_back(Text(localized("No Bluetooth headphones paired. Press + to pair some."))
                               .font(WidgetFonts::text(theme, 13))
                               .opacity(0.65)
                               .fixedSize(false, true));
        std::size_t shown = std::min(devices.size(), std::size_t(rowLimit()));
        // A row is made again only when what it shows changed.
        for (std::size_t i = 0; i < shown; ++i) {
            const BluetoothAudio::Device& d = devices[i];
            bool busy = inUse() && bt_.switching() == d.id;
            auto look = std::tuple(theme.id, theme.text, theme.accent, theme.accentText, theme.font, theme.fontFace, live);
            // The key has to hold whatever row() draws or its closures depend on; a value left out
            // would leave an old row standing. status(d) brings in failures, and connected also
            // decides the context menu. The id ties a row to its device when the order changes.
            rows.push_back(row(d).equatable(std::tuple(look, d.name, d.connected, d.isOutput, status(d), busy)).id(d.id));
        }
        if (devices.size() >= moreFrom)
            rows.push_back(Button(Text(localized("{} more…", devices.size() - 4))
                                      .font(WidgetFonts::text(theme, 12.5, FontWeight::Medium))
                                      .opacity(0.65),
                                  [showingNearby] { showingNearby.set(true); })
                               .buttonStyle(ButtonStyle::plain()));
    }
    return VStack(Spacing(8), HAlign::Leading, std::move(rows))
        .frame(box ? box->width : noBoxWidth, std::nullopt, Alignment::leading());
}

View BluetoothWidgetView::header(Binding<bool> showingNearby) const
{
    Views parts{Text(localized("Sound output"))
                    .font(WidgetFonts::text(theme, 11, FontWeight::Semibold))
                    .textCase(TextCase::Upper)
                    .tracking(1)
                    .opacity(0.5),
                Spacer()};
    // In a tool run the button is shown whatever the access, otherwise only where searching is
    // allowed.
    if (live && (isToolRun() || bt_.access() == BluetoothAudio::Access::allowed)) {
        View plus = Button(SymbolView("plus")
                               .font(Font::system(11, FontWeight::Bold))
                               .frame(22, 22)
                               .background(Circle(theme.text.opacity(0.1)))
                               .contentShape(circle),
                           [showingNearby] { showingNearby.set(true); })
                        .buttonStyle(ButtonStyle::plain())
                        .help(localized("Pair new headphones or a speaker"))
                        .accessibilityLabel(localized("Pair new headphones or a speaker"));
        NearbyBluetooth* nearby = &nearby_;
        BluetoothAudio* bt = &bt_;
        // The popup lives outside this tree, so it follows both models itself.
        parts.push_back(themedPopover(plus, showingNearby, theme, PopupPlacement::below(true), [theme = theme, nearby, bt] {
            return Component("NearbyDevicesPopup", [theme, nearby, bt](Scope& s) {
                s.observe(observing(*nearby));
                s.observe(observing(*bt));
                return NearbyDevicesList(theme, *nearby, *bt).body();
            });
        }));
    }
    return HStack(VAlign::Center, std::move(parts));
}

// Used only when access isn't allowed, which leaves two cases: unknown offers to switch the
// adapters on, and denied offers the system settings, if the workspace can open that page.
View BluetoothWidgetView::permission() const
{
    bool denied = bt_.access() == BluetoothAudio::Access::denied;
    Views parts{Text(denied ? localized("Bluetooth isn't available on this computer.")
                            : localized("Show your headphones here and switch the sound to them."))
                    .font(WidgetFonts::text(theme, 13))
                    .opacity(0.7)
                    .fixedSize(false, true)};
    if (!denied) {
        BluetoothAudio* bt = &bt_;
        parts.push_back(Button(localized("Allow Bluetooth"), [bt] { bt->requestAccess(); })
                            .buttonStyle(SmallThemedButtonStyle(theme, true, false)));
    } else if (Workspace::standard().canOpenSettings(SettingsPage::bluetooth)) {
        parts.push_back(Button(localized("Open Settings"), [] { Workspace::standard().openSettings(SettingsPage::bluetooth); })
                            .buttonStyle(SmallThemedButtonStyle(theme, false, false)));
    }
    return VStack(Spacing(8), HAlign::Leading, std::move(parts));
}

View BluetoothWidgetView::row(const BluetoothAudio::Device& d) const
{
    // The same test as in content(), where it is part of the row's key. While the switch runs, the
    // spinner takes the place of the check mark.
    bool busy = inUse() && bt_.switching() == d.id;
    View icon = SymbolView(d.symbol())
                    .font(Font::system(17, FontWeight::Medium))
                    .foreground(d.isOutput ? theme.accentText : theme.text)
                    .frame(32, 32)
                    .background(Circle(d.isOutput ? theme.accent : theme.text.opacity(0.1)));
    View lines = VStack(Spacing(1), HAlign::Leading,
                        {Text(d.name).font(WidgetFonts::text(theme, 14, FontWeight::Semibold)).lineLimit(1),
                         Text(status(d)).font(WidgetFonts::text(theme, 11.5)).opacity(0.6).lineLimit(1)});
    Views parts{icon, lines, Spacer(6)};
    if (busy)
        parts.push_back(ProgressView());
    else if (d.isOutput)
        parts.push_back(SymbolView("checkmark").font(Font::system(12, FontWeight::Bold)).foreground(theme.accent));
    BluetoothWidgetView self = *this;
    View button = Button(HStack(Spacing(10), VAlign::Center, std::move(parts)).contentShape([](Rect r) { return Path::rect(r); }),
                         [self, d] { self.click(d); })
                      .buttonStyle(ButtonStyle::plain());
    // The menu and the click use the copy of the device taken when the row was made. They stay
    // right because a change of its connection or output state makes the row anew.
    return onContextClick(button, theme, [self, d] { return self.menu(d); }).help(help(d));
}

void installBluetoothWidget()
{
    // The shared models are asked for inside the closure, so installing the widget doesn't create
    // them; the first one drawn does.
    WidgetView::installKindView(WidgetKind::Bluetooth, [](const WidgetView& w) {
        return BluetoothWidgetView(w.theme, w.alignment(), w.live, w.box(), BluetoothAudio::shared(), NearbyBluetooth::shared())
            .body();
    });
}

} // namespace ovra
