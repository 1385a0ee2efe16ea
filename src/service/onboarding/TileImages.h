#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ovra {
class Image;
}

namespace ovra::onboarding {

// The setup's theme grid pictures: the shipped thumbnails, decoded once and kept for the process.
// Main thread only.
namespace TileImages {

// The first warm-up job runs this long after prewarm(), the next ones this much apart.
constexpr double prewarmDelaySeconds = 0.8;
constexpr double prewarmStepSeconds = 0.05;

// The kept picture, else the shipped one (kept when there is one); nothing when none ships.
std::shared_ptr<const Image> image(const std::string& themeID);

struct Job {
    std::string themeID;
    std::chrono::duration<double> delay;
};
// The jobs prewarm() schedules: each id not yet kept, at its position's delay (kept ids still count).
std::vector<Job> prewarmSchedule(const std::vector<std::string>& themeIDs);
// Decodes the shipped pictures of `themeIDs` on the main loop, one job each, spread over time.
void prewarm(const std::vector<std::string>& themeIDs);

// Whether the picture of the id is kept (for tests and benchmarks).
bool isCached(const std::string& themeID);
// Forgets every kept picture (for tests and benchmarks).
void clearForTesting();

} // namespace TileImages

} // namespace ovra::onboarding
