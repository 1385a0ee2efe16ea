// One round of the online library on the virtual loop against an in-process service: 40 custom
// themes with scenes, a board of 300 notes and 200 tasks, every preview already sent, and one change
// per round (a note edited here, or a theme edited elsewhere). Counted in instructions by
// bench/instructions (all threads); the counters give the round's requests and bytes, and the first
// full round (everything goes up) is its own benchmark.
#include "board/BoardJson.h"
#include "board/BoardStore.h"
#include "library/CloudLibrary.h"
#include "library/Keychain.h"
#include "platform/FakeHttpClient.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "themes/ThemeLibrary.h"

#include "Instructions.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

// The count is also the modulus in changeOne, so the ids edited there, my-theme0 to my-theme39,
// are ones the rig has made.
constexpr int themeCount = 40;
constexpr int noteCount = 300;
constexpr int taskCount = 200;

// Starts from the encoding of a default ThemeStyle and adds only the scene, so every other key
// keeps its default. The ten props differ in id and x (0 to 0.9), and n goes into their size:
// theme 0 draws at 20, theme 39 at 59, so no two themes have the same scene.
json::Value sceneStyle(int n)
{
    json::Value style = json::Value::parse(ThemeStyle{}.encoded());
    json::Value props = json::Value::array();
    for (int i = 0; i < 10; ++i)
        props.push_back({{"id", "p" + std::to_string(i)},
                         {"kind", "circle"},
                         {"look", {{"color", "#FFD08A"}, {"size", 20 + n}, {"opacity", 0.5}}},
                         {"at", {{"x", 0.1 * i}, {"y", 0.5}}},
                         {"behaviours", {{{"type", "blink"}, {"amount", 0.6}, {"speed", 0.3}}}}});
    style["scene"] = {{"props", props}};
    return style;
}

// The service: the library document and the board, merged as a service would.
struct Service {
    json::Value document;
    BoardRecords::Stored board;
    size_t requests = 0;
    size_t bytesIn = 0;
    size_t bytesOut = 0;

    // The service's own work isn't the client's: it is left out of the count.
    HttpResponse answer(const HttpRequest& request)
    {
        bench::Uncounted service;
        ++requests;
        // In and out are seen from the client: its request bodies count as out, the reply bodies
        // as in. URLs and headers are not counted.
        bytesOut += request.body.size();
        HttpResponse reply = answerOf(request);
        bytesIn += reply.body.size();
        return reply;
    }
    // The URL only separates the board from everything else: a request without /api/board in it is
    // taken as one for the library document. Each branch replies with status 200, so a round never
    // meets a refusal here.
    HttpResponse answerOf(const HttpRequest& request)
    {
        bool isBoard = request.url.find("/api/board") != std::string::npos;
        if (isBoard && request.method == "GET")
            return {200, {}, BoardJson::encode(board).value()};
        // Whatever the method, a board request other than GET is a write. It is merged into the
        // stored board, not put in its place, so records missing from the request aren't dropped
        // by assignment.
        if (isBoard) {
            auto up = BoardJson::decode(request.body).value();
            board = board.merged(up).all;
            return {200, {}, "{}"};
        }
        if (request.method == "GET")
            return {200, {}, json::write(document)};
        json::Value sent = json::Value::parse(request.body);
        // An entry replaces the stored one whole, with no comparison of updatedAt. If the request
        // has no themes, the lookup gives null, which has no items, and the stored themes stay as
        // they are. The document's rev isn't touched by a write; changeOne raises it.
        for (auto& [id, entry] : sent["themes"].items())
            document["themes"][id] = entry;
        for (auto& [id, preview] : sent.value("previews", json::Value::object()).items())
            document["previewAt"][id] = preview["updatedAt"];
        // The value and its time are taken together under one condition, so activeAt always
        // belongs to the active beside it. The rules below work the same way.
        if (sent.contains("active"))
            document["active"] = sent["active"], document["activeAt"] = sent["activeAt"];
        if (sent.contains("rules"))
            document["rules"] = sent["rules"], document["rulesAt"] = sent["rulesAt"];
        return {200, {}, "{}"};
    }
};

