#pragma once

// Reading helpers shared by the theme records' decoders (included by their .cpp files only).

#include "platform/Json.h"
#include "themes/ThemeEnums.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace ovra {

// Reads a list element by element: an element that fails to decode is dropped, unless the reader
// is strict, when its error fails the whole list. A value that isn't a list always fails.
template <class T, class Decode>
std::vector<T> decodeLossy(const json::Value& list, std::string_view key, const json::DecodeOptions& options, Decode decodeOne)
{
    json::array(list, key);
    std::vector<T> out;
    out.reserve(list.size());
    std::size_t index = 0;
    for (const auto& element : list) {
        try {
            out.push_back(decodeOne(element));
        } catch (const json::DecodeError& e) {
            if (options.strictScene)
                throw e.inside(std::string(key) + "[" + std::to_string(index) + "]");
        }
        ++index;
    }
    return out;
}

// An enumeration read from its exact raw value; any other value is an error.
template <class E>
E decodeEnum(const json::Value& value, std::string_view key)
{
    if (!value.is_string())
        json::fail(key, "expected a string");
    if (auto e = fromRawValue<E>(value.template get_ref<const std::string&>()))
        return *e;
    json::fail(key, "'" + value.template get<std::string>() + "' isn't a valid value");
}

// Limits a value to lower...upper; a value that isn't finite becomes the lower bound.
inline double clampToRange(double v, double lower, double upper)
{
    if (!std::isfinite(v) || v <= lower)
        return lower;
    return v > upper ? upper : v;
}

} // namespace ovra
