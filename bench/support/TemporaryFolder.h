#pragma once

#include <string>

namespace ovra::bench {

// A fresh folder for one benchmark's files ("ovra-bench-<name>-XXXXXX" in `parent`, by default the
// temporary folder), removed with everything in it when this goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& name, const std::string& parent = {});
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace ovra::bench
