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

} // namespace ovra
