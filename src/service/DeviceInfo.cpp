/*
 * Builds the JSON device record from files under the root folder and from the callbacks in
 * Sources. staticDevice() gathers the lasting part once and caches it in fixed_; deviceInfo()
 * copies that and adds screen rates, power saving and the thermal state afresh. read() turns a
 * failed read into nothing, so a missing file leaves a field out or at a plain default instead of
 * failing the record.
 */
#include "service/DeviceInfo.h"

#include "platform/AppInfo.h"
#include "platform/Files.h"
#include "platform/SystemCounters.h"

#include <nlohmann/json.hpp>

#include <dirent.h>

#include <cmath>
#include <sstream>

namespace ovra {

namespace {

std::string trimmed(std::string s)
{
    auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string unquoted(std::string value)
{
    value = trimmed(std::move(value));
    // Two characters are needed and both ends must be the same mark, so a lone quote stays as it
    // is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// A folder that can't be opened gives an empty list. Sorting makes the result independent of the
// order readdir happens to use.
std::vector<std::string> entries(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind(prefix, 0) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<long long> integerIn(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    try {
        std::size_t used = 0;
        // stoll stops at the first character that isn't part of the number, so the newline ending
        // such a file does no harm: "45000\n" gives 45000. Text without a number throws and
        // becomes nothing.
        long long v = std::stoll(*text, &used);
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

DeviceInfo::DeviceInfo(Sources sources) : sources_(std::move(sources)) {}

std::string DeviceInfo::path(const std::string& relative) const
{
    std::string root = sources_.root;
    // Without this the root "/" and "etc/os-release" would join with a double slash.
    if (!root.empty() && root.back() == '/')
        root.pop_back();
    return root + "/" + relative;
}

std::optional<std::string> DeviceInfo::read(const std::string& relative) const
{
    try {
        return files::readRegular(path(relative), 1 << 20);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

json::Value DeviceInfo::appInfo()
{
    std::string version = AppInfo::version();
    std::string build = AppInfo::build();
    return json::Value{{"version", version.empty() ? "dev" : version}, {"build", build.empty() ? "0" : build}};
}

const json::Value& DeviceInfo::staticDevice() const
{
    if (fixed_)
        return *fixed_;
    json::Value device = json::Value::object();
    long long ramGB = 0;
    if (auto meminfo = read("proc/meminfo")) {
        std::istringstream lines(*meminfo);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("MemTotal:", 0) == 0) {
                double kib = std::strtod(line.c_str() + 9, nullptr);
                // The kernel reports kibibytes and leaves out memory it reserved, so rounding to
                // the nearest gets back to the usual size: 16300000 * 1024 / 2^30 is 15.54 and
                // gives 16.
                ramGB = std::llround(kib * 1024 / double(1ull << 30));
            }
    }
    device["ramGB"] = ramGB;
    // Either may stay empty; trimming the joined text below then takes away the spare space.
    std::string id, version;
    for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
        auto text = read(file);
        if (!text)
            continue;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("ID=", 0) == 0)
                id = unquoted(line.substr(3));
            else if (line.rfind("VERSION_ID=", 0) == 0)
                version = unquoted(line.substr(11));
        }
        // The first readable file settles it, even when it lacks one of the two keys; the files
        // aren't mixed.
        break;
    }
    // The key keeps its name on the wire; here it carries the distribution and its version.
    device["macOS"] = trimmed(id + " " + version);
    if (auto model = read("sys/class/dmi/id/product_name"); model && !trimmed(*model).empty())
        device["model"] = trimmed(*model);
    if (auto chip = SystemCounters(sources_.root).cpuName())
        device["chip"] = *chip;
    if (sources_.gpu)
        if (auto gpu = sources_.gpu(); gpu && !gpu->empty())
            device["gpu"] = *gpu;
    // Kept with whatever was found, so a field missing now stays missing for the life of this
    // object.
    fixed_ = std::make_shared<const json::Value>(std::move(device));
    return *fixed_;
}

std::string DeviceInfo::thermal() const
{
    // 0 nominal, 1 fair (past a passive trip), 2 serious (past a hot trip), 3 critical.
    int level = 0;
    std::string folder = path("sys/class/thermal");
    for (const std::string& zone : entries(folder, "thermal_zone")) {
        auto temp = integerIn(read("sys/class/thermal/" + zone + "/temp"));
        if (!temp)
            continue;
        for (const std::string& trip : entries(folder + "/" + zone, "trip_point_")) {
            auto suffix = trip.rfind("_type");
            if (suffix == std::string::npos || suffix + 5 != trip.size())
                continue;
            // The files come in pairs: trip_point_0_type gives the stem trip_point_0, whose limit
            // stands in trip_point_0_temp.
            std::string stem = trip.substr(0, suffix);
            auto type = read("sys/class/thermal/" + zone + "/" + trip);
            auto at = integerIn(read("sys/class/thermal/" + zone + "/" + stem + "_temp"));
            // A limit of zero or less is ignored, as ordinary temperatures would count as past it.
            if (!type || !at || *at <= 0 || *temp < *at)
                continue;
            std::string kind = trimmed(*type);
            int reached = kind == "critical" ? 3 : kind == "hot" ? 2 : kind == "passive" ? 1 : 0;
            // The worst trip of all zones wins. A zone at 96000 (thousandths of a degree) with
            // passive at 90000, hot at 95000 and critical at 105000 reaches 2, "serious".
            level = std::max(level, reached);
        }
    }
    static const char* names[] = {"nominal", "fair", "serious", "critical"};
    return names[level];
}

json::Value DeviceInfo::deviceInfo() const
{
    json::Value device = staticDevice();
    json::Value hz = json::Value::array();
    if (sources_.screenRates)
        for (int rate : sources_.screenRates())
            hz.push_back(rate);
    device["hz"] = std::move(hz);
    bool lowPower = false;
    // A missing callback and a missing answer both count as off.
    if (sources_.powerSaver)
        lowPower = sources_.powerSaver().value_or(false);
    device["lowPower"] = lowPower;
    device["thermal"] = thermal();
    return device;
}

} // namespace ovra
