#pragma once

#include "platform/MainLoop.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The values scene scripts ease on a shader background (eight parameters per running background,
// under its knobs key) and the latest music reading, written into the uniforms once per frame.
// Written on the main thread, read on the render thread; every access holds the one lock, only for
// a copy or an update.
class ShaderKnobs {
public:
    // The parameter moves from `from` to `to` during `seconds` after `start` (smoothstep).
    struct Knob {
        float from = 0;
        float to = 0;
        SystemTime start;
        double seconds = 0;
        bool operator==(const Knob&) const = default;

        float value(SystemTime at) const;
    };

    struct Music {
        bool playing = false;
        double position = 0;  // seconds into the track at `readAt`
        double duration = 0;
        SystemTime readAt;
        bool operator==(const Music&) const = default;
    };

    // The uniform lanes the knobs write: params0 takes indexes 0-3, params1 4-7; music is
    // (playing 1 or 0, progress 0...1, position, duration).
    struct Lanes {
        std::array<float, 4> params0{};
        std::array<float, 4> params1{};
        std::array<float, 4> music{};
        bool operator==(const Lanes&) const = default;
    };

    static constexpr int indexes = 8;

    static ShaderKnobs& shared();
    ShaderKnobs();

    // Once per drawn frame: the key's knobs over the lanes that have one (the others keep what the
    // caller put there, normally the defaults), and the music extrapolated to `at`.
    void apply(const std::optional<std::string>& key, Lanes& lanes, SystemTime at) const;

    // A custom effect's parameters as the start values of params0 and params1 (music stays zero).
    static Lanes defaults(const std::optional<std::vector<double>>& params);

    // A new knob at `index` that glides from where the old one stands at `now` (or from `fallback`
    // without one) to `to` over `seconds`.
    void glide(const std::string& key, int index, float to, double seconds, SystemTime now, float fallback);
    void set(const std::string& key, int index, Knob knob);
    void remove(const std::string& key);
    std::optional<Knob> knob(const std::string& key, int index) const;

    void setMusic(Music music);
    Music music() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::map<int, Knob>> knobs_;
    Music music_;
};

} // namespace ovra
