/*
 * Serves pictures by theme id from one map that image() fills on demand and prewarm() fills ahead
 * of time. Both load through shipped() and store the result under the id, so whichever comes first
 * spares the other the decoding. The map has no lock, which is why these calls must stay on one
 * thread.
 */
#include "service/onboarding/TileImages.h"

#include "platform/MainLoop.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "ui/Image.h"

#include <map>

namespace ovra::onboarding::TileImages {

namespace {

std::map<std::string, std::shared_ptr<const Image>>& cache()
{
    static std::map<std::string, std::shared_ptr<const Image>> images;
    return images;
}

std::shared_ptr<const Image> shipped(const std::string& themeID)
{
    std::optional<Image> picture = ThemeThumbnails::standIn(themeID);
    if (!picture)
        return nullptr;
    return std::make_shared<const Image>(std::move(*picture));
}

} // namespace

std::shared_ptr<const Image> image(const std::string& themeID)
{
    if (auto found = cache().find(themeID); found != cache().end())
        return found->second;
    // A missing picture is not stored, so an id without one is looked up again at each call.
    auto picture = shipped(themeID);
    if (picture)
        cache()[themeID] = picture;
    return picture;
}

std::vector<Job> prewarmSchedule(const std::vector<std::string>& themeIDs)
{
    std::vector<Job> jobs;
    // With three ids and the second one kept, the jobs run at 0.8 s and 0.9 s.
    for (size_t i = 0; i < themeIDs.size(); ++i)
        if (!isCached(themeIDs[i]))
            jobs.push_back({themeIDs[i], std::chrono::duration<double>(prewarmDelaySeconds + double(i) * prewarmStepSeconds)});
    return jobs;
}

void prewarm(const std::vector<std::string>& themeIDs)
{
    for (Job& job : prewarmSchedule(themeIDs)) {
        MainLoop::main()
            .after(std::chrono::duration_cast<Duration>(job.delay),
                   [id = std::move(job.themeID)] {
                       // image(), or a job for the same id, may have stored the picture during the
                       // delay.
                       if (isCached(id))
                           return;
                       // standIn decodes the whole picture, so the grid later draws from memory.
                       if (auto picture = shipped(id))
                           cache()[id] = std::move(picture);
                   })
            .release();
    }
}

bool isCached(const std::string& themeID) { return cache().count(themeID) > 0; }

// Pictures already handed out live on through their shared pointers, and jobs still scheduled can
// fill the map again.
void clearForTesting() { cache().clear(); }

} // namespace ovra::onboarding::TileImages
