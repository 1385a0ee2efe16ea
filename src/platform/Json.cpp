#include "platform/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace ovra::json {

DecodeError::DecodeError(std::string path, std::string problem)
    : std::runtime_error(path.empty() ? problem : path + ": " + problem)
    , path_(std::move(path))
    , problem_(std::move(problem))
{
}

DecodeError DecodeError::inside(std::string_view step) const
{
    std::string path(step);
    if (!path_.empty())
        path += path_.front() == '[' ? path_ : "." + path_;
    return DecodeError(std::move(path), problem_);
}

void fail(std::string_view key, std::string problem)
{
    throw DecodeError(std::string(key), std::move(problem));
}

const Value* find(const Value& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Value& require(const Value& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end())
        fail(key, "missing key");
    if (it->is_null())
        fail(key, "null value");
    return *it;
}

double number(const Value& value, std::string_view key)
{
    if (!value.is_number())
        fail(key, "expected a number");
    return value.get<double>();
}

bool isIntegral(const Value& value)
{
    if (value.is_number_integer())
        return true;
    if (!value.is_number_float())
        return false;
    double v = value.get<double>();
    return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18;
}

std::int64_t integer(const Value& value, std::string_view key)
{
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::uint64_t(INT64_MAX))
            fail(key, "number out of range");
        return std::int64_t(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (isIntegral(value))
        return std::int64_t(value.get<double>());
    fail(key, "expected an integer");
}

bool flag(const Value& value, std::string_view key)
{
    if (!value.is_boolean())
        fail(key, "expected a boolean");
    return value.get<bool>();
}

std::string text(const Value& value, std::string_view key)
{
    if (!value.is_string())
        fail(key, "expected a string");
    return value.get<std::string>();
}

const Value& object(const Value& value, std::string_view key)
{
    if (!value.is_object())
        fail(key, "expected an object");
    return value;
}

const Value& array(const Value& value, std::string_view key)
{
    if (!value.is_array())
        fail(key, "expected a list");
    return value;
}

std::string numberText(double value)
{
    if (!std::isfinite(value))
        throw std::domain_error("a number that isn't finite can't be written as JSON");
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";
    char buffer[64];
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::int64_t(value));
        return std::string(buffer, end);
    }
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

namespace {

void writeString(std::string& out, const std::string& s)
{
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

void newline(std::string& out, const WriteOptions& options, int depth)
{
    if (options.pretty) {
        out += '\n';
        out.append(size_t(depth) * 2, ' ');
    }
}

template <class J>
void writeValue(std::string& out, const J& value, const WriteOptions& options, int depth)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(value.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: out += numberText(value.template get<double>()); break;
    case nlohmann::json::value_t::string: writeString(out, value.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            newline(out, options, depth + 1);
            writeValue(out, element, options, depth + 1);
        }
        if (!first)
            newline(out, options, depth);
        out += ']';
        break;
    }
    case nlohmann::json::value_t::object: {
        out += '{';
        std::vector<typename J::const_iterator> members;
        members.reserve(value.size());
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            members.push_back(it);
        if (options.sortKeys)
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
        bool first = true;
        for (const auto& it : members) {
            if (!first)
                out += ',';
            first = false;
            newline(out, options, depth + 1);
            writeString(out, it.key());
            out += options.pretty ? ": " : ":";
            writeValue(out, it.value(), options, depth + 1);
        }
        if (!first)
            newline(out, options, depth);
        out += '}';
        break;
    }
    default: out += "null"; break;
    }
}

} // namespace

std::string write(const Ordered& value, WriteOptions options)
{
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

std::string write(const Value& value, WriteOptions options)
{
    std::string out;
    writeValue(out, value, options, 0);
    return out;
}

bool parse(std::string_view text, Value& out)
{
    // Nesting deeper than any record here is refused before parsing.
    constexpr int maxDepth = 128;
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    try {
        out = Value::parse(text.begin(), text.end());
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace ovra::json
