// The connector settings section on a 1920 × 1080 page, off screen in software: a key typed into its
// code field to the composited frame, with the nodes built and the pixels redrawn per key.
#include "connector/ConnectorSection.h"
#include "library/CloudLibrary.h"
#include "library/Keychain.h"
#include "platform/FakeHttpClient.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "ui/FrameClock.h"
#include "support/PresetThemes.h"
#include "ui/Compositor.h"
#include "ui/QtBridge.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "BlitReference.h"
#include "Instructions.h"
#include "ViewDriving.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

using namespace ovra;

namespace {

constexpr Size screen{1920, 1080};
// Where the settings page's column puts its sections.
constexpr double columnX = 660, columnY = 120, columnWidth = 600;
constexpr int backspace = 0x01000003;

// Numbers the rigs of this process. The library may call a benchmark function several times to
// settle its iteration count, and with the process id the number gives each rig a settings domain
// of its own.
int made = 0;

struct Rig {
    VirtualLoop loop;
    // A member only for its side effect: members are initialised in the order they are declared,
    // so the loop is made the main one after its construction and before the settings, the library
    // and the host are built.
    bool loopIsMain = (MainLoop::setMain(&loop), true);
    std::shared_ptr<Settings> settings = std::make_shared<Settings>("com.quillmore.ovra.bench-sections-" +
                                                                    std::to_string(::getpid()) + "-" + std::to_string(made++));
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    // Answers each request with status 200 and an empty JSON object, so no network time gets into
    // the frames. The library keeps a plain pointer to it, so it has to outlive the library.
    FakeHttpClient http{[](const HttpRequest&) { return HttpResponse{200, {}, "{}"}; }};
    std::unique_ptr<CloudLibrary> library;
    std::unique_ptr<ViewHost> host;
    Compositor compositor;
    QImage target = makeSurface(int(screen.width), int(screen.height));

    Rig()
    {
        bench::app();
        // The standard settings and secrets are replaced before the library and the views are
        // built, so what these look up there is the rig's own.
        Settings::redirectStandard(settings);
        SecretStore::setStandard(secrets);
        settings->set("cloudBase", std::string("http://127.0.0.1:9"));
        secrets->write(Keychain::service, Keychain::account, "library", "t0k");
        CloudLibrary::Services services;
        services.http = &http;
        library = std::make_unique<CloudLibrary>(std::move(services), CloudLibrary::Hooks{});
        OverlayTheme theme = ovra::testing::preset("midnight");
        // The builder captures a plain pointer, and the host may call it again on a later update;
        // the library must therefore live until the host is gone.
        CloudLibrary* client = library.get();
        host = std::make_unique<ViewHost>(
            [theme, client] {
                return ZStack({ColorView(Paint(Color::rgb(0.08, 0.09, 0.14))),
                               ConnectorSection{theme, client}.body().frame(columnWidth, std::nullopt).padding(
                                   EdgeInsets{.top = columnY, .leading = columnX})},
                              Alignment::topLeading());
            },
            screen);
        bench::settle(*host, loop);
        compositor.setRoot(host->layer());
        // The first frame is drawn here, so that later ones are left with the damage of their own
        // change.
        frame();
    }
    // The host goes before the library its views point to. The loop is drained while the settings
    // and secrets are still in place, and only then are the standard ones restored and the main
    // loop cleared.
    ~Rig()
    {
        host.reset();
        library.reset();
        bench::drain(loop);
        settings->removePersistentDomain();
        Settings::redirectStandard(nullptr);
        SecretStore::setStandard(nullptr);
        MainLoop::setMain(nullptr);
    }
    void frame()
    {
        host->update();
        compositor.renderDamaged(target, 1, mediaTime());
    }
    // A label that isn't found sends the click to the origin without an error, so the caller has
    // to check that the expected change appeared.
    void click(const std::string& label)
    {
        auto at = bench::centreOf(host->accessibilityTree(), label);
        host->handle(bench::pointer(WindowEvent::Type::PointerDown, at.value_or(Point{})));
        host->handle(bench::pointer(WindowEvent::Type::PointerUp, at.value_or(Point{})));
        loop.advance(std::chrono::milliseconds(600));
        bench::settle(*host, loop);
        frame();
    }
    void key(const std::string& text, int code = 0) { host->handle(bench::keyDown(text, code)); }
};

// Depth first, so the first text field in tree order wins. The result points into `tree`, which
// must stay alive and unchanged while it is used.
const AccessibilityElement* field(const std::vector<AccessibilityElement>& tree)
{
    for (const auto& e : tree) {
        if (e.role == AccessibilityRole::TextField)
            return &e;
        if (auto* inner = field(e.children))
            return inner;
    }
    return nullptr;
}

// A key in the code field to its frame: a letter, then (the next pass) its removal.
void ConnectorCodeKeystrokeFrame(benchmark::State& state)
{
    Rig rig;
    rig.click("Enter code");
    // Kept in a variable because codeField points into it and is read again after the loop.
    auto tree = rig.host->accessibilityTree();
    const AccessibilityElement* codeField = field(tree);
    if (!codeField) {
        state.SkipWithError("the code field didn't show");
        return;
    }
    Point at{codeField->frame.x + 20, codeField->frame.y + codeField->frame.height / 2};
    rig.host->handle(bench::pointer(WindowEvent::Type::PointerDown, at));
    rig.host->handle(bench::pointer(WindowEvent::Type::PointerUp, at));
    bench::settle(*rig.host, rig.loop);
    rig.frame();
    // Text to start from: the passes then alternate between four and five characters, so the field
    // neither grows with the iteration count nor becomes empty.
    rig.key("ABCD");
    bench::settle(*rig.host, rig.loop);
    rig.frame();
    // The counters run on from the rig's set-up, so their values here are subtracted below to
    // leave the measured keys alone.
    std::uint64_t built = rig.host->counters().nodesBuilt;
    std::uint64_t damaged = rig.compositor.counters().damagedPixels;
    bool add = true;
    std::vector<double> times;
    for (auto _ : bench::counted(state)) {
        bench::Operation op(state);
        if (add)
            rig.key("2");
        else
            rig.key("", backspace);
        add = !add;
        rig.frame();
        times.push_back(op.stop());
    }
    bench::report(state, times);
    double keys = double(times.size());
    state.counters["nodes_built_per_key"] = double(rig.host->counters().nodesBuilt - built) / keys;
    state.counters["damaged_pixels_per_key"] = double(rig.compositor.counters().damagedPixels - damaged) / keys;
    // A yardstick for the redrawn pixels: the width comes to 536, so a field 28 high would give
    // 536 × 40 = 21440. The height is the one read before any typing.
    state.counters["field_row_pixels"] = (columnWidth - 52 - 12) * (codeField->frame.height + 12);
}
BENCHMARK(ConnectorCodeKeystrokeFrame)->Unit(benchmark::kMicrosecond);

} // namespace
