/*
 * Synthesises short chimes from tables of notes. A preset pairs a voice with a list of notes;
 * samples() sizes a buffer from those notes, lets addPartial() mix one decaying sine into it for
 * each note and partial, then scales the sum and converts it to 16 bits. wav() calls samples() and
 * puts a header in front. The tables are function-local statics, built on first use and constant
 * afterwards, so references and pointers into them stay valid while the program runs.
 */
#include "overlay/ChimeSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ovra::ChimeSynth {

namespace {

// One sine of a voice: its frequency as a multiple of the note's, its share of the note's
// loudness, and the number the note's decay is divided by. A larger divisor makes it die away
// sooner.
struct Partial {
    double ratio, weight, divisor;
};

// Each row starts with {1, 1, 1}, the note itself at full loudness and decay. A voice added to the
// enum needs a row here, since at() throws for a missing key.
const std::vector<Partial>& partials(Voice voice)
{
    static const std::map<Voice, std::vector<Partial>> table = {
        {Voice::Bell, {{1, 1, 1}, {2, 0.5, 1.6}, {3, 0.25, 2.2}, {4.2, 0.15, 3.0}, {5.4, 0.08, 4.0}}},
        {Voice::Marimba, {{1, 1, 1}, {4, 0.35, 3.0}, {9.2, 0.08, 6.0}}},
        {Voice::Harp, {{1, 1, 1}, {2, 0.3, 1.5}, {3, 0.12, 2.2}}},
        {Voice::Bowl, {{1, 1, 1}, {1.003, 0.8, 1.0}, {2.71, 0.4, 1.4}, {5.15, 0.15, 2.0}}},
        {Voice::Arcade, {{1, 1, 1}, {3, 0.33, 1.0}, {5, 0.2, 1.0}, {7, 0.14, 1.0}}},
        {Voice::Glass, {{1, 1, 1}, {2.76, 0.3, 1.8}, {5.4, 0.1, 3.0}}},
        {Voice::Rhodes, {{1, 1, 1}, {2, 0.35, 1.8}, {3, 0.1, 2.6}, {7, 0.04, 5.0}}},
    };
    return table.at(voice);
}

// Notes sharing a decay and a loudness, each (frequency, start).
std::vector<Note> even(std::vector<std::pair<double, double>> notes, double decay, double amp)
{
    std::vector<Note> out;
    for (auto [freq, at] : notes)
        out.push_back({freq, at, decay, amp});
    return out;
}

std::vector<Note> harp()
{
    std::vector<Note> out;
    const double freqs[] = {261.63, 329.63, 392, 523.25, 659.25, 783.99, 1046.5};
    for (int i = 0; i < 7; ++i)
        out.push_back({freqs[i], i * 0.065, 0.9, 0.7});
    return out;
}

constexpr double attackSeconds = 0.004;
// Below this level a partial counts as faded out; a plain decay gets there after about 7.6 time
// constants.
constexpr double silentEnvelope = 0.0005;
// The envelope is zero at the first sample and climbs through the attack, so the fade-out test has
// to wait until the attack is over.
constexpr double attackGuardSeconds = 0.01;
// Sine and decay run as recurrences (a rotation and a multiplication a sample), re-anchored on
// the direct formula this often so the rounding never builds up.
constexpr int anchorEvery = 2048;

// Adds to the buffer rather than overwriting it, so overlapping notes and partials sum. The note's
// decay must be above zero, because the time constant is used as a divisor.
void addPartial(std::vector<double>& buffer, const Note& note, const Partial& p)
{
    const double freq = note.freq * p.ratio;
    // Frequencies from 22050 Hz up can't be represented at this rate and would fold back as false
    // lower tones.
    if (freq >= sampleRate / 2.0)
        return;
    const std::size_t length = buffer.size();
    const std::size_t s0 = std::size_t(note.at * sampleRate);
    // For a Bell note with a decay of 0.7 s, the second partial fades with 0.7 / 1.6 = 0.4375 s.
    const double tau = note.decay / p.divisor;
    const double gain = note.amp * p.weight;
    const double omega = 2 * std::numbers::pi * freq / sampleRate;
    const double stepCos = std::cos(omega), stepSin = std::sin(omega), stepDecay = std::exp(-1.0 / (sampleRate * tau));
    double c = 1, s = 0, decay = 1;
    for (std::size_t n = 0; s0 + n < length; ++n) {
        // This also holds at n = 0, which sets the starting values.
        if (n % anchorEvery == 0) {
            double phase = omega * double(n);
            c = std::cos(phase);
            s = std::sin(phase);
            decay = std::exp(-(double(n) / sampleRate) / tau);
        }
        const double a = double(n) / sampleRate;
        const double e = decay * std::min(a / attackSeconds, 1.0);
        if (a > attackGuardSeconds && e < silentEnvelope)
            break;
        buffer[s0 + n] += gain * s * e;
        // The new s still needs the old c, hence the temporary.
        const double nc = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = nc;
        decay *= stepDecay;
    }
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v & 0xff));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, std::uint16_t(v & 0xffff));
    put16(out, std::uint16_t(v >> 16));
}

