/*
 * Ties a uniquely named folder on disk to an object's lifetime: the constructor makes it or
 * throws, the destructor deletes it.
 */
#include "TemporaryFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace ovra::bench {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(const std::string& name, const std::string& parent)
{
    fs::path in = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
    std::string pattern = (in / ("ovra-bench-" + name + "-XXXXXX")).string();
    // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder for the benchmark in " + in.string());
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    // With an error code, a failed removal is dropped instead of throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

} // namespace ovra::bench
