// Board files another process (or anyone with access to the folder) wrote: reading never crashes,
// keeps to the caps, and whatever it reads encodes and reads back the same.
#include "board/BoardJson.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ovra;

static void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto board = BoardJson::decode(bytes);
    if (!board)
        return 0;
    const auto& caps = BoardJson::caps();
    check(board->tasks.size() <= caps.maxTasks, "tasks kept to their cap");
    check(board->notes.size() <= caps.maxNotes, "notes kept to their cap");
    check(board->labels.size() <= caps.maxLabels, "labels kept to their cap");

    auto text = BoardJson::encode(*board);
    if (!text)
        return 0;  // a number that isn't finite: refused, never written
    auto again = BoardJson::decode(*text);
    check(again.has_value(), "an encoded board reads");
    check(*again == *board, "an encoded board reads back the same");
    return 0;
}
