#pragma once

#include "platform/MainLoop.h"
#include "ui/views/EquatableValue.h"
#include "ui/views/Forward.h"

#include <functional>
#include <string>

namespace ovra {

struct LiveTick;

// The parts of a face that change on their own, so that a tick rebuilds only them.

// A redraw at each whole `period` seconds of application time while the window is live (once and
// still otherwise), with the period's start as the tick's date. All of them share one timer, so
// the parts whose periods end together are rebuilt in one update.
View facePeriodic(double period, std::function<View(const LiveTick&)> content);

// A redraw every `period` seconds while the window is live, building the face again only when what
// it shows changed: `shows` names that for a time. Between changes the same view goes back to the
// host, which then skips it (no rebuilding, no measuring). A face made anew by its owner (other
// inputs, new data) is built anew.
View periodicShowing(double period, std::function<std::string(SystemTime)> shows, std::function<View(SystemTime)> build);
// The same with any value compared with `==` naming what the face shows.
View periodicKept(double period, std::function<EquatableValue(SystemTime)> shows, std::function<View(SystemTime)> build);

// A text read from the application clock at each whole `period` seconds of application time while
// the window is live (once, otherwise). The same text gives back the same view, so its node is
// skipped; styling put around it (font, colour, opacity) is built once with the face.
View clockText(double period, std::function<std::string(SystemTime)> text);

// `clockText` when `ticking`, else the text at `now` once.
View timeText(bool ticking, double period, SystemTime now, std::function<std::string(SystemTime)> text);

// A part read again whenever what `watch` observes publishes: `shows` names what it shows, and the
// part is built again only when that changed.
View publishedPart(const char* type, std::function<void(Scope&)> watch, std::function<EquatableValue()> shows,
                   std::function<View()> build);

} // namespace ovra
