/*
 * Walks a call stack tree into a flat list of frames and, separately, reduces a histogram to one
 * weighted mean. Text is parsed first and then takes the same walk as an already parsed tree. In
 * that walk a missing or mistyped field is left out or ends the walk, so the caller gets a shorter
 * or empty array.
 */
#include "service/SystemReports.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ovra {

namespace {

// One element that isn't an object rejects the whole list, so callers can take element 0 and look
// up keys in it without further tests.
bool nonEmptyObjects(const json::Value* list)
{
    if (!list || !list->is_array() || list->empty())
        return false;
    for (const auto& e : *list)
        if (!e.is_object())
            return false;
    return true;
}

const json::Value* member(const json::Value& object, const char* key)
{
    // The pointer leads into the object itself, so it holds only while the tree lives.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

json::Value SystemReports::frames(const std::string& callStackTreeJSON)
{
    // The false turns parse exceptions off; bad text comes back as a discarded value instead.
    auto parsed = json::Value::parse(callStackTreeJSON, nullptr, false);
    if (parsed.is_discarded())
        return json::Value::array();
    return frames(parsed);
}

json::Value SystemReports::frames(const json::Value& tree)
{
    json::Value out = json::Value::array();
    if (!tree.is_object())
        return out;
    const json::Value* stacks = member(tree, "callStacks");
    if (!nonEmptyObjects(stacks))
        return out;
    // Stands when no stack is marked as attributed.
    const json::Value* chosen = &(*stacks)[0];
    for (const auto& stack : *stacks)
        if (auto* attributed = member(stack, "threadAttributed"); attributed && attributed->is_boolean() && attributed->get<bool>()) {
            chosen = &stack;
            break;
        }
    const json::Value* roots = member(*chosen, "callStackRootFrames");
    if (!nonEmptyObjects(roots))
        return out;
    const json::Value* frame = &(*roots)[0];
    while (true) {
        json::Value entry = json::Value::object();
        if (auto* b = member(*frame, "binaryName"); b && b->is_string())
            entry["binary"] = *b;
        if (auto* u = member(*frame, "binaryUUID"); u && u->is_string())
            entry["uuid"] = *u;
        // The library counts unsigned values as integers too, so unsigned has to be tested first.
        if (auto* o = member(*frame, "offsetIntoBinaryTextSegment"); o && o->is_number())
            entry["offset"] = o->is_number_unsigned() ? std::int64_t(o->get<std::uint64_t>())
                                                      : o->is_number_integer() ? o->get<std::int64_t>()
                                                                               : std::int64_t(o->get<double>());
        out.push_back(std::move(entry));
        const json::Value* sub = member(*frame, "subFrames");
        // Tested after the push, so the 40th frame is still kept.
        if (!nonEmptyObjects(sub) || out.size() >= 40)
            break;
        frame = &(*sub)[0];
    }
    return out;
}

std::optional<double> SystemReports::average(const json::Value& buckets)
{
    if (!buckets.is_array())
        return std::nullopt;
    double total = 0, sum = 0;
    for (const auto& b : buckets) {
        if (!b.is_object())
            continue;
        double start = b.value("start", 0.0), end = b.value("end", 0.0), count = b.value("count", 0.0);
        total += count;
        // Buckets 0-10 with count 3 and 10-20 with count 1 add 15 and 15; 30 over 4 samples is
        // 7.5, which rounds to 8.
        sum += (start + end) / 2 * count;
    }
    if (total < 1)
        return std::nullopt;
    return double(std::round(sum / total));
}

} // namespace ovra
