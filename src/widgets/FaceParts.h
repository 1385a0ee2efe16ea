#pragma once

#include "platform/MainLoop.h"
#include "platform/Signal.h"
#include "ui/views/EquatableValue.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>

namespace ovra {

// The parts of a face that change on their own, so that a tick rebuilds only them.

// A face read at each whole `period` seconds of application time while the window is live (once
// and still otherwise), built again only when what it shows changed: `shows` names that for a
// time. Between changes nothing is rebuilt or measured. A face made anew by its owner (other inputs,
// new data) is built anew. All faces share one timer, so the faces whose periods end together are
// rebuilt in one update of the host.
View periodicShowing(double period, std::function<std::string(SystemTime)> shows, std::function<View(SystemTime)> build);
// The same with any value compared with `==` naming what the face shows.
View periodicKept(double period, std::function<EquatableValue(SystemTime)> shows, std::function<View(SystemTime)> build);

// A text read from the application clock in the same way, rebuilt only when it changed; styling put
// around it (font, colour, opacity) is built once with the face.
View clockText(double period, std::function<std::string(SystemTime)> text);

// `clockText` when `ticking`, else the text at `now` once.
View timeText(bool ticking, double period, SystemTime now, std::function<std::string(SystemTime)> text);

// A part told of changes through `connect` (none: never), built again only when what it shows
// (`shows`) changed.
View publishedPart(const char* type, std::function<Subscription(std::function<void()>)> connect,
                   std::function<EquatableValue()> shows, std::function<View()> build);

} // namespace ovra
