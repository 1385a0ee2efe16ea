#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ovra::test {

// A fresh folder standing for the user's home and XDG folders, removed at the end of the test.
class ScratchHome {
public:
    ScratchHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ovra-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        for (auto [variable, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                     {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
            std::filesystem::create_directories(path_ + "/" + sub);
            std::filesystem::permissions(path_ + "/" + sub, std::filesystem::perms::owner_all);
            ::setenv(variable, (path_ + "/" + sub).c_str(), 1);
        }
        ::setenv("HOME", path_.c_str(), 1);
        ::unsetenv("CFFIXED_USER_HOME");
    }
    ~ScratchHome() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace ovra::test