void putText(std::vector<std::uint8_t>& out, const char* text)
{
    for (; *text; ++text)
        out.push_back(std::uint8_t(*text));
}

} // namespace

const std::vector<Preset>& presets()
{
    static const std::vector<Preset> all = {
        {"Chime", Voice::Bell, {{659.25, 0, 0.7, 1}, {987.77, 0.16, 0.9, 1}}},
        {"Bells", Voice::Bell, {{1046.5, 0, 0.6, 1}, {1318.5, 0.12, 0.6, 1}, {1568, 0.24, 0.6, 1}, {2093, 0.36, 1.0, 1}}},
        {"Doorbell", Voice::Bell, {{659.25, 0, 1.0, 1}, {523.25, 0.55, 1.3, 1}}},
        {"Marimba", Voice::Marimba,
         {{523.25, 0, 0.25, 1}, {659.25, 0.11, 0.25, 1}, {783.99, 0.22, 0.25, 1}, {1046.5, 0.33, 0.45, 1}}},
        {"Harp", Voice::Harp, harp()},
        {"Crystal", Voice::Glass, {{1760, 0, 0.5, 0.8}, {2217.5, 0.09, 0.5, 0.7}, {2637, 0.18, 0.9, 0.6}}},
        {"Singing bowl", Voice::Bowl, {{220, 0, 1.8, 1}}},
        {"Neon arp", Voice::Arcade,
         {{523.25, 0, 0.12, 0.45}, {659.25, 0.075, 0.12, 0.45}, {783.99, 0.15, 0.12, 0.45}, {1046.5, 0.225, 0.12, 0.45},
          {1318.5, 0.3, 0.35, 0.45}}},
        {"Terminal", Voice::Arcade, {{880, 0, 0.04, 0.45}, {880, 0.13, 0.04, 0.45}, {1760, 0.26, 0.09, 0.35}}},
        {"Shimmer", Voice::Glass, even({{1318.5, 0}, {1760, 0.08}, {2349.3, 0.16}, {2637, 0.24}}, 0.8, 0.5)},
        {"Rhodes", Voice::Rhodes,
         {{349.23, 0, 1.1, 0.6}, {440, 0.03, 1.1, 0.5}, {523.25, 0.06, 1.1, 0.5}, {659.25, 0.09, 1.1, 0.45},
          {587.33, 0.5, 1.4, 0.55}}},
        {"Page bell", Voice::Bell, {{1567.98, 0, 0.9, 0.7}, {2093, 0.07, 0.7, 0.3}}},
        {"Arcade", Voice::Arcade, {{987.77, 0, 0.05, 0.5}, {1318.5, 0.08, 0.25, 0.5}}},
        {"Beacon", Voice::Glass, {{880, 0, 0.9, 0.6}, {880, 0.6, 0.5, 0.3}, {1318.5, 1.0, 1.0, 0.45}}},
    };
    return all;
}

// Derived from presets(), so an index means the same chime in both lists.
const std::vector<std::string>& presetNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Preset& p : presets())
            out.push_back(p.name);
        return out;
    }();
    return names;
}

