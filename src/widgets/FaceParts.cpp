#include "widgets/FaceParts.h"

#include "platform/OvraClock.h"
#include "ui/views/Liveness.h"
#include "ui/views/State.h"
#include "ui/views/View.h"
#include "widgets/WidgetView.h"

#include <memory>
#include <optional>

namespace ovra {

namespace {

struct Shown {
    std::string key;
    std::optional<View> view;
};

} // namespace

View periodicKept(double period, std::function<EquatableValue(SystemTime)> shows, std::function<View(SystemTime)> build)
{
    struct Kept {
        EquatableValue key;
        std::optional<View> view;
    };
    return Component("PeriodicShowing", [=](Scope& s) {
        auto kept = s.state(std::make_shared<Kept>()).get();
        kept->view.reset();
        return LivePeriodic(SystemTime{}, period, [kept, shows, build](const LiveTick& t) {
            SystemTime at = WidgetView::now(t);
            EquatableValue key = shows(at);
            if (!kept->view || !(key == kept->key)) {
                kept->key = std::move(key);
                kept->view = build(at);
            }
            return *kept->view;
        });
    });
}

View periodicShowing(double period, std::function<std::string(SystemTime)> shows, std::function<View(SystemTime)> build)
{
    return periodicKept(period, [shows](SystemTime at) { return EquatableValue::of(shows(at)); }, std::move(build));
}

View clockText(double period, std::function<std::string(SystemTime)> text)
{
    return Component("ClockText", [period, text](Scope& s) {
        // A text depends on nothing but its string: it is kept through rebuilds too.
        auto shown = s.state(std::make_shared<Shown>()).get();
        // Whole periods of application time, whatever the clock's offset.
        return LivePeriodic(OvraClock::toSystem(SystemTime{}), period, [shown, text](const LiveTick& t) {
            std::string now = text(WidgetView::now(t));
            if (!shown->view || now != shown->key) {
                shown->key = std::move(now);
                shown->view = Text(shown->key);
            }
            return *shown->view;
        });
    });
}

View publishedPart(const char* type, std::function<void(Scope&)> watch, std::function<EquatableValue()> shows,
                   std::function<View()> build)
{
    struct Kept {
        EquatableValue key;
        std::optional<View> view;
        std::weak_ptr<char> made;  // the owner's view it was built for
    };
    // Each view the owner makes is a new one: what it builds is built anew.
    auto made = std::make_shared<char>();
    return Component(type, [watch, shows, build, made](Scope& s) {
        auto kept = s.state(std::make_shared<Kept>()).get();
        if (kept->made.lock() != made) {
            kept->made = made;
            kept->view.reset();
        }
        if (watch)
            watch(s);
        EquatableValue now = shows();
        if (!kept->view || !(now == kept->key)) {
            kept->key = std::move(now);
            kept->view = build();
        }
        return *kept->view;
    });
}

} // namespace ovra
