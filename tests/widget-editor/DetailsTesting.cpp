#include "DetailsTesting.h"

#include "themes/Scene.h"

namespace ovra::testing {

// Out of line so that the inspector tests don't all read the scene's header.
WidgetSpot DetailsTest::widget(int index) const
{
    return session->scene().widgets.at(std::size_t(index));
}

} // namespace ovra::testing
