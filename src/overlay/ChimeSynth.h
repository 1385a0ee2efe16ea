#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ovra::ChimeSynth {

// A voice is a few sine partials with their own loudness and decay.
enum class Voice { Bell, Marimba, Harp, Bowl, Arcade, Glass, Rhodes };

struct Note {
    double freq = 0; // Hz
    double at = 0; // start, seconds from the beginning of the sound
    double decay = 0; // time constant of the fundamental, seconds
    double amp = 0; // loudness before normalisation
};

struct Preset {
    std::string name;
    Voice voice = Voice::Bell;
    std::vector<Note> notes;
};

inline constexpr int sampleRate = 44100;

// The named chimes, in preset order.
const std::vector<Preset>& presets();
const std::vector<std::string>& presetNames();
// The chimes played at a meeting's start, by theme id (each named "start").
const std::map<std::string, Preset>& starts();
// The preset of that name, when there is one.
const Preset* preset(const std::string& name);

// The preset's samples: 44100 Hz mono, normalised so the loudest reaches ±25600.
std::vector<std::int16_t> samples(const Preset& preset);
// The same as a 16-bit mono PCM WAV file.
std::vector<std::uint8_t> wav(const Preset& preset);

} // namespace ovra::ChimeSynth
