#include "PulseAudioPeer.h"

#include "platform/ChildProcess.h"
#include "support/Tools.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace ovra::testing {

namespace {

// The left channel (the sink is stereo; a mono recording would mix the two down).
std::vector<std::int16_t> leftChannel(const std::string& bytes)
{
    std::vector<std::int16_t> samples(bytes.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::uint8_t(bytes[4 * i]) | std::uint8_t(bytes[4 * i + 1]) << 8);
    return samples;
}

// Whether the recording ends in `seconds` of exact silence after something was heard. Once it has
// sent a sound, the sink's monitor goes on sending zeros, so such a tail means all that played is in.
bool endsInSilence(const std::string& bytes, double seconds)
{
    std::size_t frames = bytes.size() / 4;
    std::size_t quiet = std::size_t(seconds * 44100);
    if (frames <= quiet)
        return false;
    auto silent = [&](std::size_t frame) {
        return bytes[4 * frame] == 0 && bytes[4 * frame + 1] == 0 && bytes[4 * frame + 2] == 0 && bytes[4 * frame + 3] == 0;
    };
    for (std::size_t f = frames - quiet; f < frames; ++f)
        if (!silent(f))
            return false;
    for (std::size_t f = 0; f < frames - quiet; ++f)
        if (!silent(f))
            return true;
    return false;
}

} // namespace

PulseAudioPeer::PulseAudioPeer()
{
    char pattern[] = "/tmp/ovra-pulse-XXXXXX";
    folder_ = mkdtemp(pattern);
    std::filesystem::create_directories(folder_ + "/home");
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (folder_ + "/pulse").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + folder_ + "/pulse/native").c_str(), 1);
    // Qt Multimedia drops its connection to the server only while the libraries unload, after every
    // exit handler of ours; a server stopped before that races the teardown and libpulse aborts. So a
    // watcher stops the server, and removes the folder, once this process has gone. The shell that
    // starts it ends at once, so the watcher is nobody's child of ours.
    static constexpr const char* watcher = R"(pid=$1; folder=$2; shift 2
(/usr/bin/pulseaudio "$@" & server=$!
while kill -0 "$pid" 2>/dev/null && kill -0 "$server" 2>/dev/null; do sleep 0.1; done
kill "$server" 2>/dev/null; wait "$server"; rm -rf "$folder") &)";
    ChildProcess::Options o;
    o.executable = "/bin/sh";
    // The log goes to a file: a pipe nobody reads would fill and stall the server.
    o.arguments = {"-c", watcher, "sh", std::to_string(getpid()), folder_,
                   "--daemonize=no", "-n", "--exit-idle-time=20", "--disable-shm=yes",
                   "--log-target=file:" + folder_ + "/server.log",
                   "--load=module-null-sink sink_name=ovra_null",
                   "--load=module-native-protocol-unix auth-anonymous=1"};
    // Off the session bus: servers of tests running side by side would contend for its one name.
    o.environment = {{"HOME", folder_ + "/home"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}};
    ChildProcess(o).wait();
    for (int i = 0; i < 100 && !ok_; ++i) {
        ok_ = runTool("/usr/bin/pactl", {"info"}, nullptr, std::chrono::seconds(10)) == 0;
        if (!ok_)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ok_)
        runTool("/usr/bin/pactl", {"set-default-sink", "ovra_null"}, nullptr, std::chrono::seconds(10));
}

PulseAudioPeer& PulseAudioPeer::shared()
{
    static PulseAudioPeer peer;
    return peer;
}

PulseAudioPeer::~PulseAudioPeer()
{
    if (recorder_)
        stopRecording();
    unsetenv("PULSE_SERVER");
}

void PulseAudioPeer::startRecording()
{
    ChildProcess::Options o;
    o.executable = "/usr/bin/parec";
    o.arguments = {"-d", "ovra_null.monitor", "--raw", "--format=s16le", "--channels=2", "--rate=44100",
                   "--latency-msec=10"};
    o.pipeOutput = true;
    recorder_ = std::make_unique<ChildProcess>(o);
    recorded_.clear();
    reader_ = std::thread([this, fd = recorder_->outputFd()] {
        char chunk[8192];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
            std::lock_guard<std::mutex> hold(lock_);
            recorded_.append(chunk, std::size_t(n));
        }
    });
    // Until the stream runs, nothing is heard: wait for the server to list it (a busy machine
    // takes a while), then a little for its first fragment.
    for (int i = 0; i < 100 && !recording(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool PulseAudioPeer::recording()
{
    ChildProcess::Options o;
    o.executable = "/usr/bin/pactl";
    o.arguments = {"list", "short", "source-outputs"};
    o.pipeOutput = true;
    o.timeLimit = std::chrono::seconds(10);
    ChildProcess child(o);
    std::string listed = child.readAllOutput();
    return child.wait() == 0 && listed.find_first_not_of(" \t\n") != std::string::npos;
}

std::vector<std::int16_t> PulseAudioPeer::stopRecording()
{
    // What the sink played last may still be on its way to the recorder: the monitor sends nothing
    // until something plays and zeros after it, so wait until the recording has stopped growing for a
    // while or ends in half a second of silence.
    std::size_t size = SIZE_MAX;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> hold(lock_);
        if ((recorded_.size() == size || endsInSilence(recorded_, 0.5)) && i >= 2)
            break;
        size = recorded_.size();
    }
    recorder_->kill(15);
    reader_.join();
    recorder_->wait();
    recorder_.reset();
    return leftChannel(recorded_);
}

double PulseAudioPeer::heardSoFar(int level)
{
    std::string bytes;
    {
        std::lock_guard<std::mutex> hold(lock_);
        bytes = recorded_;
    }
    return loudSpan(leftChannel(bytes), level);
}

double PulseAudioPeer::loudSpan(const std::vector<std::int16_t>& samples, int level)
{
    std::size_t first = SIZE_MAX, last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(int(samples[i])) > level) {
            first = std::min(first, i);
            last = i;
        }
    return first == SIZE_MAX ? 0 : double(last - first + 1) / 44100;
}

double PulseAudioPeer::peak(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to)
{
    int best = 0;
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
        best = std::max(best, std::abs(int(samples[i])));
    return best / 32768.0;
}

} // namespace ovra::testing
