/*
 * Connects the diagnostics service to the rest of the app through callbacks. The constructor
 * builds the device reader and the service, then gives callbacks to the session meter, the
 * overlay's hooks, the menu's slots and the delegate; events from the meter and the hang watch end
 * up in Diagnostics::record(). Many of these callbacks hold raw pointers into parts_, so the
 * destructor takes back the slots, the meter's client and its hooks before parts_ is freed.
 */
#include "app/DiagnosticsWiring.h"

#include "app/AppDelegate.h"
#include "gpu/GpuContext.h"
#include "library/CloudLibrary.h"
#include "gpu/ShaderRenderThread.h"
#include "menu/MenuSlots.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlayWindow.h"
#include "platform/Folders.h"
#include "platform/InstallInfo.h"
#include "platform/PowerProfile.h"
#include "platform/SessionMeter.h"
#include "platform/Settings.h"
#include "platform/ToolRun.h"
#include "service/CrashCapture.h"
#include "service/DeviceInfo.h"
#include "service/Diagnostics.h"
#include "service/DiagnosticsViews.h"
#include "service/HangWatch.h"
#include "ui/FrameClock.h"
#include "ui/Window.h"
#include "ui/WindowBackend.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>


namespace ovra {

namespace {

bool anyOverlayVisible()
{
    for (OverlayWindow* window : OverlayWindow::all())
        if (window->isVisible())
            return true;
    return false;
}

// Gives 0 when the window has no display or its display is not among the backend's screens.
double refreshRateOf(WindowBackend& backend, const OverlayWindow& window)
{
    for (const Screen& screen : backend.screens())
        if (window.displayID && screen.id == *window.displayID)
            return screen.refreshRate;
    return 0;
}

} // namespace

// Kept on the heap so that its address stays fixed for the lambdas that capture it. Members are
// destroyed from last to first: the hang watch goes before the service it records to, and the
// service before the device reader it asks.
struct DiagnosticsWiring::Parts {
    AppDelegate& delegate;
    WindowBackend& backend;
    std::unique_ptr<DeviceInfo> device;
    std::unique_ptr<Diagnostics> service;
    std::optional<std::string> gpu;
    // Tells "not asked yet" from "asked, but no name came back"; gpu is empty in both cases.
    bool gpuRead = false;
    std::unique_ptr<HangWatch> hangs;
};

DiagnosticsWiring::DiagnosticsWiring(AppDelegate& delegate, HttpClient& http, WindowBackend& backend,
                                     std::vector<std::string> arguments)
    : parts_(std::make_unique<Parts>(Parts{delegate, backend, nullptr, nullptr, std::nullopt, false, nullptr}))
{
    Parts* p = parts_.get();
    WindowBackend* screens = &backend;
    p->device = std::make_unique<DeviceInfo>(DeviceInfo::Sources{
        .root = "/",
        .gpu = [p]() -> std::optional<std::string> {
            // The renderer is looked up at the first request, not at construction, and only once:
            // an empty name is remembered as no GPU and not tried again.
            if (!p->gpuRead) {
                p->gpuRead = true;
                std::string name = GpuContext::renderer();
                if (!name.empty())
                    p->gpu = name;
            }
            return p->gpu;
        },
        .screenRates = [screens] {
            std::vector<int> rates;
            // Rounded to whole hertz, so 59.94 is reported as 60.
            for (const Screen& s : screens->screens())
                rates.push_back(int(std::lround(s.refreshRate)));
            return rates;
        },
        .powerSaver = [] { return PowerProfile::powerSaver(); },
    });

    Diagnostics::Services services;
    services.settings = &Settings::standard();
    services.http = &http;
    services.folder = folders::applicationSupport() + "/Diagnostics";
    services.eligible = Diagnostics::eligibleRun(isToolRun(), arguments, InstallInfo::installed());
    // The product's web service is the online library's.
    services.baseURL = [] { return CloudLibrary::baseURL(); };
    services.overlayUp = anyOverlayVisible;
    services.endMeter = [] { SessionMeter::shared().end(); };
    services.appInfo = [] { return DeviceInfo::appInfo(); };
    services.deviceInfo = [p] { return p->device->deviceInfo(); };
    // A copy for the lambdas below, since services is moved into the service further down.
    std::string folder = services.folder;
    services.collectReports = [folder] { return CrashCapture::collect(folder); };
    // Switches crash capture and the hang watch on or off together. The hang callback reads
    // p->service when an event arrives, because the service does not exist yet while this lambda
    // is being made.
    services.captureReports = [folder, p](bool on) {
        std::string version = DeviceInfo::appInfo().value("version", "dev");
        if (on) {
            CrashCapture::install(folder, version);
            p->hangs = std::make_unique<HangWatch>(MainLoop::main(), version,
                                                   [p](json::Value event) { p->service->record(std::move(event)); });
        } else {
            CrashCapture::uninstall();
            p->hangs.reset();
        }
    };
    p->service = std::make_unique<Diagnostics>(std::move(services));
    Diagnostics* service = p->service.get();
    // The shared pointer does not own the service; the destructor sets it back to null.
    Diagnostics::setShared(service);

    SessionMeter::shared().setClient({
        .isOn = [service] { return service->isOn(); },
        .writeMarker =
            [service](const std::optional<SessionMeter::Context>& c) {
                if (c)
                    service->writeMarker(Diagnostics::SessionContext{c->kind, c->theme});
                else
                    service->writeMarker(std::nullopt);
            },
        .record = [service](json::Value event) { service->record(std::move(event)); },
        .now = [] { return ShaderRenderThread::now(); },
    });

    OverlayHooks& hooks = delegate.overlayHooks();
    hooks.meterBegin = [screens](const SessionMeterContext& context, OverlayWindow* window) {
        std::optional<SessionMeter::Link> link;
        // Without a window the session begins with no link, so the meter gets neither a refresh
        // rate nor frame ticks.
        if (window) {
            link = SessionMeter::Link{.hz = refreshRateOf(*screens, *window),
                                      .observe = [window](std::function<void(double)> tick) {
                                          return window->window().clock().addTickObserver(std::move(tick));
                                      }};
        }
        SessionMeter::shared().begin({context.kind, context.theme, context.displays}, std::move(link));
    };
    hooks.meterEnd = [] { SessionMeter::shared().end(); };
    hooks.meterNote = [](const std::string& kind) { SessionMeter::shared().note(kind); };

    MenuSlots& slots = MenuSlots::shared();
    slots.privacy = [service](const OverlayTheme& theme) { return DiagnosticsSection{theme, service}.body(); };
    slots.diagnosticsQuestion = [](const OverlayTheme& theme) { return DiagnosticsQuestion{theme, false, {}}.body(); };
    // Asks only while the run is eligible and no answer is stored; a yes and a no both end the
    // question.
    slots.asksDiagnostics = [service] { return service->eligible() && !service->consent().has_value(); };

    delegate.hooks.diagnosticsUnanswered = slots.asksDiagnostics;
    // Keeps a hook that was already set and calls it first, then tells the service.
    auto previous = delegate.hooks.willTerminate;
    delegate.hooks.willTerminate = [previous, service] {
        if (previous)
            previous();
        service->willTerminate();
    };
}

DiagnosticsWiring::~DiagnosticsWiring()
{
    MenuSlots& slots = MenuSlots::shared();
    slots.privacy = nullptr;
    slots.diagnosticsQuestion = nullptr;
    slots.asksDiagnostics = nullptr;
    OverlayHooks& hooks = parts_->delegate.overlayHooks();
    hooks.meterBegin = nullptr;
    hooks.meterEnd = nullptr;
    hooks.meterNote = nullptr;
    // The session is ended while the client is still set, so anything the meter records on ending
    // can reach the service.
    SessionMeter::shared().end();
    SessionMeter::shared().setClient({});
    parts_->delegate.hooks.diagnosticsUnanswered = nullptr;
    Diagnostics::setShared(nullptr);
    // Stopped here, while the service that its callback records to is still alive.
    parts_->hangs.reset();
    CrashCapture::uninstall();
}

void DiagnosticsWiring::start() { parts_->service->start(); }

} // namespace ovra
