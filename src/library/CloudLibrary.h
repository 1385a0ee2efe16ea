#pragma once

#include "library/CloudBase.h"
#include "library/LibraryChecks.h"
#include "platform/AssetStore.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "platform/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra {

class BoardStore;
class DistributedNotifications;
class Settings;
class SystemSignal;
struct OverlayTheme;
class WakeablePauses;

// The client of the online library kept by Ovra's web service: while this computer holds a library
// token it keeps the custom themes, the active theme, the rules, previews, assets and the board in
// step with the library's document, in rounds (at launch, every 120 s, 3 s after a local edit, at once
// when the long poll sees another computer's change). One instance, on the main thread; the
// application makes it and `shared()` finds it.
class CloudLibrary {
public:
    // What a theme's preview sends: the still and the strip as JPEG bytes, the audit's two texts.
    struct Preview {
        std::string jpeg;
        std::string cost;
        std::string design;
        std::optional<std::string> swipe;
    };

    // The services a round runs on; the application gives the real ones, tests fakes.
    struct Services {
        Settings* settings = nullptr;  // none: Settings::standard()
        HttpClient* http = nullptr;    // must be given
        BoardStore* board = nullptr;   // none: no board sync
        DistributedNotifications* distributed = nullptr;  // none: nobody is told of taken themes
        SystemSignal* wake = nullptr;  // none: pauses end by the loop's timers alone
        // Seconds on a clock that counts while the computer sleeps; none: CLOCK_BOOTTIME.
        std::function<double()> bootClock;
    };

    // What other subsystems do for the library; the application's wiring fills them.
    struct Hooks {
        // Whether a full-screen overlay (meeting, menu, welcome card, setup) is on screen.
        std::function<bool()> overlayUp;
        // The preview of a theme for the library; none: no previews are sent.
        std::function<std::optional<Preview>(const OverlayTheme&)> preview;
        // The product account's e-mail and name are gone (the service forgot the library).
        std::function<void()> accountGone;
        // Custom-effect and scene-script checks of themes that came with the library.
        LibraryChecks checks;
        // Adds an asset (off the main thread); none: AssetStore::add.
        std::function<AssetStore::Check(const std::string& id, const std::string& name,
                                        const std::optional<std::string>& svg,
                                        const std::optional<std::string>& data,
                                        const std::optional<std::string>& mime)>
            addAsset;

        // What runs the assistant's requests from the web app; without `call` they stay with the
        // service.
        struct Relay {
            // One connector tool call to its tool result; main thread.
            std::function<json::Value(const std::string& tool, const json::Value& arguments)> call;
            // Gives the theme's custom effect a check verdict when it has none; `done` runs on the
            // main loop once it has one (at once when there is nothing to check). None: no check.
            std::function<void(const std::string& themeID, std::function<void()> done)> ensureChecked;
            // The live measurement's text; blocks, so it runs on a worker. None: not measured.
            std::function<std::optional<std::string>(const std::string& themeID)> liveMeasure;
        } relay;
    };

    // The round timer, the debounces and the waiter's pauses.
    static constexpr double roundSeconds = 120;
    static constexpr double localChangeSeconds = 3;
    static constexpr double reportSoonSeconds = 0.2;
    static constexpr double idlePauseSeconds = 30;
    static constexpr double noActivePauseSeconds = 600;
    static constexpr double stillBehindPauseSeconds = 1;
    static constexpr double waitTimeoutSeconds = 50;
    static constexpr double requestTimeoutSeconds = 60;
    // Reply caps: the document, a wait, an asset, the board.
    static constexpr size_t documentBytes = size_t(16) << 20;
    static constexpr size_t waitBytes = size_t(64) << 10;
    static constexpr size_t assetBytes = size_t(4) << 20;
    static constexpr size_t boardBytes = size_t(64) << 20;
    // Assets looked at per round; previews made per round.
    static constexpr size_t assetsPerRound = 40;
    static constexpr size_t previewsPerRound = 3;
    // The assistant's requests run per round, and the quality their pictures are sent at.
    static constexpr size_t requestsPerRound = 4;
    static constexpr int relayJpegQuality = 78;
    static constexpr const char* relayedTools[] = {"preview_theme", "preview_scene", "measure_theme", "check_design",
                                                   "preview_swipe"};

    // What names a pending pairing request: the id a pairing link carries, or the code the user typed
    // (sent as typed).
    struct PairKey {
        enum class Kind { Id, Code };
        Kind kind = Kind::Code;
        std::string value;
    };
    // A pending pairing request as the service describes it, made safe to show.
    struct PairRequest {
        std::string client = "An app";
        std::string host;
        std::string code;
    };
    // A failure of pairing, worded for the user.
    struct PairingError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // Whether a library made for a pairing is kept at once, or only in memory until the pairing is
    // allowed (a link any page may open mustn't make one that uploads before the user agreed).
    enum class Keeping { AtOnce, UntilAllowed };
    // The longest pairing id a link may carry, and the most characters of a request's texts shown.
    static constexpr size_t pairingIDBytes = 512;
    static constexpr size_t pairClientCharacters = 80;
    static constexpr size_t pairHostCharacters = 253;
    static constexpr size_t pairCodeCharacters = 32;

    static constexpr const char* noBaseMessage = "This build has no address for Ovra's web service.";

    CloudLibrary(Services services, Hooks hooks);
    ~CloudLibrary();
    CloudLibrary(const CloudLibrary&) = delete;
    CloudLibrary& operator=(const CloudLibrary&) = delete;

