/*
 * Gives tests real files and a known time zone, and takes both back when the helper objects go out
 * of scope. Text moves as raw bytes, so CRLF line ends reach the code under test just as a test
 * wrote them.
 */
#pragma once
#include "platform/MainLoop.h"

#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ovra::test {

// Sets the process's time zone (TZ and ICU's default) for the life of the object.
class ScopedZone {
public:
    // The old zone is copied before set overwrites TZ. A TZ that was unset is put back as an
    // explicit UTC.
    explicit ScopedZone(const std::string& id) : old_(std::getenv("TZ") ? std::getenv("TZ") : "UTC") { set(id); }
    ~ScopedZone() { set(old_); }

private:
    static void set(const std::string& id)
    {
        ::setenv("TZ", id.c_str(), 1);
        ::tzset();
        // adoptDefault takes ownership of the new zone, so it isn't deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    }
    std::string old_;
};

// A fresh folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp replaces the X's in place, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "ovra-calendars-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A UTC time from "yyyy-MM-ddTHH:mm:ssZ".
inline SystemTime utc(const std::string& text)
{
    std::tm tm{};
    ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    // timegm reads the fields as UTC whatever TZ says; mktime would shift them.
    return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

inline std::string fixture(const std::string& name) { return readText(std::string(OVRA_TEST_DATA) + "/ics/" + name); }

} // namespace ovra::test
