// Writes the nine system sounds ("Glass" … "Tink") as WAV files, synthesised with the chime voices.
// Usage: SystemSounds <folder>
#include "overlay/ChimeSynth.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace ovra::ChimeSynth;

// Turns a table of note presets into WAV bytes through wav() and saves them as <name>.wav in the
// folder given on the command line. The first file that fails to open or write ends the run with
// 1, leaving earlier ones in place, while a wrong argument count gives 2.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const Preset sounds[] = {
        {"Glass", Voice::Glass, {{1318.5, 0, 0.6, 1}, {1760, 0.05, 0.8, 0.6}}},
        {"Hero", Voice::Bell, {{523.25, 0, 0.5, 1}, {659.25, 0.1, 0.5, 1}, {783.99, 0.2, 0.5, 1}, {1046.5, 0.3, 0.9, 1}}},
        {"Submarine", Voice::Bowl, {{196, 0, 0.9, 1}}},
        {"Ping", Voice::Glass, {{2093, 0, 0.35, 1}}},
        {"Purr", Voice::Marimba, {{110, 0, 0.15, 1}, {110, 0.12, 0.15, 0.8}}},
        {"Funk", Voice::Arcade, {{392, 0, 0.08, 1}, {311.13, 0.1, 0.12, 1}}},
        {"Blow", Voice::Harp, {{349.23, 0, 0.6, 1}}},
        {"Pop", Voice::Marimba, {{880, 0, 0.06, 1}}},
        {"Tink", Voice::Glass, {{3520, 0, 0.15, 0.8}}},
    };
    std::filesystem::path folder = argv[1];
    std::error_code error;
    // The error_code overload doesn't throw. The code isn't read, because a missing folder makes
    // the open below fail and is reported there.
    std::filesystem::create_directories(folder, error);
    for (const Preset& p : sounds) {
        auto bytes = wav(p);
        std::ofstream out(folder / (p.name + ".wav"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "can't write %s\n", (folder / (p.name + ".wav")).c_str());
            return 1;
        }
    }
    return 0;
}
