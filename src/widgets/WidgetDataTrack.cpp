// What a media player plays, read over MPRIS on the music queue, and the commands the music widgets
// send. "Spotify" is the Spotify player's bus name; any other player is "Music".
#include "calendar/Url.h"
#include "platform/MediaPlayers.h"
#include "themes/services/MusicControl.h"
#include "widgets/SpotifyPick.h"
#include "widgets/WidgetData.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ovra {

namespace {

// What a reading of a player said it can do.
struct Can {
    bool control = true;
    bool play = true;
    bool pause = true;
    bool next = true;
    bool previous = true;
    bool seek = true;
};

} // namespace

// What the last reading of each player said it can do.
struct WidgetData::Controls {
    // Keyed by bus name. Readings add to it or overwrite, so a player that a reading skipped keeps
    // what it said before.
    std::map<std::string, Can> players;

    // Players never read yet are let try: a call to a name without an owner goes nowhere.
    Can of(const std::string& name) const
    {
        auto it = players.find(name);
        return it == players.end() ? Can{} : it->second;
    }
};

namespace {

using Reading = MediaPlayers::Reading;

Can can(const Reading& r)
{
    // Filled by position, so the order here must match the order of the fields in Can; all are
    // bools, and a swap would compile without a word.
    return {r.canControl, r.canPlay, r.canPause, r.canGoNext, r.canGoPrevious, r.canSeek};
}

bool hasTrack(const std::optional<Reading>& r)
{
    // A paused player still has a track; a stopped one, or one without a title, counts as playing
    // nothing.
    return r && r->status != MediaPlayers::Status::Stopped && !r->title.empty();
}

WidgetData::Track trackOf(const Reading& r, const std::string& spotify, SystemTime at)
{
    WidgetData::Track t;
    t.title = r.title;
    t.artist = r.artist;
    t.playing = r.status == MediaPlayers::Status::Playing;
    t.app = r.busName == spotify ? "Spotify" : "Music";
    // The rfind at position 0 is a test for the prefix. Artwork with another scheme, such as a
    // local file, is left out and the track shows without it.
    if (r.artUrl && r.artUrl->rfind("https://", 0) == 0 && Url::parse(*r.artUrl))
        t.artwork = r.artUrl;
    t.position = r.position;
    t.duration = r.duration;
    t.url = r.url;
    t.shuffling = r.shuffle;
    t.album = r.album;
    // Both "Track" and "Playlist" count as repeating.
    t.repeating = r.loopStatus != "None";
    // MPRIS gives the volume as a fraction, so 0.7 becomes 70.
    t.volume = r.volume * 100;
    t.readAt = at;
    t.player = r.identity;
    t.busName = r.busName;
    return t;
}

// Whether a new reading says what the published track already says: the same fields, and a
// position where the published one, played on since, would be now (within a second).
bool sameTrack(const std::optional<WidgetData::Track>& shown, const std::optional<WidgetData::Track>& read)
{
    if (!shown || !read)
        return !shown && !read;
    WidgetData::Track a = *shown, b = *read;
    // A track shown at 94 s and playing is expected at 96 s two seconds later: a reading of 95.4
    // says nothing new, one of 98 means somebody jumped. A paused track is expected where it
    // stood.
    double expected = a.position + (a.playing ? Seconds(b.readAt - a.readAt).count() : 0);
    // Written as a negation so that a position that is not a number counts as a difference.
    if (!(std::abs(b.position - expected) < 1))
        return false;
    // The position is settled above, so both time fields are made equal and the comparison below
    // covers the remaining fields.
    a.position = b.position;
    a.readAt = b.readAt;
    return a == b;
}

} // namespace

MediaPlayers& WidgetData::players() const { return sources_.players ? *sources_.players : MediaPlayers::shared(); }

std::string WidgetData::spotifyName() const
{
    return sources_.spotifyName.empty() ? std::string(MediaPlayers::spotifyName) : sources_.spotifyName;
}

void WidgetData::watchPlayers()
{
    if (watchingPlayers_)
        return;
    // Set once and never cleared, so repeated refreshes don't add further observers.
    watchingPlayers_ = true;
    // A change while an overlay shows reads at once; otherwise the next view that asks reads.
    playerChanges_ = players().observe(life_.guard([this](const std::string&) {
        // The function may be unset, and calling an empty one would throw. Forgetting the last
        // reading's time in the other case lets the next unforced refresh past the two-second
        // limit.
        if (overlayShowing && overlayShowing())
            refreshTrack(true);
        else
            trackFetchedAt_.reset();
    }));
}

