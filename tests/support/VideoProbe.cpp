/*
 * Learns about a video by running ffprobe or ffmpeg and picking values out of their text. The two
 * ffprobe readers ask for key=value lines, which entries splits and number converts, while
 * psnrAgainstFrame searches ffmpeg's log. Results rest on the text alone, so a run that prints
 * nothing useful gives default fields, an empty list or 0.
 */
#include "support/VideoProbe.h"

#include "support/Tools.h"

#include <sstream>

namespace ovra::testing {

namespace {

std::vector<std::pair<std::string, std::string>> entries(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first equals sign, so a value may contain more of them; lines without one
        // are dropped.
        auto equals = line.find('=');
        if (equals != std::string::npos)
            out.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return out;
}

double number(const std::string& text)
{
    // stod throws when no number leads the text, so "N/A" gives 0.
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

ProbedStream probeVideo(const std::string& path)
{
    std::string out;
    // nb_read_frames is filled in by -count_frames, which reads the whole stream, hence a limit
    // well above runTool's default of 20 seconds.
    runTool("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                        "stream=codec_name,profile,pix_fmt,width,height,nb_read_frames,duration", "-of",
                        "default=noprint_wrappers=1", path},
            &out, std::chrono::seconds(120));
    ProbedStream stream;
    for (const auto& [key, value] : entries(out)) {
        if (key == "codec_name")
            stream.codec = value;
        else if (key == "profile")
            stream.profile = value;
        else if (key == "pix_fmt")
            stream.pixelFormat = value;
        else if (key == "width")
            stream.width = int(number(value));
        else if (key == "height")
            stream.height = int(number(value));
        else if (key == "nb_read_frames")
            stream.frames = int(number(value));
        else if (key == "duration")
            stream.duration = number(value);
    }
    return stream;
}

std::vector<double> frameTimes(const std::string& path, bool keyFramesOnly)
{
    std::vector<std::string> arguments{"-v", "error", "-select_streams", "v:0"};
    if (keyFramesOnly)
        arguments.insert(arguments.end(), {"-skip_frame", "nokey"});
    arguments.insert(arguments.end(), {"-show_entries", "frame=pts_time", "-of", "default=noprint_wrappers=1", path});
    std::string out;
    runTool("/usr/bin/ffprobe", arguments, &out, std::chrono::seconds(120));
    std::vector<double> times;
    for (const auto& [key, value] : entries(out))
        if (key == "pts_time")
            times.push_back(number(value));
    return times;
}

double psnrAgainstFrame(const std::string& video, int index, const std::string& picture)
{
    std::string out;
    // The comma in eq(n\,5) is escaped because a bare one would end the filter; n counts from 0.
    // Resetting the timestamps puts the chosen frame at time 0 beside the picture, and both sides
    // get one pixel format for psnr to compare.
    runTool("/usr/bin/ffmpeg", {"-v", "info", "-nostats", "-i", video, "-i", picture, "-lavfi",
                       "[0:v]select=eq(n\\," + std::to_string(index) + "),setpts=PTS-STARTPTS,format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr",
                       "-frames:v", "1", "-f", "null", "-"},
            &out, std::chrono::seconds(120));
    // "… PSNR y:… u:… v:… average:41.23 min:… max:…"
    auto at = out.rfind("average:");
    if (at == std::string::npos)
        return 0;
    // "average:" is 8 characters long, so "average:41.23 min:" gives 41.23. Identical pictures
    // report inf, which becomes 99 so that callers compare finite numbers.
    std::string value = out.substr(at + 8, out.find(' ', at) - at - 8);
    return value == "inf" ? 99 : number(value);
}

} // namespace ovra::testing
