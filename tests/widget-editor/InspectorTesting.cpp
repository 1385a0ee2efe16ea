#include "InspectorTesting.h"

#include "themes/Scene.h"

namespace ovra::testing {

// Out of line so that the inspector tests don't all read the scene's header.
WidgetSpot InspectorTest::widget(int index) const
{
    return session->scene().widgets.at(std::size_t(index));
}

} // namespace ovra::testing