    // The instance the application made; none before or after it.
    static CloudLibrary* shared();

    // The web service's base address: `cloudBase` when it is https, or http on a loopback host; else
    // the build's address; none when neither gives one (then nothing is sent).
    static std::optional<std::string> baseURL();
    std::optional<std::string> base() const { return baseURL(); }
    // The remote connector's address for the assistant's web app; none without a base.
    std::optional<std::string> connectorURL() const;
    // Whether a full-screen overlay shows, as the shared instance's hook says; false without one.
    static bool overlayUp();
    static std::string appVersion();

    // Published state.
    const std::optional<std::string>& token() const { return token_; }
    const std::optional<SystemTime>& lastSync() const { return lastSync_; }
    const std::optional<std::string>& error() const { return error_; }
    bool busy() const { return busy_; }
    bool syncing() const { return busySyncing_; }
    int rev() const { return rev_; }
    bool deferredRequests() const { return deferredRequests_; }
    void setDeferredRequests(bool deferred) { deferredRequests_ = deferred; }
    const std::map<std::string, double>& previewsSending() const { return previewsSending_; }
    // Told after any published value changed.
    Subscription observe(std::function<void()> observer);

    // The timers, the board hooks and the long poll; once, at launch.
    void start();
    bool started() const { return enabled_; }
    // One round; failures show in `error`.
    Task<void> sync();
    // Takes a library token handed over by the product account.
    Task<void> adopt(std::string token);
    // Asks the service to delete the library; forgets it here once the service did.
    Task<void> disconnect();
    // Forgets the library here, without a request.
    void forget();

    // Makes an online library for this computer; failures show in `error`.
    Task<void> connect(Keeping keeping = Keeping::AtOnce);
    // Makes sure a library exists, then asks the service about the pending request. Throws with the
    // sentence to show.
    Task<PairRequest> lookupPairing(PairKey key, Keeping keeping = Keeping::AtOnce);
    // Sends the decision; an approval keeps a library held until allowed and runs one round. Throws
    // with the sentence to show.
    Task<void> decidePairing(PairKey key, bool approve);
    // Handles a pairing link from start to end with alerts; returns at once.
    void approveFromLink(const std::string& url);
    // The id of a pairing link (`ovra://pair?id=`, the first `id` item); none when it is no such
    // link, the id is empty or longer than `pairingIDBytes`.
    static std::optional<std::string> pairingID(const std::string& url);
    // Whether the library is held only until a pairing is allowed.
    bool heldUntilAllowed() const { return heldUntilAllowed_; }

    // A local change: a round follows 3 s after the last report. Reports before `start()` do nothing.
    static void localChanged();
    // More work waits: a round follows 0.2 s from now.
    static void reportSoon();

    // Applies the fetched document to the local themes, rules and choices; returns the outgoing one.
    json::Value merge(const json::Value& fetched);
    // Downloads the listed assets this computer lacks; the checks to report, none for an empty list.
    Task<std::optional<json::Value>> fetchAssets(json::Value listing, std::string token);
    // Brings the board in step with the service's; throws with the sentence to show.
    Task<void> syncBoard(std::string token);

    // The signed request of an operation under the base: path appended, query added, the headers.
    HttpRequest signedRequest(const std::string& base, const std::string& path, const std::string& token,
                              const std::string& query = {}) const;
    // The sentence of a failed reply: its JSON `error` text, else the fallback; made safe to show.
    static std::string message(const std::string& body, const std::string& fallback);

private:
    Task<void> round(std::string token);
    Task<void> waitLoop();
    Task<void> debounced(double seconds);
    // Runs the round timer and the long poll while there is a usable token, and stops them without.
    void followToken();
    void schedule(double seconds);
    // A pause of the waiter that ends early when a wake-up finds its deadline passed.
    Task<void> pause(double seconds);
    void setError(std::optional<std::string> error);
    void changed();
    void dropToken();
    void forgetLocally();
    void post(const std::string& name, std::optional<std::string> object = std::nullopt) const;
    Settings& settings() const;

    // Runs the assistant's requests of the fetched document into the outgoing one.
    Task<void> answer(json::Value requests, json::Value& outgoing);
    Task<json::Value> pairCall(const PairKey& key, const std::string& action);
    Task<void> pairFromLink(std::string id);
    // Deletes a library held until allowed at the service, then forgets it here, whatever came back.
    Task<void> discardHeldLibrary();

    struct MergeState;
    void mergeThemes(MergeState& state, json::Value& out);
    void mergeChecks(MergeState& state, json::Value& out);
    void mergePreviews(MergeState& state, json::Value& out);
    void mergeChoices(const json::Value& fetched, json::Value& out);

    Services services_;
    Hooks hooks_;
    std::optional<std::string> token_;
    std::optional<SystemTime> lastSync_;
    std::optional<std::string> error_;
    // Said again after every complete round while the keyring can't keep the token.
    std::optional<std::string> keyringNote_;
    bool busy_ = false;
    bool enabled_ = false;
    bool busySyncing_ = false;
    bool deferredRequests_ = false;
    bool heldUntilAllowed_ = false;
    int rev_ = 0;
    std::map<std::string, double> previewsSending_;
    // The calendars of the last write that went through, so an unchanged list isn't sent again.
    std::optional<std::string> lastCalendars_;
    // Sources whose check this process started, so a check that can't run here isn't started again
    // every round.
    std::set<std::string> checksStarted_;
    Timer timer_;
    Task<void> pending_;
    Task<void> waiter_;
    std::unique_ptr<WakeablePauses> pauses_;
    Subscription wakeWatch_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
