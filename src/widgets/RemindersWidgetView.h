#pragma once

#include "platform/Geometry.h"
#include "platform/MainLoop.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Forward.h"
#include "widgets/RemindersSource.h"

#include <optional>
#include <string>

namespace ovra {

class Workspace;

// A short list of open to-dos (today's and overdue ones of every list, or all of one list) with a
// check that ticks one off; without access it says so and offers the way in. Live, it watches the
// source while it is on screen in a live window; a preview shows the samples, watches nothing and
// ignores taps.
class RemindersWidgetView {
public:
    RemindersWidgetView(OverlayTheme theme, std::optional<std::string> list, bool live, std::optional<Size> box,
                        RemindersSource& source);

    View body() const;

    // 5 without a box (or with one whose height isn't a number), else one per 40 pt below a 30 pt header.
    int rowLimit() const;
    // The line under a to-do's title: "Overdue · 9:00 AM", the time today, else the day; one due on a
    // day without a time is overdue only from the next day, and reads "Today" on its own.
    struct DueLine {
        std::string text;
        bool overdue = false;
    };
    static std::optional<DueLine> dueLine(const RemindersSource::Item& item, SystemTime now);
    // The folder the "Show Folder" button opens: the nearest existing one of the root.
    static std::string nearestFolder(const std::string& root);

    const OverlayTheme theme;
    const std::optional<std::string> list;
    const bool live;
    const std::optional<Size> box;

private:
    View content() const;
    View row(const RemindersSource::Item& item) const;
    RemindersSource& source_;
};

} // namespace ovra
