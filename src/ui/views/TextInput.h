#pragma once

#include "ui/views/State.h"

#include <functional>
#include <string>

namespace ovra {

// A single-line text field: Return calls onSubmit.
View TextField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit = {});
// A single-line field that shows a bullet for each character, keeps its text off the clipboard and
// moves by line, not by word.
View SecureField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit = {});
// A multi-line editor: Return starts a new line.
View TextEditor(Binding<std::string> text, std::string placeholder = {});
// A multi-line editor that grows with its text from `minLines` to `maxLines` lines of its font,
// whatever height it is offered, and scrolls beyond.
View TextEditor(Binding<std::string> text, std::string placeholder, int minLines, int maxLines);

} // namespace ovra
