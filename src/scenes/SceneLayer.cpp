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

namespace ovra {

const EnvironmentKey<std::shared_ptr<SceneSimulation>> sceneSimulation{"sceneSimulation", nullptr};

namespace {

constexpr double stillPicturePeriod = 1.0 / 15;

View pictureCanvas(std::shared_ptr<const SceneFrame> frame)
{
    return CanvasView([frame](Canvas& canvas, Size) { SceneDrawing::drawPictures(canvas, *frame); }, DrawReach::WithinBounds);
}

} // namespace

View SceneLayer(const OverlayTheme& theme, std::shared_ptr<SceneSimulation> sim, bool animate,
                std::optional<SystemTime> urgencyStart)
{
    auto shared = std::make_shared<const OverlayTheme>(theme);
    SystemTime built = systemNow();
    return GeometryReader([shared, sim, animate, urgencyStart, built](Size size) {
               Views stack;
               if (!SceneOrder::drawing(sim->scene.props, SceneOrder::Group::StillPictures).empty()) {
                   stack.push_back(LivePeriodic(built, stillPicturePeriod, [shared, sim](const LiveTick& tick) {
                       SystemTime now = OvraClock::at(tick.date);
                       auto frame = std::make_shared<const SceneFrame>(
                           SceneFrame::capture(*sim, *shared, now, 0, SceneOrder::Group::StillPictures));
                       return pictureCanvas(frame);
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
                       return ZStack({pictureCanvas(moving),
                                      CanvasView([shapes, shared](Canvas& canvas,
                                                                  Size) { SceneDrawing::drawShapes(canvas, *shapes, *shared); },
                                                 DrawReach::WithinBounds)},
                                     Alignment::topLeading());
                   },
                   animate ? "scene.live" : "scene.still"));
               return ZStack(std::move(stack), Alignment::topLeading()).frame(size.width, size.height, Alignment::topLeading());
           })
        .allowsHitTesting(false);
}

} // namespace ovra
