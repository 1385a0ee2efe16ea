/*
 * Finds the font files the application brings or borrows from the system and makes them known to
 * the font registry. A fixed table ties each face to a folder and a file name pattern; `files`
 * walks those folders, and `registerFonts` first sets the substitutes for faces of other systems,
 * then adds the files found.
 */
#include "themes/BundledFonts.h"

#include "platform/FontRegistry.h"

#include <algorithm>
#include <filesystem>

namespace ovra::BundledFonts {

namespace {

struct Source {
    std::string_view face;
    std::string_view folder;  // under the resource folder, or absolute
    std::string_view prefix;  // of the file names that belong to the face
    std::string_view extension;
};

const Source sources[] = {
    {"Instrument Serif", "fonts/node_modules/@fontsource/instrument-serif/files", "instrument-serif-latin-", ".woff"},
    {"Fraunces", "fonts/node_modules/@fontsource/fraunces/files", "fraunces-latin-", ".woff"},
    {"Space Grotesk", "fonts/node_modules/@fontsource/space-grotesk/files", "space-grotesk-latin-", ".woff"},
    {"JetBrains Mono", "/usr/share/fonts/truetype/jetbrains-mono", "JetBrainsMono", ".ttf"},
    {"VT323", "fonts/node_modules/@fontsource/vt323/files", "vt323-latin-", ".woff"},
    {"Outfit", "fonts/node_modules/@fontsource/outfit/files", "outfit-latin-", ".woff"},
};

bool endsWith(std::string_view s, std::string_view suffix)
{
    // The size test has to come first: with a shorter `s` the subtraction would wrap and `substr`
    // would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

const std::vector<std::string_view>& faces()
{
    static const std::vector<std::string_view> list = [] {
        std::vector<std::string_view> out;
        for (const auto& s : sources)
            out.push_back(s.face);
        return out;
    }();
    return list;
}

std::vector<std::string> files()
{
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    for (const auto& source : sources) {
        fs::path folder(source.folder);
        // An absolute folder, such as the one for JetBrains Mono, is used as it stands.
        if (folder.is_relative())
            folder = fs::path(OVRA_RESOURCE_DIR) / folder;
        std::error_code error;
        std::vector<std::string> found;
        // The error code overloads don't throw: a folder that can't be opened sets `error` and
        // ends the loop, and the next source is still tried.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            // For Fraunces, "fraunces-latin-400-normal.woff" passes, the same name ending in
            // ".woff2" fails on the extension, and "fraunces-latin-ext-400-normal.woff" has the
            // right prefix and is stopped only by the last test.
            std::string name = it->path().filename().string();
            // "latin-" excludes the "latin-ext-" files, which only add letters of other scripts.
            bool ours = name.rfind(source.prefix, 0) == 0 && endsWith(name, source.extension)
                && name.find("latin-ext-") == std::string::npos;
            if (ours && it->is_regular_file(error))
                found.push_back(it->path().string());
        }
        // Directory iteration has no set order; sorting within each source makes the result
        // repeatable while the table's order of faces stays.
        std::sort(found.begin(), found.end());
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

const std::vector<std::pair<std::string, std::string>>& standIns()
{
    static const std::vector<std::pair<std::string, std::string>> list{
        {"PingFang SC", "Noto Sans CJK SC"},
        {"Hiragino Sans", "Noto Sans CJK JP"},
        {"Hiragino Mincho ProN", "Noto Serif CJK JP"},
    };
    return list;
}

int registerFonts()
{
    FontRegistry::substitute(standIns());
    return FontRegistry::addApplicationFonts(files());
}

} // namespace ovra::BundledFonts
