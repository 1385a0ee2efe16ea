#include "platform/SystemCounters.h"

#include "platform/Files.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace ovra {

namespace {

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
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

SystemCounters::SystemCounters(std::string root) : root_(std::move(root))
{
    if (root_.empty() || root_.back() != '/')
        root_ += '/';
}

std::string SystemCounters::path(const char* relative) const { return root_ + relative; }

std::optional<SystemCounters::Ticks> SystemCounters::ticks() const
{
    auto text = contents(path("proc/stat"));
    if (!text)
        return std::nullopt;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        auto w = words(line);
        if (w.empty() || w[0] != "cpu")
            continue;
        // user nice system idle iowait irq softirq steal; older kernels stop early.
        std::uint64_t field[8] = {};
        for (std::size_t i = 0; i < 8 && i + 1 < w.size(); ++i) {
            auto n = unsignedNumber(w[i + 1]);
            if (!n)
                return std::nullopt;
            field[i] = *n;
        }
        if (w.size() < 5)
            return std::nullopt;
        Ticks t;
        t.busy = field[0] + field[1] + field[2] + field[5] + field[6] + field[7];
        t.total = t.busy + field[3] + field[4];
        return t;
    }
    return std::nullopt;
}

std::optional<double> SystemCounters::memoryInUse() const
{
    auto text = contents(path("proc/meminfo"));
    if (!text)
        return std::nullopt;
    std::optional<std::uint64_t> total, available;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        auto w = words(line);
        if (w.size() < 2)
            continue;
        if (w[0] == "MemTotal:")
            total = unsignedNumber(w[1]);
        else if (w[0] == "MemAvailable:")
            available = unsignedNumber(w[1]);
    }
    if (!total || !available || *total == 0)
        return std::nullopt;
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
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;  // the two heading lines
        auto name = words(line.substr(0, colon));
        auto w = words(line.substr(colon + 1));
        // Receive: bytes packets errs drop fifo frame compressed multicast; then transmit: bytes …
        if (name.size() != 1 || w.size() < 9)
            continue;
        auto down = unsignedNumber(w[0]);
        auto up = unsignedNumber(w[8]);
        if (!down || !up)
            continue;
        ++interfaces;
        if (name[0].starts_with("lo"))
            continue;
        sum.down += *down;
        sum.up += *up;
    }
    if (interfaces == 0)
        return std::nullopt;
    return sum;
}

} // namespace ovra
