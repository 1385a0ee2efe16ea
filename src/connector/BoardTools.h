#pragma once

#include "platform/Json.h"

#include <chrono>
#include <optional>
#include <string>

namespace ovra {

class BoardStore;

// The connector's tools on the user's tasks, notes and labels, through the board store.
namespace OvraConnector {

// The seven board tools' descriptors, in list order.
json::Value boardTools();
// Runs a board tool after reloading the store from the board file; nothing (and no store access) for
// a name that isn't a board tool. A change is in the board file (written, flushed and renamed into
// place) before its result is given. Throws Failure.
std::optional<json::Value> boardCall(const std::string& name, const json::Value& arguments);

struct Due {
    std::optional<std::chrono::system_clock::time_point> date;
    bool allDay = true;
};
// The `due` argument: absent, not a string or blank gives no date; "yyyy-MM-dd", "yyyy-MM-dd'T'HH:mm"
// or "yyyy-MM-dd'T'HH:mm:ss" in the local time zone (a time skipped by a clock change moves forward);
// anything else throws Failure.
Due parseDue(const json::Value* value);

// Writes a save still waiting (or running) before the process ends; nothing when no board call ran.
void flushBoard();
// Board calls use this store instead of the process's shared one (for tests); nullptr goes back.
void useBoardStore(BoardStore* board);

} // namespace OvraConnector

} // namespace ovra
