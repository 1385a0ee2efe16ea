/*
 * Records a fatal signal in a text file and turns that file into a JSON event later. install()
 * prepares the path, version text, alternate stack and old handlers in globals; handle() relies on
 * those and writes a head, the frames and the memory map. Afterwards collect() finds the files,
 * parse() reads them back line by line, and event() resolves each address through the saved
 * mappings to a binary, a build id and a file offset. handle() and parse() share one text format
 * and must change together.
 */
#include "service/CrashCapture.h"

#include "platform/Files.h"
#include "service/SystemReports.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ovra {

namespace {

constexpr int caught[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t caughtCount = sizeof caught / sizeof caught[0];

// Everything the handler reads is made ready at install: it allocates nothing and calls only
// async-signal-safe functions.
struct sigaction previous[caughtCount];
char reportPath[4096];
char versionText[256];
std::atomic<bool> isInstalled{false};
// Set by the first signal and not cleared, so a process writes at most one report; a further
// caught signal goes straight to restoring the old handler.
std::atomic_flag handling = ATOMIC_FLAG_INIT;
// Kept after uninstall(), since the kernel still holds its address; a later install() reuses it.
std::vector<char>* alternateStack = nullptr;

void writeAll(int fd, const char* text, std::size_t length)
{
    // write may take only part of the bytes, so the loop goes on from where it stopped. An error
    // just ends it, as a handler has nobody to tell.
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= std::size_t(n);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

void writeNumber(int fd, unsigned long long value, unsigned base)
{
    char digits[32];
    int i = 0;
    // The body runs once even for zero, which must print a digit. Digits come out lowest first and
    // are turned round below: 26 in base 16 yields a, then 1, and prints 1a.
    do {
        unsigned d = unsigned(value % base);
        digits[i++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value > 0 && i < 32);
    char out[33];
    for (int j = 0; j < i; ++j)
        out[j] = digits[i - 1 - j];
    writeAll(fd, out, std::size_t(i));
}

// A signal is blocked while its own handler runs, so the raise at the end stays pending and is
// delivered on return, to the handler restored just before it.
void handle(int signal, siginfo_t*, void*)
{
    if (!handling.test_and_set()) {
        int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeText(fd, "ovra-crash 1\nsignal ");
            writeNumber(fd, unsigned(signal), 10);
            writeText(fd, "\nversion ");
            writeText(fd, versionText);
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            writeText(fd, "\nat ");
            // Milliseconds, the unit of modifiedMs(), because event() compares the two.
            writeNumber(fd, (unsigned long long)now.tv_sec * 1000 + (unsigned long long)now.tv_nsec / 1000000, 10);
            writeText(fd, "\nframes\n");
            void* frames[CrashCapture::maxFrames];
            int count = ::backtrace(frames, CrashCapture::maxFrames);
            for (int i = 0; i < count; ++i) {
                writeNumber(fd, (unsigned long long)(uintptr_t)frames[i], 16);
                writeText(fd, "\n");
            }
            writeText(fd, "maps\n");
            // Load addresses can differ from run to run, so the map is copied along; without it
            // the frames couldn't be tied to files later.
            int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
            if (maps >= 0) {
                char buffer[4096];
                ssize_t n;
                while ((n = ::read(maps, buffer, sizeof buffer)) > 0)
                    writeAll(fd, buffer, std::size_t(n));
                ::close(maps);
            }
            ::close(fd);
        }
    }
    // Back to what was there before, so the signal ends the process (or reaches the handler that
    // was first) once this returns.
    for (std::size_t i = 0; i < caughtCount; ++i)
        if (caught[i] == signal)
            ::sigaction(signal, &previous[i], nullptr);
    ::raise(signal);
}

std::string baseName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// -1 when stat fails: event() then leaves out the build id, and collect() sorts the file first.
long long modifiedMs(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return (long long)info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
}

} // namespace

void CrashCapture::install(const std::string& folder, const std::string& version)
{
    // A second pass would save our own handler as the previous one, and the handler would then
    // restore itself instead of letting the process end.
    if (isInstalled)
        return;
    try {
        files::makeFolders(folder, 0700);
    } catch (const std::exception&) {
        return;
    }
    std::string path = folder + "/crash-" + std::to_string(::getpid()) + ".report";
    // Both texts must fit their fixed buffers, final zero included. A path of 4096 characters or
    // more leaves the handlers uninstalled, while a long version is merely cut.
    if (path.size() >= sizeof reportPath)
        return;
    std::memcpy(reportPath, path.c_str(), path.size() + 1);
    std::snprintf(versionText, sizeof versionText, "%s", version.c_str());
    // The first backtrace loads the unwinder, which a handler must not have to do.
    void* primer[2];
    ::backtrace(primer, 2);
    // After a stack overflow the normal stack has no room for a handler, hence this one.
    // sigaltstack sets it for the calling thread only.
    if (!alternateStack) {
        alternateStack = new std::vector<char>(std::size_t(SIGSTKSZ) * 4);
        stack_t stack{};
        stack.ss_sp = alternateStack->data();
        stack.ss_size = alternateStack->size();
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = handle;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Comes after the buffers are filled, because a signal may arrive as soon as the first handler
    // is in place.
    for (std::size_t i = 0; i < caughtCount; ++i)
        ::sigaction(caught[i], &action, &previous[i]);
    isInstalled = true;
}

void CrashCapture::uninstall()
{
    if (!isInstalled)
        return;
    for (std::size_t i = 0; i < caughtCount; ++i)
        ::sigaction(caught[i], &previous[i], nullptr);
    isInstalled = false;
}

bool CrashCapture::installed() { return isInstalled; }

std::string CrashCapture::signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "SIG" + std::to_string(signal);
    }
}

std::optional<CrashCapture::Report> CrashCapture::parse(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != "ovra-crash 1")
        return std::nullopt;
    Report report;
    enum { Head, Frames, Maps } part = Head;
    while (std::getline(lines, line)) {
        if (part == Head) {
            if (line.rfind("signal ", 0) == 0)
                report.signal = std::atoi(line.c_str() + 7);
            else if (line.rfind("version ", 0) == 0)
                report.version = line.substr(8);
            else if (line.rfind("at ", 0) == 0)
                report.at = std::atoll(line.c_str() + 3);
            else if (line == "frames")
                part = Frames;
        } else if (part == Frames) {
            if (line == "maps") {
                part = Maps;
                continue;
            }
            if (report.addresses.size() < std::size_t(maxFrames))
                report.addresses.push_back(std::strtoull(line.c_str(), nullptr, 16));
        } else {
            Mapping m;
            char perms[8] = {};
            int pathAt = 0;
            // The skipped %* fields and %n don't count towards the four conversions; %n notes
            // where the path begins. In "1000-2000 r-xp 500 08:01 12 /a" pathAt is 28, the index
            // of the slash. An anonymous mapping has nothing there and keeps an empty path.
            if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %*s %*s %n", &m.start, &m.end, perms, &m.offset, &pathAt) < 4)
                continue;
            if (pathAt > 0 && std::size_t(pathAt) < line.size())
                m.path = line.substr(std::size_t(pathAt));
            report.maps.push_back(std::move(m));
        }
    }
    // A report cut off before its signal line, or with an unreadable number there, counts as none;
    // one cut off later still yields what it has.
    if (report.signal == 0)
        return std::nullopt;
    return report;
}

