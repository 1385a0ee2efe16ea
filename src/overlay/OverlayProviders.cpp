/*
 * Supplies the drawing callbacks of views in two ways: a shared set that fills in only the
 * background, and a check that turns a missing set into an exception, so callers can use the
 * returned reference without a null test.
 */
#include "overlay/OverlayProviders.h"

#include "kit/StillBackground.h"
#include "ui/views/View.h"

#include <stdexcept>
#include <string>

namespace ovra {

const OverlayProviders& OverlayProviders::stills()
{
    static const OverlayProviders providers{
        .background = [](const BackgroundRequest& r) -> View { return StillBackground(*r.theme); },
    };
    return providers;
}

const OverlayProviders& OverlayProviders::of(const OverlayProviders* given, const char* view)
{
    if (!given)
        throw std::logic_error(std::string(view) + " was built without its providers: give it the app's "
                               "(ThemeRendering::providers()) or, in a test, OverlayProviders::stills().");
    return *given;
}

} // namespace ovra
