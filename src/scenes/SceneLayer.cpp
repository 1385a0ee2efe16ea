#include "scenes/SceneLayer.h"

#include "platform/OvraClock.h"
#include "scenes/SceneDrawing.h"
#include "scenes/SceneSimulation.h"
#include "themes/OverlayTheme.h"
#include "ui/Canvas.h"
#include "ui/InlineFills.h"
#include "ui/Layer.h"
#include "ui/views/GeometryReader.h"
#include "ui/views/Leaves.h"
#include "ui/views/Liveness.h"
#include "ui/views/Stacks.h"
#include "ui/views/TimelineView.h"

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
               stack.push_back(TimelineView(
                   TimelineSchedule::animation(!animate),
                   [shared, sim, animate, urgencyStart, size](const TimelineContext& context) {
                       SystemTime now = OvraClock::at(context.date);
                       double urgency = SceneDrawing::urgencyValue(urgencyStart, now);
                       sim->size = size;
                       if (animate)
                           sim->step(now);
                       auto moving = std::make_shared<const SceneFrame>(
                           SceneFrame::capture(*sim, *shared, now, urgency, SceneOrder::Group::MovingPictures));
                       auto shapes = std::make_shared<const SceneFrame>(
                           SceneFrame::capture(*sim, *shared, now, urgency, SceneOrder::Group::Canvas));
                       // One canvas, as small as what it draws: moving pictures beneath everything
                       // else, as two canvases would lie, and only the pixels they reach redrawn.
                       Rect box = SceneDrawing::extent(*moving, *shared).united(SceneDrawing::extent(*shapes, *shared));
                       if (box.isEmpty())
                           return EmptyView();
                       return CanvasView(
                                  [moving, shapes, shared, box](Canvas& canvas, Size) {
                                      canvas.translate(-box.x, -box.y);
                                      withFillsInLine([&] {
                                          SceneDrawing::drawPictures(canvas, *moving);
                                          SceneDrawing::drawShapes(canvas, *shapes, *shared);
                                      });
                                  },
                                  DrawReach::WithinBounds)
                           .frame(box.width, box.height, Alignment::topLeading())
                           .offset(box.x, box.y);
                   },
                   animate ? "scene.live" : "scene.still"));
               return ZStack(std::move(stack), Alignment::topLeading()).frame(size.width, size.height, Alignment::topLeading());
           })
        .allowsHitTesting(false);
}

} // namespace ovra
