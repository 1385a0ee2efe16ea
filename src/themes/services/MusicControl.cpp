/*
 * Pauses and starts music in the desktop's media players, converts Spotify links between URI and
 * web form, and tracks whether player calls are being refused. Pausing and playing copy the
 * current environment, get the players through `playersOf`, which also attaches the answer
 * observer, and do their work on the players' own queue. The answers drive the blocked state,
 * whose changes are posted to the main loop. Queued work holds the players by reference, so that
 * object must outlive it.
 */
#include "themes/services/MusicControl.h"

#include "platform/ChildProcess.h"
#include "platform/Log.h"
#include "platform/LoopQueues.h"
#include "platform/MainLoop.h"
#include "platform/MediaPlayers.h"
#include "platform/Workspace.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra::MusicControl {

namespace {

constexpr std::array<std::string_view, 6> types{"track", "album", "playlist", "artist", "episode", "show"};

bool isType(std::string_view s)
{
    for (auto t : types)
        if (t == s)
            return true;
    return false;
}

std::string_view trimmed(std::string_view s)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Empty parts are kept: "a::b" gives three parts, and an empty text gives one empty part. The
// callers depend on this when they count parts and test them for emptiness.
std::vector<std::string_view> split(std::string_view s, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

std::optional<std::string> spotifyURI(std::string_view raw)
{
    std::string_view s = trimmed(raw);
    if (s.substr(0, 8) == "spotify:") {
        // Exactly three non-empty parts are accepted, so "spotify:track:abc" passes while a URI
        // with further parts, or with an unlisted type, is refused.
        auto parts = split(s, ':');
        if (parts.size() == 3 && !parts[1].empty() && !parts[2].empty() && isType(parts[1]))
            return std::string(s);
        return std::nullopt;
    }
    std::size_t scheme = s.find("://");
    if (scheme == std::string_view::npos || scheme == 0)
        return std::nullopt;
    std::string_view rest = s.substr(scheme + 3);
    // The authority ends at the first slash, question mark or hash, so a web address with no path
    // still yields its host.
    std::size_t hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    std::string_view path = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
    // User details before the last "@" and a port after the colon are cut off, because the
    // comparison below needs the bare host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (auto colon = authority.find(':'); colon != std::string_view::npos)
        authority = authority.substr(0, colon);
    std::string host;
    for (char c : authority)
        host += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The host must be the domain itself or a subdomain of it. The character before the suffix has
    // to be a dot; otherwise a longer name that happens to end in the same letters would match.
    bool spotify = host == spotifyDomain
        || (host.size() > spotifyDomain.size() && host.compare(host.size() - spotifyDomain.size(), spotifyDomain.size(), spotifyDomain) == 0
            && host[host.size() - spotifyDomain.size() - 1] == '.');
    if (!spotify)
        return std::nullopt;
    // The query and fragment go first, then empty and "intl-" segments are skipped. A path of
    // "/intl-de/track/abc?si=1" therefore leaves "track" and "abc" and gives "spotify:track:abc".
    // Segments after the first two are ignored.
    path = path.substr(0, path.find_first_of("?#"));
    std::vector<std::string_view> components;
    for (auto part : split(path, '/'))
        if (!part.empty() && part.substr(0, 5) != "intl-")
            components.push_back(part);
    if (components.size() < 2 || !isType(components[0]) || components[1].empty())
        return std::nullopt;
    return "spotify:" + std::string(components[0]) + ":" + std::string(components[1]);
}

// Turns the URI form that spotifyURI produces back into a web address; anything but three parts
// with a listed type gives nothing.
std::optional<std::string> webLink(std::string_view uri)
{
    auto parts = split(uri, ':');
    if (parts.size() != 3 || parts[0] != "spotify" || !isType(parts[1]) || parts[2].empty())
        return std::nullopt;
    return "https://open." + std::string(spotifyDomain) + "/" + std::string(parts[1]) + "/" + std::string(parts[2]);
}

namespace {

Log log("music");

std::mutex environmentLock;

Environment& environment()
{
    static Environment e;
    return e;
}

// Returns a copy, so callers work on a steady set of values without holding the lock, even if
// setEnvironment runs meanwhile.
Environment currentEnvironment()
{
    std::lock_guard<std::mutex> hold(environmentLock);
    return environment();
}

// The desktop entry of Spotify in the XDG data folders (the user's first), or nothing.
std::optional<std::string> spotifyEntry()
{
    // An empty variable counts as unset, and the usual default folders then take its place. The
    // first match wins, so a user's own entry comes before a system-wide one.
    std::vector<std::string> folders;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
        folders.push_back(home);
    else if (const char* h = std::getenv("HOME"); h && *h)
        folders.push_back(std::string(h) + "/.local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    for (auto part : split(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ':'))
        if (!part.empty())
            folders.emplace_back(part);
    for (const auto& folder : folders)
        for (const char* name : {"spotify.desktop", "com.spotify.Client.desktop"}) {
            // With an error code, a folder that can't be read counts as having no entry instead of
            // throwing.
            std::error_code ec;
            std::string path = folder + "/applications/" + name;
            if (std::filesystem::is_regular_file(path, ec))
                return path;
        }
    return std::nullopt;
}

void launchInBackground(const std::string& entry)
{
    // The entry's own launcher, with its output to the null device; nothing waits for it.
    try {
        ChildProcess::Options o;
        o.executable = "/usr/bin/gio";
        o.arguments = {"launch", entry};
        o.pipeOutput = true;
        o.errorToOutput = true;
        o.timeLimit = std::chrono::seconds(30);
        SerialQueue& launches = loopQueue(MainLoop::main(), "launches");
        // The queued closure shares ownership, which keeps the child object alive after this
        // function returns. The output is read to its end before the wait, because a child stuck
        // on a full pipe would never exit.
        auto child = std::make_shared<ChildProcess>(o);
        launches.async([child] {
            child->readAllOutput();
            child->wait();
        });
    } catch (const std::exception& e) {
        log.warning("couldn't start Spotify: {}", e.what());
    }
}

// Pauses the player when it plays (a toggle on a paused player would start it).
void pauseIfPlaying(MediaPlayers& players, const std::string& name)
{
    auto reading = players.read(name);
    if (reading && reading->status == MediaPlayers::Status::Playing)
        players.playPause(name);
}

std::atomic<bool> blockedNow{false};

Signal<bool>& blockedChanges()
{
    // Allocated once and never destroyed, so a late answer during program exit still finds a valid
    // signal.
    static Signal<bool>* changes = new Signal<bool>();
    return *changes;
}

void setBlocked(bool blocked)
{
    // `exchange` returns the former value, so observers hear of changes only, even when several
    // threads report the same answer at once. Without a main loop the state still changes, but no
    // signal is sent.
    if (blockedNow.exchange(blocked) == blocked)
        return;
    if (MainLoop::hasMain())
        MainLoop::main().post([blocked] { blockedChanges().send(blocked); });
}

std::mutex watchLock;
MediaPlayers* watchedPlayers = nullptr;  // under watchLock

// Every player call answered through `players` sets or clears the blocked state.
MediaPlayers& watched(MediaPlayers& players)
{
    std::lock_guard<std::mutex> hold(watchLock);
    MediaPlayers*& current = watchedPlayers;
    // The observer moves only when a different players object comes in. It is taken off the former
    // one first, so that a single object drives the blocked state. Any answer other than Refused
    // clears that state.
    if (current != &players) {
        if (current)
            current->setAnswerObserver(nullptr);
        players.setAnswerObserver([](MediaPlayers::Answer a) { setBlocked(a == MediaPlayers::Answer::Refused); });
        current = &players;
    }
    return players;
}

MediaPlayers& playersOf(const Environment& env) { return watched(env.players ? *env.players : MediaPlayers::shared()); }

} // namespace

// The two locks are taken one after the other, never nested. The next call to `playersOf` attaches
// the observer to the new players.
void setEnvironment(Environment replacement)
{
    {
        // The replaced players may go away after this.
        std::lock_guard<std::mutex> hold(watchLock);
        if (watchedPlayers)
            watchedPlayers->setAnswerObserver(nullptr);
        watchedPlayers = nullptr;
    }
    std::lock_guard<std::mutex> hold(environmentLock);
    environment() = std::move(replacement);
}

bool spotifyInstalled() { return spotifyEntry().has_value(); }

bool blocked() { return blockedNow; }

Subscription observeBlocked(std::function<void(bool)> observer) { return blockedChanges().connect(std::move(observer)); }

void openAutomationSettings()
{
    log.info("the desktop has no settings that allow or refuse music control; a session bus policy decides");
}

void pauseSpotify()
{
    Environment env = currentEnvironment();
    MediaPlayers& players = playersOf(env);
    players.queue().async([&players, spotify = env.spotifyBus] {
        if (players.running(spotify))
            pauseIfPlaying(players, spotify);
    });
}

void pauseAll(bool skipSpotify)
{
    Environment env = currentEnvironment();
    MediaPlayers& players = playersOf(env);
    players.queue().async([&players, skipSpotify, spotify = env.spotifyBus] {
        if (!skipSpotify && players.running(spotify))
            pauseIfPlaying(players, spotify);
        // Spotify's bus name, and names that extend it after a dot, are left out: Spotify was
        // either handled just above or is to be skipped.
        for (const std::string& name : players.names())
            if (name != spotify && !name.starts_with(spotify + "."))
                pauseIfPlaying(players, name);
    });
}

// Without an installed Spotify this opens the web page instead, provided the cleaned text is a
// valid URI, and returns without calling `then`. Otherwise the work is queued and the caller
// doesn't wait for it.
void playSpotify(const std::string& uri, std::function<void()> then)
{
    // Only letters, digits and ":" go on, and only as a call's argument.
    std::string cleaned;
    for (char c : uri)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':')
            cleaned += c;
    auto entry = spotifyEntry();
    if (!entry) {
        if (auto link = webLink(cleaned))
            Workspace::standard().open(*link);
        return;
    }
    Environment env = currentEnvironment();
    MediaPlayers& players = playersOf(env);
    // The sleeps below block the players' queue, not the caller, so the environment and the
    // callback are carried along in the closure.
    players.queue().async([&players, env, cleaned, entry = *entry, then = std::move(then)] {
        // Taken before the launch, so the time spent starting Spotify counts towards answerLimit.
        auto began = std::chrono::steady_clock::now();
        if (!players.running(env.spotifyBus)) {
            if (env.launch)
                env.launch(entry);
            else
                launchInBackground(entry);
        }
        // Waits for a first reading, checking at every `poll` interval. When the limit runs out
        // the calls below are made anyway.
        while (!players.read(env.spotifyBus) && std::chrono::steady_clock::now() - began < env.answerLimit)
            std::this_thread::sleep_for(env.poll);
        // Opening a URI leaves some players paused, so play follows.
        players.openUri(env.spotifyBus, cleaned);
        players.play(env.spotifyBus);
        // After a pause to settle, the state is read again. A player that is paused, stopped or
        // silent gets the open and play calls once more; there is no third attempt.
        std::this_thread::sleep_for(env.settle);
        auto reading = players.read(env.spotifyBus);
        if (!reading || reading->status != MediaPlayers::Status::Playing) {
            players.openUri(env.spotifyBus, cleaned);
            players.play(env.spotifyBus);
        }
        // This runs on the main loop once the attempts are over, whether or not music is playing.
        if (then)
            MainLoop::main().post(then);
    });
}

} // namespace ovra::MusicControl
