#pragma once

#include "platform/DecodeError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ovra::json {

// Parsed input (objects keep keys sorted) and written output (objects keep insertion order).
using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// What a reader may be asked to do beyond the defaults: strict readers turn the tolerant reading of
// list elements and enumerations into errors.
struct DecodeOptions {
    bool strictScene = false;
};

[[noreturn]] void fail(std::string_view key, std::string problem);

// The member under `key`, or nullptr when it is missing or null.
const Value* find(const Value& object, std::string_view key);
// Like find, but a missing key and a null value are errors.
const Value& require(const Value& object, std::string_view key);

// Typed reads that never convert: a boolean is not a number and a number is not a boolean.
double number(const Value& value, std::string_view key);
std::int64_t integer(const Value& value, std::string_view key);  // an integral number in range
bool flag(const Value& value, std::string_view key);
std::string text(const Value& value, std::string_view key);
const Value& object(const Value& value, std::string_view key);
const Value& array(const Value& value, std::string_view key);

// The number under `key`, or `fallback` when it is missing or null; another type is an error.
double numberOr(const Value& object, std::string_view key, double fallback);
// The number or text under `key`, or none when it is missing or null; another type is an error.
std::optional<double> optionalNumber(const Value& object, std::string_view key);
std::optional<std::string> optionalText(const Value& object, std::string_view key);

bool isIntegral(const Value& value);

struct WriteOptions {
    bool pretty = false;    // two-space indents, one member per line
    bool sortKeys = false;  // object keys in ascending byte order
};

// JSON text. Integral numbers are written without a fraction ("180", not "180.0"); other numbers
// in their shortest form that reads back exactly. Throws std::domain_error for a non-finite number.
std::string write(const Ordered& value, WriteOptions options = {});
std::string write(const Value& value, WriteOptions options = {});

// Writes JSON text as it is produced, in the order members are given; with sortKeys or pretty
// set it renders each object when it ends. A number that isn't finite throws std::domain_error.
class Writer {
public:
    explicit Writer(WriteOptions options = {});
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void value(double number);
    void value(std::int64_t number);
    void value(int number) { value(std::int64_t(number)); }
    void value(bool flag);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void null();
    template <class T>
    void value(const std::vector<T>& list)
    {
        beginArray();
        for (const auto& element : list)
            value(element);
        endArray();
    }

    template <class T>
    void member(std::string_view name, const T& v)
    {
        key(name);
        value(v);
    }

    // The text written so far (the whole document once every object and list is closed).
    std::string take();

private:
    struct Frame;
    void scalar(std::string text);
    void separate();

    WriteOptions options_;
    std::string out_;
    std::vector<unsigned char> first_;  // direct mode: whether the open container is still empty
    std::vector<Frame>* frames_ = nullptr;  // rendering mode
};

// The JSON text of a record that can encode itself to a Writer.
template <class Record>
std::string encodeText(const Record& record, WriteOptions options = {})
{
    Writer writer(options);
    record.encode(writer);
    return writer.take();
}

// The text of one number as `write` gives it.
std::string numberText(double value);

// Parses JSON text; nothing on malformed input. Depth is limited so hostile input can't exhaust
// the stack.
[[nodiscard]] bool parse(std::string_view text, Value& out);

} // namespace ovra::json
