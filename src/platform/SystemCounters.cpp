/*
 * Reads kernel text files afresh on each query and parses them into numbers or a name. The queries
 * share the same small helpers: contents() turns a read failure into an empty optional,
 * forEachLine() walks the text, and words() and unsignedNumber() take a line apart. The object
 * holds nothing but the root path, so rates and differences between samples are left to the
 * caller.
 */
#include "platform/SystemCounters.h"

#include "platform/Files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <vector>

namespace ovra {

namespace {

// Turns a std::system_error from the read into an empty result; other exceptions pass through.
std::optional<std::string> contents(const std::string& path)
{
    try {
        return files::read(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> unsignedNumber(std::string_view text)
{
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be digits that fit 64 bits: "12kB", "-1", an empty text and an
    // overflowing number all give nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The whitespace-separated words of a line, as views into it (read once a sample: no streams).
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Calls `each` with every line of `text`, without its newline.
template <class Each>
void forEachLine(std::string_view text, Each each)
{
    // `each` returns true to go on and false to stop. A newline at the very end adds no empty
    // line, but blank lines in between are passed on.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!each(line))
            return;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

} // namespace

SystemCounters::SystemCounters(std::string root) : root_(std::move(root))
{
    // path() simply appends, so the root must end in a slash: "/tmp/x" becomes "/tmp/x/", and an
    // empty root becomes "/".
    if (root_.empty() || root_.back() != '/')
        root_ += '/';
}

std::string SystemCounters::path(const char* relative) const { return root_ + relative; }

std::optional<SystemCounters::Ticks> SystemCounters::ticks() const
{
    auto text = contents(path("proc/stat"));
    if (!text)
        return std::nullopt;
    std::optional<Ticks> out;
    forEachLine(*text, [&](std::string_view line) {
        // Matches the summary line alone; the per-processor lines start with "cpu0", "cpu1" and so
        // on.
        auto w = words(line);
        if (w.empty() || w[0] != "cpu")
            return true;
        // user nice system idle iowait irq softirq steal; older kernels stop early.
        std::uint64_t field[8] = {};
        // Columns the line lacks stay 0. Those after the eighth are guest times, which the kernel
        // already includes in user and nice, so adding them would count them twice.
        for (std::size_t i = 0; i < 8 && i + 1 < w.size(); ++i) {
            auto n = unsignedNumber(w[i + 1]);
            if (!n)
                return false;
            field[i] = *n;
        }
        // The label and four numbers are the minimum, since without idle the total would be
        // meaningless.
        if (w.size() < 5)
            return false;
        Ticks t;
        // For "cpu 10 2 3 80 5 1 1 0", busy is 17 and total is 17 + 80 + 5 = 102.
        t.busy = field[0] + field[1] + field[2] + field[5] + field[6] + field[7];
        t.total = t.busy + field[3] + field[4];
        out = t;
        return false;
    });
    return out;
}

std::optional<double> SystemCounters::memoryInUse() const
{
    auto text = contents(path("proc/meminfo"));
    if (!text)
        return std::nullopt;
    std::optional<std::uint64_t> total, available;
    forEachLine(*text, [&](std::string_view line) {
        auto w = words(line);
        if (w.size() >= 2 && w[0] == "MemTotal:")
            total = unsignedNumber(w[1]);
        else if (w.size() >= 2 && w[0] == "MemAvailable:")
            available = unsignedNumber(w[1]);
        return true;
    });
    // A zero total is refused because it is the divisor below.
    if (!total || !available || *total == 0)
        return std::nullopt;
    // Both values are in the same unit, which cancels out: 16000 total with 4000 available gives
    // 0.75. Should available exceed total, the result is held at 0.
    double used = 1 - double(*available) / double(*total);
    return used < 0 ? 0 : used;
}

std::optional<SystemCounters::Bytes> SystemCounters::bytes() const
{
    auto text = contents(path("proc/net/dev"));
    if (!text)
        return std::nullopt;
    Bytes sum;
    int interfaces = 0;
    forEachLine(*text, [&](std::string_view line) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return true;  // the two heading lines
        // Splitting at the colon first also handles a counter written right against it, as in
        // "eth0:123".
        auto name = words(line.substr(0, colon));
        auto w = words(line.substr(colon + 1));
        // Receive: bytes packets errs drop fifo frame compressed multicast; then transmit: bytes …
        if (name.size() != 1 || w.size() < 9)
            return true;
        auto down = unsignedNumber(w[0]);
        auto up = unsignedNumber(w[8]);
        if (!down || !up)
            return true;
        // Counted before the loopback test, so a machine with only "lo" reports zero traffic
        // instead of nothing.
        ++interfaces;
        if (name[0].starts_with("lo"))
            return true;
        sum.down += *down;
        sum.up += *up;
        return true;
    });
    if (interfaces == 0)
        return std::nullopt;
    return sum;
}

std::optional<std::string> SystemCounters::cpuName() const
{
    auto text = contents(path("proc/cpuinfo"));
    if (!text)
        return std::nullopt;
    std::optional<std::string> name;
    forEachLine(*text, [&](std::string_view line) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return true;
        auto key = words(line.substr(0, colon));
        // Comparing words ignores the tabs before the colon, and the separate "model" line, having
        // one word, doesn't match.
        if (key.size() != 2 || key[0] != "model" || key[1] != "name")
            return true;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && isSpace(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && isSpace(value.back()))
            value.remove_suffix(1);
        if (!value.empty())
            name = std::string(value);
        // Stops at the first match even when its value is empty, leaving the result empty.
        return false;
    });
    return name;
}

std::optional<SystemCounters::Energy> SystemCounters::packageEnergy() const
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> zones;
    // The error-code overloads make a missing or unreadable folder end the loop without throwing;
    // zones found so far are still tried.
    for (fs::directory_iterator it(path("sys/class/powercap"), error), end; !error && it != end; it.increment(error))
        zones.push_back(it->path().string());
    // Directory order is unspecified; sorting makes the choice between several matching zones
    // repeatable.
    std::sort(zones.begin(), zones.end());
    auto numberIn = [](const std::string& file) -> std::optional<std::uint64_t> {
        auto text = contents(file);
        if (!text)
            return std::nullopt;
        auto w = words(*text);
        return w.size() == 1 ? unsignedNumber(w[0]) : std::nullopt;
    };
    for (const auto& zone : zones) {
        auto name = contents(zone + "/name");
        // Comparing as words drops the newline that ends the name file.
        if (!name || words(*name) != std::vector<std::string_view>{"package-0"})
            continue;
        auto energy = numberIn(zone + "/energy_uj");
        if (!energy)
            continue;
        // An unreadable range becomes 0, meaning unknown, and doesn't discard the energy reading.
        return Energy{*energy, numberIn(zone + "/max_energy_range_uj").value_or(0)};
    }
    return std::nullopt;
}

} // namespace ovra