json::Value CrashCapture::event(const Report& report)
{
    // The report's stack as a call-stack tree of one path, so that it goes through the frames rule
    // the platform's reports do.
    json::Value root;
    // Points at the deepest frame so far: the first address becomes the root, each later one the
    // only child of the one before. The pointer stays valid because a subFrames array isn't
    // changed again once assigned.
    json::Value* level = nullptr;
    for (unsigned long long address : report.addresses) {
        json::Value frame = json::Value::object();
        auto it = std::find_if(report.maps.begin(), report.maps.end(),
                               [address](const Mapping& m) { return address >= m.start && address < m.end; });
        // Entries such as [vdso], anonymous memory and unmapped addresses name no file; their
        // frame stays an empty object but keeps its place in the chain.
        if (it != report.maps.end() && !it->path.empty() && it->path.front() == '/') {
            frame["binaryName"] = baseName(it->path);  // paths hold user names
            // A file replaced since the crash has another build's id.
            long long modified = modifiedMs(it->path);
            if (modified >= 0 && modified <= report.at)
                if (auto id = elfBuildID(it->path))
                    frame["binaryUUID"] = *id;
            // start - offset is where byte 0 of the file would lie in memory. With a mapping at
            // 0x5000 and offset 0x2000, address 0x5100 gives 0x5100 - 0x3000 = 0x2100.
            frame["offsetIntoBinaryTextSegment"] = std::int64_t(address - (it->start - it->offset));
        }
        if (!level) {
            root = frame;
            level = &root;
        } else {
            (*level)["subFrames"] = json::Value::array({frame});
            level = &(*level)["subFrames"][0];
        }
    }
    json::Value tree{{"callStacks", json::Value::array()}};
    if (level)
        tree["callStacks"].push_back({{"threadAttributed", true}, {"callStackRootFrames", json::Value::array({root})}});
    json::Value event{{"type", "crash"},
                      {"at", std::int64_t(report.at)},
                      {"version", report.version},
                      {"frames", SystemReports::frames(tree)},
                      {"signal", report.signal},
                      {"reason", signalName(report.signal)}};
    return event;
}

