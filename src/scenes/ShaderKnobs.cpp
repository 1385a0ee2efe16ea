/*
 * Eases shader parameters over time and hands them, with the music position, to the renderer.
 * glide() and set() store a knob per key and index, setMusic() stores the last reading, and
 * apply() computes the values for the frame's own time under the same lock, so nothing has to tick
 * between frames.
 */
#include "scenes/ShaderKnobs.h"

#include <algorithm>

namespace ovra {

float ShaderKnobs::Knob::value(SystemTime at) const
{
    // A zero or negative duration jumps straight to the target and keeps a zero divisor out of the
    // line below.
    if (seconds <= 0)
        return to;
    double w = std::chrono::duration<double>(at - start).count() / seconds;
    // Clamping holds `from` before the start and `to` after the end. A quarter of the way in, w is
    // 0.25 and the eased share is 0.0625 * 2.5 = 0.156.
    w = std::clamp(w, 0.0, 1.0);
    return float(from + (to - from) * w * w * (3 - 2 * w));
}

ShaderKnobs& ShaderKnobs::shared()
{
    static ShaderKnobs* knobs = new ShaderKnobs;  // read by the render thread until the process ends
    return *knobs;
}

ShaderKnobs::ShaderKnobs() { music_.readAt = systemNow(); }

void ShaderKnobs::apply(const std::optional<std::string>& key, Lanes& lanes, SystemTime at) const
{
    std::lock_guard guard(lock_);
    if (key)
        if (auto set = knobs_.find(*key); set != knobs_.end())
            for (const auto& [index, knob] : set->second) {
                // glide() and set() accept any index, but those outside 0 to 7 reach no lane;
                // index 5 lands in params1[1].
                if (index >= 0 && index < 4)
                    lanes.params0[size_t(index)] = knob.value(at);
                else if (index >= 4 && index < indexes)
                    lanes.params1[size_t(index - 4)] = knob.value(at);
            }
    const Music& m = music_;
    float playing = m.playing ? 1.0f : 0.0f;
    if (m.duration > 0) {
        double pos = m.position;
        double since = std::chrono::duration<double>(at - m.readAt).count();
        // A reading stamped later than `at` isn't run backwards. The end of the track caps the
        // rest: 178 s read 5 s ago in a 180 s track gives 180.
        if (m.playing && since >= 0)
            pos += since;
        pos = std::min(pos, m.duration);
        lanes.music = {playing, float(pos / m.duration), float(pos), float(m.duration)};
    } else {
        lanes.music = {playing, 0, 0, float(m.duration)};
    }
}

ShaderKnobs::Lanes ShaderKnobs::defaults(const std::optional<std::vector<double>>& params)
{
    Lanes lanes;
    if (!params)
        return lanes;
    for (size_t i = 0; i < std::min<size_t>(params->size(), indexes); ++i) {
        float v = float((*params)[i]);
        if (i < 4)
            lanes.params0[i] = v;
        else
            lanes.params1[i - 4] = v;
    }
    return lanes;
}

void ShaderKnobs::glide(const std::string& key, int index, float to, double seconds, SystemTime now, float fallback)
{
    std::lock_guard guard(lock_);
    auto& set = knobs_[key];
    float from = fallback;
    // Read before the slot is overwritten, so a glide cut short carries on from its current value
    // without a jump.
    if (auto old = set.find(index); old != set.end())
        from = old->second.value(now);
    set[index] = Knob{.from = from, .to = to, .start = now, .seconds = seconds};
}

void ShaderKnobs::set(const std::string& key, int index, Knob knob)
{
    std::lock_guard guard(lock_);
    knobs_[key][index] = knob;
}

void ShaderKnobs::remove(const std::string& key)
{
    std::lock_guard guard(lock_);
    knobs_.erase(key);
}

std::optional<ShaderKnobs::Knob> ShaderKnobs::knob(const std::string& key, int index) const
{
    std::lock_guard guard(lock_);
    auto set = knobs_.find(key);
    if (set == knobs_.end())
        return std::nullopt;
    auto k = set->second.find(index);
    if (k == set->second.end())
        return std::nullopt;
    return k->second;
}

void ShaderKnobs::setMusic(Music music)
{
    std::lock_guard guard(lock_);
    music_ = music;
}

ShaderKnobs::Music ShaderKnobs::music() const
{
    std::lock_guard guard(lock_);
    return music_;
}

} // namespace ovra