void WidgetData::refreshTrack(bool force)
{
    watchPlayers();
    SystemTime now = loop().now();
    if (!force && trackFetchedAt_ && Seconds(now - *trackFetchedAt_).count() < trackPeriod)
        return;
    // The limit counts from the start of a reading, so views asking while one is still running
    // don't queue another.
    trackFetchedAt_ = now;
    readPlayers();
}

void WidgetData::readPlayers()
{
    MediaPlayers* players = &this->players();
    std::string spotify = spotifyName();
    MainLoop* loop = &this->loop();
    // Keeps the command count of the moment the reading starts. If playPause raises it from 3 to 4
    // before the result lands, the track is dropped, but what the players said they can do is
    // still taken over.
    auto land = life_.guard([this, started = commandCount_](std::optional<Track> found, Controls read) {
        // Controls is only declared in the header; a shared pointer can be destroyed where the
        // type is incomplete, which a unique pointer with its default deleter could not.
        if (!controls_)
            controls_ = std::make_shared<Controls>();
        for (auto& [name, abilities] : read.players)
            controls_->players[name] = abilities;
        // Nothing new is not published: every face that reads the data would be built again.
        if (started != commandCount_ || sameTrack(track_, found))
            return;
        track_ = std::move(found);
        publish();
    });
    // From here on the code runs on the music queue and works with its captures alone; the
    // published fields are touched again only in land.
    players->queue().async([players, spotify, loop, land]() mutable {
        Controls read;
        std::optional<Reading> found;
        if (players->running(spotify)) {
            std::optional<Reading> r = players->read(spotify);
            if (r)
                read.players[spotify] = can(*r);
            if (hasTrack(r))
                found = r;
        }
        // The other players are asked only when Spotify isn't playing, which spares a call to each
        // of them.
        if (!found || found->status != MediaPlayers::Status::Playing) {
            // Any other player: the first playing, else the first paused.
            std::optional<Reading> other;
            for (const std::string& name : players->names()) {
                if (name == spotify)
                    continue;
                std::optional<Reading> r = players->read(name);
                if (!r)
                    continue;
                read.players[name] = can(*r);
                if (!hasTrack(r))
                    continue;
                // The search ends at the first playing one, so players after it aren't read this
                // time.
                if (r->status == MediaPlayers::Status::Playing) {
                    other = r;
                    break;
                }
                if (!other)
                    other = r;
            }
            // Another player that is playing goes before a paused Spotify, but a paused one counts
            // only when Spotify has no track at all.
            if (other && (other->status == MediaPlayers::Status::Playing || !found))
                found = other;
        }
        std::optional<Track> result;
        // The time is taken here, right after the read, and not when the result lands, since
        // sameTrack measures the playing time from it.
        if (found)
            result = trackOf(*found, spotify, loop->now());
        loop->post([land, result, read]() mutable { land(std::move(result), std::move(read)); });
    });
}

void WidgetData::command(std::function<void(MediaPlayers&, const std::string&, const Controls&)> run)
{
    MediaPlayers* players = &this->players();
    std::string spotify = spotifyName();
    // A copy, because controls_ may change on the main loop while the command waits. Before the
    // first reading it is empty, and Controls::of then lets each command try.
    Controls known = controls_ ? *controls_ : Controls{};
    players->queue().async([players, spotify, known, run] { run(*players, spotify, known); });
}

void WidgetData::playPause()
{
    // Acts on the player whose track is shown, by its bus name, which need not be Spotify.
    if (!track_)
        return;
    bool wasPlaying = track_->playing;
    track_->playing = !wasPlaying;
    track_->readAt = loop().now();
    ++commandCount_;
    // Copied before publishing, since an observer could replace track_.
    std::string name = track_->busName;
    publish();
    command([name, wasPlaying](MediaPlayers& players, const std::string&, const Controls& known) {
        Can can = known.of(name);
        // The state from before the flip decides which ability is needed: pause for a playing
        // track, play for a paused one.
        if (can.control && (wasPlaying ? can.pause : can.play))
            players.playPause(name);
    });
}