std::vector<json::Value> CrashCapture::collect(const std::string& folder)
{
    std::vector<std::pair<long long, std::string>> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind("crash-", 0) == 0 && name.size() > 7 && name.ends_with(".report"))
                found.push_back({modifiedMs(folder + "/" + name), folder + "/" + name});
        }
        ::closedir(dir);
    }
    // Ordered by modification time, then by path where the times are equal.
    std::sort(found.begin(), found.end());
    std::vector<json::Value> events;
    for (const auto& [when, path] : found) {
        std::optional<std::string> text;
        try {
            text = files::readRegular(path, 4 << 20);
        } catch (const std::exception&) {
        }
        if (text)
            if (auto report = parse(*text))
                events.push_back(event(*report));
        // Tried even for a file that couldn't be read or parsed, so that it doesn't come up again
        // at every collection.
        try {
            files::remove(path);
        } catch (const std::exception&) {
        }
    }
    return events;
}

std::optional<std::string> elfBuildID(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header))
        return std::nullopt;
    // The entry size must match for the table to be read straight into the structs, and the limit
    // on the count bounds the memory a damaged header can ask for.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 4096)
        return std::nullopt;
    std::vector<Elf64_Phdr> programs(header.e_phnum);
    file.seekg(std::streamoff(header.e_phoff));
    if (!file.read(reinterpret_cast<char*>(programs.data()), std::streamsize(programs.size() * sizeof(Elf64_Phdr))))
        return std::nullopt;
    for (const Elf64_Phdr& program : programs) {
        if (program.p_type != PT_NOTE || program.p_filesz > (1 << 20))
            continue;
        std::string notes(program.p_filesz, '\0');
        file.seekg(std::streamoff(program.p_offset));
        if (!file.read(notes.data(), std::streamsize(notes.size())))
            continue;
        std::size_t at = 0;
        // Name and descriptor are each padded to 4 bytes: a length of 5 takes up 8, a length of 20
        // stays 20.
        auto aligned = [](std::size_t n) { return (n + 3) & ~std::size_t(3); };
        while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
            Elf64_Nhdr note;
            std::memcpy(&note, notes.data() + at, sizeof note);
            std::size_t name = at + sizeof note;
            std::size_t desc = name + aligned(note.n_namesz);
            if (desc + note.n_descsz > notes.size())
                break;
            // The length of 4 includes the zero that ends "GNU", and memcmp compares it too.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(notes.data() + name, "GNU", 4) == 0) {
                static const char hex[] = "0123456789abcdef";
                std::string id;
                for (std::size_t i = 0; i < note.n_descsz; ++i) {
                    auto byte = (unsigned char)notes[desc + i];
                    id += hex[byte >> 4];
                    id += hex[byte & 15];
                }
                return id;
            }
            at = desc + aligned(note.n_descsz);
        }
    }
    return std::nullopt;
}

} // namespace ovra
