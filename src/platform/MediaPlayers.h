#pragma once

#include "platform/Signal.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class SerialQueue;

// The session's media players over MPRIS (org.mpris.MediaPlayer2.* on the session bus). Reading and
// commands block the calling thread for at most `timeout` each and are meant for `queue()`, the one
// serial queue that player work runs on; they never start a player (a name is running when it has
// an owner, and nothing is ever activated). Changes (properties, players coming and going) are
// reported on the main loop. Without a session bus every call reports nothing.
class MediaPlayers {
public:
    static constexpr const char* prefix = "org.mpris.MediaPlayer2.";
    static constexpr const char* spotifyName = "org.mpris.MediaPlayer2.spotify";
    static constexpr const char* queueName = "ovra.music";

    enum class Status { Stopped, Paused, Playing };

    // One GetAll of a player's properties, in the units the bus gives turned into seconds and 0…1.
    struct Reading {
        std::string busName;
        std::string identity;  // the player's own name ("mpv", "Spotify")
        Status status = Status::Stopped;
        std::string title;
        std::string artist;  // the artists joined by ", "
        std::string album;
        std::optional<std::string> artUrl;
        std::optional<std::string> url;
        std::optional<std::string> trackId;  // an object path, needed by SetPosition
        double position = 0;  // seconds
        double duration = 0;  // seconds; 0 when the player gives none
        bool shuffle = false;
        std::string loopStatus = "None";  // "None", "Track" or "Playlist"
        double volume = 0;  // 0…1
        bool canControl = false;
        bool canPlay = false;
        bool canPause = false;
        bool canGoNext = false;
        bool canGoPrevious = false;
        bool canSeek = false;
    };

    struct Options {
        // A bus address; the session bus when empty.
        std::optional<std::string> busAddress;
        std::chrono::milliseconds timeout{2000};
    };

    static MediaPlayers& shared();
    MediaPlayers();
    explicit MediaPlayers(Options options);
    ~MediaPlayers();
    MediaPlayers(const MediaPlayers&) = delete;
    MediaPlayers& operator=(const MediaPlayers&) = delete;

    bool connected() const;
    // The serial queue "ovra.music" of the main loop, made on first use.
    SerialQueue& queue();

    // Every MPRIS name that has an owner now, in the bus's order.
    std::vector<std::string> names() const;
    bool running(const std::string& name) const;
    // Nothing when the name has no owner or doesn't answer in time.
    std::optional<Reading> read(const std::string& name) const;

    // Each returns whether the player took the call.
    bool playPause(const std::string& name) const;
    bool play(const std::string& name) const;
    bool next(const std::string& name) const;
    bool previous(const std::string& name) const;
    bool setShuffle(const std::string& name, bool on) const;
    bool setLoopStatus(const std::string& name, const std::string& status) const;
    bool setPosition(const std::string& name, const std::string& trackId, double seconds) const;
    bool seek(const std::string& name, double offsetSeconds) const;
    bool setVolume(const std::string& name, double level) const;
    bool openUri(const std::string& name, const std::string& uri) const;

    // Told on the calling thread how a player answered each call: refused (the bus's policy denied
    // it: AccessDenied) or taken (a reply). Time-outs and other failures tell nothing.
    enum class Answer { Taken, Refused };
    void setAnswerObserver(std::function<void(Answer)> observer);

    // Called on the main loop with the bus name (well-known, when one is known) of a player whose
    // properties changed, or which came or went.
    Subscription observe(std::function<void(const std::string& name)> observer);

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<Signal<const std::string&>> changed_ = std::make_shared<Signal<const std::string&>>();
};

} // namespace ovra