void WidgetData::spotify(const std::string& what)
{
    // Nothing is changed ahead here, because the title that comes next isn't known until the
    // player is read.
    if (what == "next track" || what == "previous track") {
        bool next = what == "next track";
        command([next](MediaPlayers& players, const std::string& spotify, const Controls& known) {
            Can can = known.of(spotify);
            if (!can.control)
                return;
            if (next && can.next)
                players.next(spotify);
            else if (!next && can.previous)
                players.previous(spotify);
        });
        return;
    }
    bool shuffle = what == "shuffle";
    if (!shuffle && what != "repeat")
        return;
    if (track_) {
        if (shuffle)
            track_->shuffling = !track_->shuffling;
        else
            track_->repeating = !track_->repeating;
        ++commandCount_;
        publish();
    }
    // The player's own state is flipped, as it stands when the command runs.
    command([shuffle](MediaPlayers& players, const std::string& spotify, const Controls& known) {
        if (!known.of(spotify).control)
            return;
        std::optional<MediaPlayers::Reading> r = players.read(spotify);
        if (!r)
            return;
        // Repeat has two positions only: a player that repeats one track goes to "None", and the
        // next press gives "Playlist".
        if (shuffle)
            players.setShuffle(spotify, !r->shuffle);
        else
            players.setLoopStatus(spotify, r->loopStatus == "None" ? "Playlist" : "None");
    });
    // Forced, or the two-second limit could swallow it. It starts after the command count was
    // raised, so its result isn't dropped as outdated unless another command follows.
    reread_ = loop().after(std::chrono::duration_cast<Duration>(Seconds(rereadDelay)), life_.guard([this] { refreshTrack(true); }));
}

void WidgetData::playSpotify(const SpotifyPick& pick)
{
    // The pick is kept before the play command goes out, so it is among the recent ones whether or
    // not Spotify starts it.
    SpotifyPick::remember(pick, settings());
    MusicControl::playSpotify(pick.uri, life_.guard([this] { refreshTrack(true); }));
}

std::vector<SpotifyPick> WidgetData::recentSpotifyPicks() const { return SpotifyPick::recent(settings()); }

void WidgetData::seekSpotify(double seconds)
{
    // The negated comparison also turns away a duration that is not a number, and without a
    // duration there is no end to clamp to.
    if (!track_ || track_->app != "Spotify" || !(track_->duration > 0) || !std::isfinite(seconds))
        return;
    // In a track of 480 s a wish for 600 becomes 479.5 and one for -5 becomes 0. Half a second is
    // left because in MPRIS a seek past the end acts like Next. The outer maximum also covers
    // tracks shorter than that.
    double at = std::max(0.0, std::min(seconds, track_->duration - 0.5));
    track_->position = at;
    track_->readAt = loop().now();
    ++commandCount_;
    publish();
    command([at](MediaPlayers& players, const std::string& spotify, const Controls& known) {
        Can can = known.of(spotify);
        if (!can.control || !can.seek)
            return;
        // Read afresh for the track id and the position as they are when the command runs.
        std::optional<MediaPlayers::Reading> r = players.read(spotify);
        if (!r)
            return;
        // An absolute jump needs the track id. Without one, or when that call fails, a relative
        // seek covers the difference: from 150 to 200 it sends 50.
        if (!r->trackId || !players.setPosition(spotify, *r->trackId, at))
            players.seek(spotify, at - r->position);
    });
}

void WidgetData::setSpotifyVolume(double volume)
{
    // The same rounded level is shown and sent, so 70.4 shows as 70 and goes out as 0.7.
    int level = volumeLevel(volume);
    if (track_) {
        track_->volume = level;
        ++commandCount_;
        publish();
    }
    command([level](MediaPlayers& players, const std::string& spotify, const Controls& known) {
        if (known.of(spotify).control)
            players.setVolume(spotify, level / 100.0);
    });
}

int WidgetData::volumeLevel(double volume)
{
    // Not a number fails each comparison, so the negation catches it together with the negatives
    // before the conversion to int, which would be undefined for it.
    if (!(volume >= 0))
        return 0;
    return int(std::round(std::min(volume, 100.0)));
}

std::optional<std::string> WidgetData::openURL(const std::string& spotifyURI)
{
    std::vector<std::string> parts;
    std::string part;
    // The added colon closes the last part, so it needs no code after the loop. Empty parts are
    // dropped, so doubled colons don't change the result.
    for (char c : spotifyURI + ":") {
        if (c == ':') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // "spotify:album:42" gives three parts and the path /album/42 on the web player; a text with
    // five parts gives nothing.
    if (parts.size() != 3 || parts[0] != "spotify")
        return std::nullopt;
    std::string link = std::string("https://") + spotifyWebPlayer + "/" + parts[1] + "/" + parts[2];
    if (!Url::parse(link))
        return std::nullopt;
    return link;
}

} // namespace ovra
