#include "scenes/SceneLayer.h"

#include "platform/OvraClock.h"
#include "scenes/SceneDrawing.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "ui/Canvas.h"
#include "ui/Layer.h"
#include "ui/views/GeometryReader.h"
#include "ui/views/Leaves.h"
#include "ui/views/Liveness.h"
#include "ui/views/Stacks.h"
#include "ui/views/TimelineView.h"

#include <algorithm>
#include <thread>

namespace ovra {

const EnvironmentKey<std::shared_ptr<SceneSimulation>> sceneSimulation{"sceneSimulation", nullptr};

namespace {

constexpr double stillPicturePeriod = 1.0 / 15;

View pictureCanvas(std::shared_ptr<const SceneFrame> frame)
{
    return CanvasView([frame](Canvas& canvas, Size) { SceneDrawing::drawPictures(canvas, *frame); }, DrawReach::WithinBounds);
}

// Whether two frames of pictures draw the same pixels.
bool samePictures(const SceneFrame& a, const SceneFrame& b)
{
    if (a.size != b.size || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        const SceneFrame::Item &x = a.items[i], &y = b.items[i];
        if (x.picture != y.picture || x.position != y.position || x.rotation != y.rotation || x.scale != y.scale ||
            x.breath != y.breath || x.opacity != y.opacity || x.look.size != y.look.size || x.look.anchor != y.look.anchor ||
            x.look.blend != y.look.blend)
            return false;
    }
    return true;
}

// At most this many canvases for the moving part; a scene scattered wider is drawn on one.
constexpr std::size_t maxCanvases = 8;

// The canvases of the last frame, each given again while its group draws the same, so that a
// part of the scene at rest (lights between blinks, a prop far from the moving ones) is neither
// redrawn nor composed again.
struct MovingCanvases {
    struct Kept {
        Rect box;
        std::shared_ptr<const SceneFrame> moving, shapes;
        View view;
    };
    std::vector<Kept> last;
};

// A large canvas is drawn in bands at once, one per core up to four; a small one in one piece on
// the calling thread, where waking threads would cost more than it saves.
int bandsFor(const Rect& box)
{
    constexpr double bandedPixels = 256 * 1024;
    if (box.width * box.height < bandedPixels)
        return 1;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

View groupCanvas(const Rect& box, std::shared_ptr<const SceneFrame> moving, std::shared_ptr<const SceneFrame> shapes,
                 std::shared_ptr<const OverlayTheme> theme)
{
    return CanvasView(
               [moving, shapes, theme, box](Canvas& canvas, Size) {
                   canvas.translate(-box.x, -box.y);
                   canvas.drawInBands(bandsFor(box), [&](Canvas& band, const Rect& area) {
                       SceneDrawing::drawPictures(band, *moving, area);
                       SceneDrawing::drawShapes(band, *shapes, *theme, area);
                   });
               },
               DrawReach::WithinBounds)
        .frame(box.width, box.height, Alignment::topLeading())
        .offset(box.x, box.y);
}

// The still pictures' view of the last tick, given again while they draw the same: an unchanged
// view value draws nothing anew, so resting pictures cost no redraw 15 times a second.
struct StillPictures {
    std::shared_ptr<const SceneFrame> frame;
    std::optional<View> view;
};

} // namespace

View SceneLayer(const OverlayTheme& theme, std::shared_ptr<SceneSimulation> sim, bool animate,
                std::optional<SystemTime> urgencyStart)
{
    auto shared = std::make_shared<const OverlayTheme>(theme);
    SystemTime built = systemNow();
    return GeometryReader([shared, sim, animate, urgencyStart, built](Size size) {
               Views stack;
               if (!SceneOrder::drawing(sim->scene.props, SceneOrder::Group::StillPictures).empty()) {
                   auto last = std::make_shared<StillPictures>();
                   stack.push_back(LivePeriodic(built, stillPicturePeriod, [shared, sim, last](const LiveTick& tick) {
                       SystemTime now = OvraClock::at(tick.date);
                       auto frame = std::make_shared<const SceneFrame>(
                           SceneFrame::capture(*sim, *shared, now, 0, SceneOrder::Group::StillPictures));
                       if (!last->view || !samePictures(*last->frame, *frame)) {
                           last->frame = frame;
                           last->view = pictureCanvas(frame);
                       }
                       return *last->view;
                   }));
               }
               auto kept = std::make_shared<MovingCanvases>();
               stack.push_back(TimelineView(
                   TimelineSchedule::animation(!animate),
                   [shared, sim, animate, urgencyStart, size, kept](const TimelineContext& context) {
                       SystemTime now = OvraClock::at(context.date);
                       double urgency = SceneDrawing::urgencyValue(urgencyStart, now);
                       sim->size = size;
                       if (animate)
                           sim->step(now);
                       // Canvases as small as what they draw, one per group of props whose boxes
                       // don't meet: in each, moving pictures beneath everything else, as two
                       // canvases would lie, and only the pixels they reach redrawn.
                       auto groups = SceneDrawing::groups(
                           SceneFrame::capture(*sim, *shared, now, urgency, SceneOrder::Group::MovingPictures),
                           SceneFrame::capture(*sim, *shared, now, urgency, SceneOrder::Group::Canvas), *shared, maxCanvases);
                       std::vector<MovingCanvases::Kept> next;
                       Views canvases;
                       for (std::size_t i = 0; i < groups.size(); ++i) {
                           SceneDrawing::Group& g = groups[i];
                           if (i < kept->last.size()) {
                               const MovingCanvases::Kept& before = kept->last[i];
                               if (before.box == g.box && SceneDrawing::sameDrawing(*before.moving, g.moving) &&
                                   SceneDrawing::sameDrawing(*before.shapes, g.shapes)) {
                                   next.push_back(before);
                                   canvases.push_back(before.view);
                                   continue;
                               }
                           }
                           auto moving = std::make_shared<const SceneFrame>(std::move(g.moving));
                           auto shapes = std::make_shared<const SceneFrame>(std::move(g.shapes));
                           View view = groupCanvas(g.box, moving, shapes, shared);
                           next.push_back({g.box, moving, shapes, view});
                           canvases.push_back(view);
                       }
                       kept->last = std::move(next);
                       if (canvases.empty())
                           return EmptyView();
                       if (canvases.size() == 1)
                           return canvases[0];
                       return ZStack(std::move(canvases), Alignment::topLeading());
                   },
                   animate ? "scene.live" : "scene.still"));
               return ZStack(std::move(stack), Alignment::topLeading()).frame(size.width, size.height, Alignment::topLeading());
           })
        .allowsHitTesting(false);
}

} // namespace ovra
