#pragma once

// What ffprobe and ffmpeg read back from a video file the tests wrote.

#include <string>
#include <vector>

namespace ovra::testing {

struct ProbedStream {
    std::string codec, profile, pixelFormat;
    int width = 0, height = 0;
    int frames = 0;        // decoded, counted
    double duration = 0;   // seconds
};
// The first video stream; empty fields when ffprobe can't read the file.
ProbedStream probeVideo(const std::string& path);
// Presentation times in seconds of every frame, or of the key frames only.
std::vector<double> frameTimes(const std::string& path, bool keyFramesOnly = false);
// The peak signal-to-noise ratio in dB of a picture against the decoded frame at `index`; 0 when
// either can't be read.
double psnrAgainstFrame(const std::string& video, int index, const std::string& picture);

} // namespace ovra::testing
