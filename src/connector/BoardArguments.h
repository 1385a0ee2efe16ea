#pragma once

#include "platform/Json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

class BoardStore;

// What the board tools share: typed reads of their arguments (a value of another kind counts as
// absent) and the two listings.
namespace BoardArguments {

std::optional<std::string> string(const json::Value& arguments, std::string_view key);
std::optional<bool> boolean(const json::Value& arguments, std::string_view key);
// An array whose elements are all strings.
std::optional<std::vector<std::string>> strings(const json::Value& arguments, std::string_view key);
// The member itself, of any type, null included; nullptr when the key is missing.
const json::Value* member(const json::Value& arguments, std::string_view key);

// "No label called that. Labels: <names>." with the live labels in label order.
std::string noSuchLabel(const BoardStore& store);

json::Value listTasks(const BoardStore& store, const json::Value& arguments);
json::Value listNotes(const BoardStore& store, const json::Value& arguments);

} // namespace BoardArguments

} // namespace ovra