class Rig {
public:
    // The main loop, the environment and the standard settings and secrets are process-wide, so
    // only one rig may live at a time. They are redirected before the stores, the themes and the
    // client are made, so that these work in the temporary folder and not in the user's own.
    Rig() : folder_("library")
    {
        MainLoop::setMain(&loop);
        setenv("XDG_CONFIG_HOME", (folder_.path() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder_.path() + "/data").c_str(), 1);
        std::filesystem::create_directories(folder_.path() + "/config/ovra");
        std::filesystem::create_directories(folder_.path() + "/data/ovra");
        settings = std::make_shared<Settings>("library-bench");
        Settings::redirectStandard(settings);
        settings->removePersistentDomain();
        // No request reaches this address, because the fake client hands each one to
        // service.answer.
        settings->set("cloudBase", "http://127.0.0.1:9");
        SecretStore::setStandard(secrets);
        secrets->write(Keychain::service, Keychain::account, "library", "token");
        ThemeLibrary::resetSync();
        board = std::make_unique<BoardStore>(folder_.path() + "/board.json");
        for (int i = 0; i < taskCount; ++i)
            board->addTodo("Task " + std::to_string(i));
        for (int i = 0; i < noteCount; ++i)
            board->addNote("Note " + std::to_string(i), "Some words of note " + std::to_string(i));
        std::vector<CustomTheme> themes;
        for (int i = 0; i < themeCount; ++i) {
            auto style = ThemeStyle::lenient(sceneStyle(i));
            themes.push_back({"my-theme" + std::to_string(i), "Theme " + std::to_string(i), *style, 1000.0 + i});
        }
        ThemeLibrary::save(themes, false);
        // The themes start empty while previewAt already holds each theme's own updatedAt. The
        // first round therefore has all 40 themes to send, but their pictures count as already
        // sent.
        service.document = {{"rev", 1}, {"themes", json::Value::object()}, {"previewAt", json::Value::object()}};
        for (const CustomTheme& theme : themes)
            service.document["previewAt"][theme.id] = *theme.updatedAt;
        CloudLibrary::Services services;
        services.http = &http;
        services.board = board.get();
        CloudLibrary::Hooks hooks;
        // A stand-in picture: the renderer is measured by the theme audit's benchmarks.
        hooks.preview = [](const OverlayTheme&) {
            return std::optional<CloudLibrary::Preview>(CloudLibrary::Preview{.jpeg = std::string(30000, 'j'), .cost = "cost", .design = "design", .swipe = {}});
        };
        library = std::make_unique<CloudLibrary>(std::move(services), hooks);
    }
    // The library goes first because it holds plain pointers to the board and to http. The loop
    // then runs what is left while the settings and secrets are still redirected, and the main
    // loop is cleared before the member it points to is destroyed.
    ~Rig()
    {
        library.reset();
        board.reset();
        loop.runUntilSettled();
        Settings::redirectStandard(nullptr);
        SecretStore::setStandard(nullptr);
        MainLoop::setMain(nullptr);
    }
    // Returns only when the virtual loop has settled, so the service's totals read afterwards
    // include the whole round.
    void round()
    {
        spawn(library->sync());
        loop.runUntilSettled();
    }
    // One change: a note edited here, or a theme edited elsewhere.
    void changeOne(int n)
    {
        // The edit is stamped one second ahead and the loop advances by the same second at the
        // end: at 5000 ms the stamp is 6000, and the round then starts at 6000. The stamp is thus
        // newer than earlier ones but not in the future when the client sees it.
        double later = std::chrono::duration<double, std::milli>(loop.now().time_since_epoch()).count() + 1000;
        if (n % 2 == 0) {
            std::string id = board->stored().notes[size_t(n) % board->stored().notes.size()].id;
            board->updateNote(id, [n](BoardRecords::Note& note) { note.body = "Edited here " + std::to_string(n); });
        } else {
            // Only odd n get here, so n = 3 edits my-theme3 and n = 41 would edit my-theme1.
            std::string id = "my-theme" + std::to_string(n % themeCount);
            // The entry must already have gone up in an earlier round. Otherwise the lookup would
            // create one holding just a name and a time, without a style.
            service.document["themes"][id]["name"] = "Edited " + std::to_string(n);
            service.document["themes"][id]["updatedAt"] = later;
            // The computer that made the edit sent its preview.
            service.document["previewAt"][id] = later;
        }
        service.document["rev"] = service.document["rev"].get<int>() + 1;
        loop.advance(std::chrono::seconds(1));
    }

    // Members are destroyed in reverse order, so the loop outlives everything declared below it,
    // and the service outlives the client whose handler uses it. That handler captures this, so a
    // rig must stay where it was built.
    VirtualLoop loop;
    bench::TemporaryFolder folder_;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    Service service;
    FakeHttpClient http{[this](const HttpRequest& request) { return service.answer(request); }};
    std::unique_ptr<BoardStore> board;
    std::unique_ptr<CloudLibrary> library;
};

// The first round of a computer: every theme and the whole board go up.
void FirstRound(benchmark::State& state)
{
    for (auto _ : bench::counted(state)) {
        state.PauseTiming();
        // A new rig for each iteration, since a library is only once without any of the themes.
        // Building it and taking it down stay outside the timing and the operation, and the
        // service's totals are those of this one round.
        auto rig = std::make_unique<Rig>();
        state.ResumeTiming();
        bench::Operation op(state);
        rig->round();
        double ms = op.stop();
        state.counters["requests"] = double(rig->service.requests);
        state.counters["bytes_up"] = double(rig->service.bytesOut);
        state.counters["bytes_down"] = double(rig->service.bytesIn);
        state.counters["ms"] = ms;
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
}

// A round that carries one change.
void RoundWithOneChange(benchmark::State& state)
{
    Rig rig;
    // The first round sends everything up and gives the service the theme entries changeOne edits.
    // The second runs with nothing changed, so the measured rounds start from a library already in
    // step.
    rig.round();
    rig.round();
    int n = 0;
    for (auto _ : bench::counted(state)) {
        {
            bench::Uncounted outside;
            rig.changeOne(n++);
        }
        // The service's totals grow over the rig's whole life, so the round's share is the
        // difference. The counters are assigned, not summed: after 20 iterations they show the
        // round of n = 19, a theme edited elsewhere.
        size_t requests = rig.service.requests, up = rig.service.bytesOut, down = rig.service.bytesIn;
        bench::Operation op(state);
        rig.round();
        state.counters["ms"] = op.stop();
        state.counters["requests"] = double(rig.service.requests - requests);
        state.counters["bytes_up"] = double(rig.service.bytesOut - up);
        state.counters["bytes_down"] = double(rig.service.bytesIn - down);
    }
    if (rig.library->error())
        state.SkipWithError(rig.library->error()->c_str());
}

BENCHMARK(FirstRound)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RoundWithOneChange)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace ovra
