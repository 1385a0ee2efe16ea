#include "platform/FFmpegLibraries.h"

#include <dlfcn.h>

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
        Library avcodec{OVRA_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)};
        Library avformat{OVRA_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
        for (Library* library : {&avutil, &swresample, &avcodec, &avformat}) {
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
