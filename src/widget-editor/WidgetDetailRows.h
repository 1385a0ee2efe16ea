#pragma once

#include "themes/OverlayTheme.h"
#include "themes/WidgetOptions.h"
#include "themes/WidgetSpot.h"
#include "ui/views/Forward.h"
#include "ui/views/State.h"
#include "widgets/WidgetScreen.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

// The inspector's row builders, shared by the files of its row families. Every row is a grid row
// of a label cell and a control.
namespace DetailRows {

// What the rows work on. Reads go through the binding each time, so a write never starts from a
// copy taken when the popover was built.
struct Context {
    Binding<WidgetSpot> spot;
    WidgetScreen screen = WidgetScreen::Widgets;
    OverlayTheme theme;

    WidgetSpot current() const { return spot.get(); }
    WidgetOptions options() const;
    // Reads the widget, lets `change` edit it and writes it back.
    void edit(const std::function<void(WidgetSpot&)>& change) const;
    // The same for its options; an all-unset record is stored as none.
    void editOptions(const std::function<void(WidgetOptions&)>& change) const;
};

View name(const Context& c, std::string title);
View note(const Context& c, std::string text);
// A single-line field in its themed box.
View field(const Context& c, std::string prompt, Binding<std::string> text, std::function<void()> onSubmit = {});
// A field that keeps what the user types while it has the focus and shows `shown` (the stored,
// normalised text) otherwise.
View draftField(const Context& c, std::string id, std::string prompt, std::function<std::string()> shown,
                std::function<void(const std::string&)> typed);
// The label, title and caption rows: empty text unsets the field, else its first 40 characters.
View textRow(const Context& c, std::string title, std::string prompt, std::optional<std::string> WidgetOptions::*field);
View timeFormatRow(const Context& c);
View workdayRows(const Context& c);
View hourPicker(const Context& c, Binding<double> hours, double lower, double upper);

// The rows of each family.
Views kindRows(const Context& c);
Views timeRows(const Context& c, const std::string& look);
Views meetingsRows(const Context& c, const std::string& look);
Views dayRows(const Context& c, const std::string& look);
Views noteRows(const Context& c);
Views pictureRows(const Context& c);
Views musicRows(const Context& c);
Views weatherRows(const Context& c);
Views systemRows(const Context& c);

// The personal note of kinds and looks that have nothing to set.
inline constexpr const char* personalNote = "Ovra fills this in. People you share the theme with see their own.";

} // namespace DetailRows

} // namespace ovra
