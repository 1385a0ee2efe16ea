#include "platform/FFmpegLibraries.h"

#include "platform/Log.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>

#include <mutex>

namespace ovra {

namespace {

#define OVRA_TEXT(x) #x
#define OVRA_SONAME(library, major) "lib" #library ".so." OVRA_TEXT(major)

// By the major versions the headers are of, as the linker would have recorded them; each library
// loads the ones it needs itself.
struct Library {
    const char* soname;
    void* handle = nullptr;
};

const FFmpeg* formatter = nullptr;
// Set once the process ends: a decoder still running on a worker then logs into a log whose
// statics are being destroyed, so its messages are dropped instead.
std::atomic<bool> exiting = false;

// libav's log is one for the process; its warnings and errors (the encoders' too) go to our log, never
// to standard output or error directly.
void toLog(void* context, int level, const char* text, va_list arguments)
{
    if (level > AV_LOG_WARNING || !formatter || exiting.load())
        return;
    char line[1024];
    int prefix = 1;
    formatter->av_log_format_line2(context, level, text, arguments, line, sizeof line, &prefix);
    std::string message(line);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    if (message.empty())
        return;
    // Never destroyed, for the workers that log while the process ends.
    static const Log& log = *new Log("ffmpeg");
    if (level <= AV_LOG_ERROR)
        log.error("{}", message);
    else
        log.warning("{}", message);
}

struct Loaded {
    FFmpeg functions;
    bool complete = false;
    std::string problem;
};

const Loaded& loaded()
{
    static Loaded out;
    static std::once_flag once;
    std::call_once(once, [] {
        Library avutil{OVRA_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)};
        Library swresample{OVRA_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)};
        Library swscale{OVRA_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)};
        Library avcodec{OVRA_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)};
        Library avformat{OVRA_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
        for (Library* library : {&avutil, &swresample, &swscale, &avcodec, &avformat}) {
            // Kept for the rest of the process: decoded sounds hold the libraries' code.
            library->handle = ::dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
            if (!library->handle) {
                const char* why = ::dlerror();
                out.problem = std::string("FFmpeg's ") + library->soname + " can't be loaded" + (why ? std::string(": ") + why : "");
                return;
            }
        }
#define OVRA_FFMPEG_FIND(library, name)                                                                      \
        out.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library.handle, #name));             \
        if (!out.functions.name) {                                                                           \
            out.problem = std::string("FFmpeg's ") + library.soname + " has no " #name;                      \
            return;                                                                                          \
        }
        OVRA_FFMPEG_FUNCTIONS(OVRA_FFMPEG_FIND)
#undef OVRA_FFMPEG_FIND
        formatter = &out.functions;
        out.functions.av_log_set_callback(toLog);
        std::atexit([] { exiting = true; });
        out.complete = true;
    });
    return out;
}

} // namespace

const FFmpeg* FFmpeg::load()
{
    const Loaded& l = loaded();
    return l.complete ? &l.functions : nullptr;
}

std::string FFmpeg::problem() { return loaded().problem; }

} // namespace ovra
