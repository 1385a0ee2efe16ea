#pragma once

#include "platform/DecodeError.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Strict reading of the calendar services' JSON replies: a value of the wrong type is a json::DecodeError,
// never converted; a missing or null member is "absent".
namespace ovra::wire {

using Json = nlohmann::json;

inline std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

inline const Json& object(const Json& json, std::string_view what)
{
    if (!json.is_object())
        throw json::DecodeError(std::string(what) + " is not a JSON object");
    return json;
}

inline const Json* field(const Json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

inline std::optional<std::string> text(const Json& json, const char* key)
{
    const Json* v = field(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw json::DecodeError(quoted(key) + " is not a text");
    return v->get<std::string>();
}

inline std::optional<bool> flag(const Json& json, const char* key)
{
    const Json* v = field(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        throw json::DecodeError(quoted(key) + " is not a truth value");
    return v->get<bool>();
}

inline const Json* array(const Json& json, const char* key)
{
    const Json* v = field(json, key);
    if (v && !v->is_array())
        throw json::DecodeError(quoted(key) + " is not a list");
    return v;
}

// The member decoded as an object by `decode`; T names the result when it isn't decode's own.
template <class T = void, class F>
auto nested(const Json& json, const char* key, F decode)
    -> std::optional<std::conditional_t<std::is_void_v<T>, std::invoke_result_t<F, const Json&>, T>>
{
    const Json* v = field(json, key);
    if (!v)
        return std::nullopt;
    return decode(object(*v, quoted(key)));
}

} // namespace ovra::wire