// Every entry has the same name, so only the map key tells them apart, and preset() does not
// search them.
const std::map<std::string, Preset>& starts()
{
    static const std::map<std::string, Preset> all = {
        {"aurora", {"start", Voice::Bell, even({{2093, 0}, {2637, 0.05}, {3136, 0.1}}, 0.7, 0.5)}},
        {"synthwave", {"start", Voice::Arcade, even({{261.63, 0}, {392, 0}, {523.25, 0}, {783.99, 0}}, 0.5, 0.35)}},
        {"paper", {"start", Voice::Marimba, {{110, 0, 0.18, 1}, {220, 0, 0.08, 0.4}}}},
        {"terminal", {"start", Voice::Arcade, {{1760, 0, 0.05, 0.4}, {2349.3, 0.09, 0.12, 0.4}}}},
        {"zen", {"start", Voice::Bowl, {{330, 0, 1.6, 0.8}}}},
        {"space", {"start", Voice::Glass,
                   even({{440, 0}, {659.25, 0.06}, {880, 0.12}, {1318.5, 0.18}, {1760, 0.24}}, 0.6, 0.45)}},
        {"lofi", {"start", Voice::Rhodes, even({{392, 0}, {493.88, 0.02}, {587.33, 0.04}, {739.99, 0.06}}, 1.2, 0.5)}},
        {"molten", {"start", Voice::Marimba, even({{196, 0}, {261.63, 0.04}, {329.63, 0.08}, {392, 0.12}}, 0.4, 0.6)}},
        {"silk", {"start", Voice::Harp, even({{1046.5, 0}, {783.99, 0.07}, {659.25, 0.14}, {523.25, 0.21}}, 1.0, 0.6)}},
        {"nebula", {"start", Voice::Glass, even({{1046.5, 0}, {1318.5, 0}, {1567.98, 0}, {2093, 0}}, 1.4, 0.35)}},
        {"inkwash", {"start", Voice::Bowl, {{523.25, 0, 0.9, 0.7}}}},
    };
    return all;
}

// The match is exact and case-sensitive. The pointer leads into the static table, so the caller
// must not free it.
const Preset* preset(const std::string& name)
{
    for (const Preset& p : presets())
        if (p.name == name)
            return &p;
    return nullptr;
}

std::vector<std::int16_t> samples(const Preset& preset)
{
    std::size_t length = 46305; // 1.05 s of silence without notes
    if (!preset.notes.empty()) {
        // Six time constants bring a fundamental down to about 0.25 %, and a margin of 0.05 s
        // follows. Chime ends at max(6 × 0.7, 0.16 + 6 × 0.9) = 5.56 s, so its buffer lasts 5.61
        // s.
        double end = 0;
        for (const Note& n : preset.notes)
            end = std::max(end, n.at + 6 * n.decay);
        length = std::size_t((end + 0.05) * sampleRate);
    }
    std::vector<double> buffer(length, 0.0);
    for (const Note& note : preset.notes)
        for (const Partial& p : partials(preset.voice))
            addPartial(buffer, note, p);
    double peak = 0;
    for (double x : buffer)
        peak = std::max(peak, std::abs(x));
    // Silence stays silence. Scaled as 0.8 × x / peak, so the loudest sample is exactly 0.8 (±25600).
    const double g = peak > 0 ? 0.8 : 0, divisor = peak > 0 ? peak : 1;
    std::vector<std::int16_t> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The cast drops the fraction toward zero. With the peak scaled to 0.8, the limits at ±1
        // only guard the conversion.
        double y = g * buffer[i] / divisor;
        out[i] = y >= 1 ? std::int16_t(32000) : std::int16_t(std::max(y, -1.0) * 32000);
    }
    return out;
}

std::vector<std::uint8_t> wav(const Preset& preset)
{
    std::vector<std::int16_t> pcm = samples(preset);
    const auto dataBytes = std::uint32_t(pcm.size() * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putText(out, "RIFF");
    // The RIFF size leaves out its own eight-byte head: 44 − 8 = 36, plus the samples.
    put32(out, 36 + dataBytes);
    putText(out, "WAVEfmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, sampleRate);
    put32(out, sampleRate * 2);
    put16(out, 2);
    put16(out, 16);
    putText(out, "data");
    put32(out, dataBytes);
    for (std::int16_t s : pcm)
        put16(out, std::uint16_t(s));
    return out;
}

} // namespace ovra::ChimeSynth
