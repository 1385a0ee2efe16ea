#pragma once

#include "platform/MainLoop.h"

#include <string>
#include <vector>

namespace ovra {

// The fixed words and quotes of the library notes, and the day number that picks the note of a day.
namespace NoteLibrary {

struct Word {
    const char* word;
    const char* partOfSpeech;
    const char* meaning;
};
struct Quote {
    const char* text;
    const char* attribution;
};

const std::vector<Word>& words();
const std::vector<Quote>& quotes();
// 7 × the year + the day of the year (1 for 1 January), in the current calendar.
long long dayIndex(SystemTime date);

} // namespace NoteLibrary

} // namespace ovra
