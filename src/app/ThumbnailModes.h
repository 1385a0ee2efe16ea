#pragma once

#include <string>

namespace ovra {

// `--draw-thumbnails`: the thumbnail helper child. Returns its exit status.
int runDrawThumbnails(int argc, char** argv);
// `--thumbnails FOLDER`: the export of the shipped thumbnails. Returns its exit status.
int runThumbnailExport(int argc, char** argv, const std::string& folder);

} // namespace ovra
