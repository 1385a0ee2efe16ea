/*
 * Reads, checks and writes JSON around the nlohmann tree types. parse runs Parser over the text,
 * which checks the grammar and the UTF-8 while it builds the tree; the accessors then take typed
 * values out and report a bad one through fail, with its key. Text is made in two ways: write
 * walks a finished tree, while Writer takes a stream of calls. Writer appends straight to its
 * output, or, for pretty or sorted text, collects finished pieces in a stack of frames, one for
 * each open container.
 */
#include "platform/Json.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <charconv>
#include <cmath>
#include <vector>

namespace ovra::json {

// Never returns: integer ends with a call to this and has no return value after it.
void fail(std::string_view key, std::string problem)
{
    throw DecodeError(std::string(key), std::move(problem));
}

// A member that is null counts as absent, and so does any member of a value that isn't an object.
// Callers get one null pointer for all three cases.
const Value* find(const Value& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto& members = *object.get_ptr<const Value::object_t*>();
    // Records are small objects: a scan that compares lengths first beats the tree's string compares.
    if (members.size() <= 16) {
        for (const auto& [name, value] : members)
            if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0)
                return value.is_null() ? nullptr : &value;
        return nullptr;
    }
    auto it = members.find(key);
    if (it == members.end() || it->second.is_null())
        return nullptr;
    return &it->second;
}

const Value& require(const Value& object, std::string_view key)
{
    // The library's find gives end() for a value that isn't an object, so that case is reported as
    // a missing key too.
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

// The fallback stands in for an absent or null member only; a member of another type still throws.
double numberOr(const Value& object, std::string_view key, double fallback)
{
    const Value* v = find(object, key);
    return v ? number(*v, key) : fallback;
}

bool isIntegral(const Value& value)
{
    if (value.is_number_integer())
        return true;
    if (!value.is_number_float())
        return false;
    double v = value.get<double>();
    // The bound lies just under 2^63 (about 9.223e18), so integer can cast a double that passes to
    // 64 bits without overflow. 3.0 passes, 3.5 doesn't.
    return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18;
}

std::int64_t integer(const Value& value, std::string_view key)
{
    // Unsigned values come first because is_number_integer is true of them as well, and one above
    // INT64_MAX would then wrap to a negative number. Parser stores integers without a minus sign
    // as unsigned, so this is the usual branch.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::uint64_t(INT64_MAX))
            fail(key, "number out of range");
        return std::int64_t(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // Takes whole numbers written with a fraction or exponent: 1e3 is held as a double and comes
    // out as 1000.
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

// Hands back its argument once checked, so the reference lasts only as long as the tree it points
// into.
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
    // Zero is handled apart because the integer cast below would lose the sign of -0.
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";
    char buffer[64];
    // Whole numbers below 2^53 are written as plain digits: 1000000 comes out as 1000000, where
    // the shortest form below would be 1e+06.
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::int64_t(value));
        return std::string(buffer, end);
    }
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

namespace {

// Copies plain stretches whole and stops only at bytes that need an escape; run marks the first
// byte not yet copied. For a"b, the quote at index 1 flushes a and sets run to 2, and the last
// append adds b. Bytes from 0x80 up pass through unchecked, so the input should already be UTF-8.
void writeString(std::string& out, std::string_view s)
{
    static const char* hex = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void newline(std::string& out, const WriteOptions& options, int depth)
{
    if (options.pretty) {
        out += '\n';
        out.append(size_t(depth) * 2, ' ');
    }
}

// One template serves both tree types. Without sortKeys the members come out in the tree's own
// iteration order. depth is the level of the value itself, so its elements are indented one level
// further.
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
        // An empty array skips this line break, so it stays [] even in pretty text.
        if (!first)
            newline(out, options, depth);
        out += ']';
        break;
    }
    case nlohmann::json::value_t::object: {
        out += '{';
        // Sorting a list of iterators leaves the tree untouched and copies no member.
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
    // The library's binary and discarded kinds have no JSON form and end up here.
    default: out += "null"; break;
    }
}

} // namespace

// An open container while pieces are being collected. items holds finished JSON text in the order
// it was written; in an array the keys stay empty and are never printed.
struct Writer::Frame {
    bool object = false;
    std::string slot;  // the key this container goes under in its parent
    std::string key;   // the key of the member being written
    std::vector<std::pair<std::string, std::string>> items;
};

// Whether frames_ is null picks the mode for the writer's whole life. Sorting needs each
// container's members held back until it closes, which direct output can't do.
Writer::Writer(WriteOptions options) : options_(options)
{
    out_.reserve(4096);
    if (options_.pretty || options_.sortKeys)
        frames_ = new std::vector<Frame>();
}

Writer::~Writer()
{
    delete frames_;
}

// first_ has one flag per open container, true while the next item needs no comma. For
// {"a":1,"b":2}, beginObject pushes true, key a clears it and sets it again for its value, the
// value 1 clears it, and key b then writes the comma. At the top level the stack is empty and
// nothing is written.
void Writer::separate()
{
    if (!first_.empty()) {
        if (!first_.back())
            out_ += ',';
        first_.back() = false;
    }
}

void Writer::key(std::string_view name)
{
    if (frames_) {
        // The name only waits here until scalar or a begin call takes it; outside a container it
        // is dropped.
        if (!frames_->empty())
            frames_->back().key = std::string(name);
        return;
    }
    separate();
    // Keys are the records' own names: nothing in them needs escaping.
    out_ += '"';
    out_.append(name);
    out_ += "\":";
    // The value that follows needs no comma of its own.
    if (!first_.empty())
        first_.back() = true;
}

// The text must already be valid JSON, quotes and escapes included, since it is added as it
// stands.
void Writer::scalar(std::string text)
{
    if (frames_) {
        if (frames_->empty()) {
            out_ += text;
        } else {
            Frame& top = frames_->back();
            top.items.emplace_back(std::move(top.key), std::move(text));
            // A moved-from string may hold anything, so it is cleared before the next item can
            // pick it up.
            top.key.clear();
        }
        return;
    }
    separate();
    out_ += text;
    if (!first_.empty())
        first_.back() = false;
}

// Follows the same rules as numberText, but direct output formats into a stack buffer and so needs
// no temporary string.
void Writer::value(double number)
{
    if (frames_) {
        scalar(numberText(number));
        return;
    }
    separate();
    if (!std::isfinite(number))
        throw std::domain_error("a number that isn't finite can't be written as JSON");
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308.
    char buffer[32];
    char* end;
    // Negative zero is kept out of the integer branch, which would write it as 0.
    if (number == std::floor(number) && std::fabs(number) < 9007199254740992.0 && !(number == 0 && std::signbit(number)))
        end = std::to_chars(buffer, buffer + sizeof buffer, std::int64_t(number)).ptr;
    else
        end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out_.append(buffer, std::size_t(end - buffer));
    if (!first_.empty())
        first_.back() = false;
}
void Writer::value(std::int64_t number) { scalar(std::to_string(number)); }
void Writer::value(bool flag) { scalar(flag ? "true" : "false"); }
void Writer::null() { scalar("null"); }

void Writer::value(std::string_view text)
{
    if (!frames_) {
        separate();
        writeString(out_, text);
        if (!first_.empty())
            first_.back() = false;
        return;
    }
    // scalar takes finished text, so the string is escaped here first. The two extra bytes are for
    // the quotes; escapes may still make it grow.
    std::string quoted;
    quoted.reserve(text.size() + 2);
    writeString(quoted, text);
    scalar(std::move(quoted));
}

void Writer::beginObject()
{
    if (frames_) {
        // The pending key moves into the new frame's slot, and endArray puts it back in the parent
        // when this container closes.
        std::string key = frames_->empty() ? std::string() : std::move(frames_->back().key);
        frames_->push_back(Frame{.object = true, .slot = std::move(key)});
        return;
    }
    separate();
    out_ += '{';
    first_.push_back(true);
}

void Writer::beginArray()
{
    if (frames_) {
        std::string key = frames_->empty() ? std::string() : std::move(frames_->back().key);
        frames_->push_back(Frame{.object = false, .slot = std::move(key)});
        return;
    }
    separate();
    out_ += '[';
    first_.push_back(true);
}

void Writer::endObject()
{
    if (!frames_) {
        out_ += '}';
        first_.pop_back();
        return;
    }
    // The frame knows which kind of container it is, so endArray closes both when pieces are
    // collected.
    endArray();
}

// When pieces are collected, this joins a container's items into one text and passes it to the
// parent as a single scalar. Each close therefore copies the text of what lies inside once more. A
// matching begin call must have come before, as both modes pop a stack without checking that it
// holds something.
void Writer::endArray()
{
    if (!frames_) {
        out_ += ']';
        first_.pop_back();
        return;
    }
    // The frame has to leave the stack before scalar runs, or the text would land among its own
    // items.
    Frame frame = std::move(frames_->back());
    frames_->pop_back();
    // Counts the containers still open around this one. In pretty text for {"a":[1]}, closing the
    // array finds one, so 1 is indented by four spaces and the closing bracket by two.
    int depth = int(frames_->size());
    // Keys written twice are both kept, and the stable sort leaves them in the order they were
    // written.
    if (frame.object && options_.sortKeys)
        std::stable_sort(frame.items.begin(), frame.items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text(1, frame.object ? '{' : '[');
    bool first = true;
    for (auto& [key, item] : frame.items) {
        if (!first)
            text += ',';
        first = false;
        newline(text, options_, depth + 1);
        if (frame.object) {
            writeString(text, key);
            text += options_.pretty ? ": " : ":";
        }
        text += item;
    }
    if (!first)
        newline(text, options_, depth);
    text += frame.object ? '}' : ']';
    // Restores the key this container was begun under, because scalar below files the text under
    // the parent's current key.
    if (!frames_->empty())
        frames_->back().key = std::move(frame.slot);
    scalar(std::move(text));
}

// When pieces are collected, out_ gets its text only as the outermost container closes, so this
// must come after the last end call. The text is moved out, so a writer serves for one document.
std::string Writer::take()
{
    return std::move(out_);
}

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

namespace {

// A strict RFC 8259 reader that builds the tree directly; several times faster than the library's
// own parser on theme documents, and it refuses nesting deeper than any record here needs.
class Parser {
public:
    explicit Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Each reading method leaves p_ just past what it took when it succeeds. After a failure p_
    // can be anywhere, so no caller tries again from there.
    bool document(Value& out)
    {
        // A UTF-8 byte order mark is skipped, but only at the very start.
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF")
            p_ += 3;
        skipSpace();
        if (!value(out, 0))
            return false;
        skipSpace();
        // Anything but white space after the value refuses the whole text, so 1 2 fails.
        return p_ == end_;
    }

private:
    // Limits the recursion, and with it the stack used. The outermost container has depth 1, so
    // 128 nested levels are read and the 129th is refused.
    static constexpr int maxDepth = 128;

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(std::string_view word)
    {
        if (std::size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    // Chooses by the first character, so callers skip white space beforehand. Whatever matches no
    // case goes to number, which refuses it unless it starts with a digit or a minus sign.
    bool value(Value& out, int depth)
    {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{': return object(out, depth + 1);
        case '[': return array(out, depth + 1);
        case '"': {
            std::string s;
            if (!string(s))
                return false;
            out = std::move(s);
            return true;
        }
        // out is set before the word is checked, which does no harm because a failure discards the
        // whole tree. In truex the word matches, and the x is then refused by whoever reads on.
        case 't': out = true; return literal("true");
        case 'f': out = false; return literal("false");
        case 'n': out = nullptr; return literal("null");
        default: return number(out);
        }
    }

    // The rest of an object or array after its opening bracket: `element` reads each member, the
    // members are separated by commas and end at `close`.
    template <class Element>
    bool sequence(char close, Element element)
    {
        ++p_;
        skipSpace();
        // The closing bracket is accepted here only for an empty container. After a comma an
        // element must follow, so [1,] fails when value meets the bracket.
        if (p_ < end_ && *p_ == close) {
            ++p_;
            return true;
        }
        while (true) {
            skipSpace();
            if (!element())
                return false;
            skipSpace();
            if (p_ == end_)
                return false;
            if (*p_ == close) {
                ++p_;
                return true;
            }
            if (*p_++ != ',')
                return false;
        }
    }

    bool object(Value& out, int depth)
    {
        if (depth > maxDepth)
            return false;
        out = Value::object();
        auto& members = out.get_ref<Value::object_t&>();
        return sequence('}', [&] {
            std::string key;
            // string steps over the opening quote without looking at it, so the check has to be
            // made here.
            if (p_ == end_ || *p_ != '"' || !string(key))
                return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':')
                return false;
            ++p_;
            skipSpace();
            Value element;
            if (!value(element, depth))
                return false;
            // When a key appears twice the later value wins: {"a":1,"a":2} gives 2.
            members.insert_or_assign(std::move(key), std::move(element));
            return true;
        });
    }

    bool array(Value& out, int depth)
    {
        if (depth > maxDepth)
            return false;
        out = Value::array();
        auto& elements = out.get_ref<Value::array_t&>();
        return sequence(']', [&] {
            // The element is added first and parsed in place, which saves a move. The reference
            // stays valid because nested values grow only their own containers.
            elements.emplace_back();
            return value(elements.back(), depth);
        });
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool hex4(unsigned& code)
    {
        if (end_ - p_ < 4)
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            int v = hexValue(*p_++);
            if (v < 0)
                return false;
            code = code << 4 | unsigned(v);
        }
        return true;
    }

    // Splits a code point into groups of six bits behind a lead byte that tells the length: U+00E9
    // becomes C3 A9. The caller passes no surrogates and nothing above U+10FFFF, so nothing is
    // checked here.
    static void appendUtf8(std::string& s, unsigned c)
    {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | c >> 6);
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | c >> 12);
            s += char(0x80 | (c >> 6 & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | c >> 18);
            s += char(0x80 | (c >> 12 & 0x3F));
            s += char(0x80 | (c >> 6 & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }

    // One well-formed UTF-8 sequence starting at p_, copied to s.
    bool utf8(std::string& s)
    {
        auto u = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        unsigned char c = u(0);
        int length;
        // Range of the second byte, narrowed for four lead bytes: E0 and F0 raise the low end to
        // shut out overlong forms, ED lowers the high end to shut out surrogates, and F4 does so
        // to stop at U+10FFFF. C0, C1, F5 and up, and stray continuation bytes match no branch and
        // are refused.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c == 0xE0) length = 3, low = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) length = 3;
        else if (c == 0xED) length = 3, high = 0x9F;
        else if (c == 0xF0) length = 4, low = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) length = 4;
        else if (c == 0xF4) length = 4, high = 0x8F;
        else return false;
        // Must come before u(1) and the loop, which would otherwise read past the end of the text.
        if (end_ - p_ < length)
            return false;
        if (u(1) < low || u(1) > high)
            return false;
        for (int i = 2; i < length; ++i)
            if (u(i) < 0x80 || u(i) > 0xBF)
                return false;
        s.append(p_, std::size_t(length));
        p_ += length;
        return true;
    }

    bool string(std::string& s)
    {
        ++p_;
        while (true) {
            const char* run = p_;
            // Stops at quotes, backslashes, control characters and bytes from 0x80 up, so ordinary
            // ASCII is copied in one append rather than byte by byte.
            while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) < 0x80)
                ++p_;
            s.append(run, std::size_t(p_ - run));
            if (p_ == end_)
                return false;
            unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            // Control characters must be escaped inside a JSON string, so a raw line break or tab
            // is refused.
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!utf8(s))
                    return false;
                continue;
            }
            ++p_;  // the backslash
            if (p_ == end_)
                return false;
            switch (*p_++) {
            case '"': s += '"'; break;
            case '\\': s += '\\'; break;
            case '/': s += '/'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                unsigned code;
                if (!hex4(code))
                    return false;
                // A low surrogate is valid only as the second half of a pair, which the branch
                // below reads together with the first.
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        return false;
                    p_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(s, code);
                break;
            }
            default: return false;
            }
        }
    }

    // Walks over the number by JSON's grammar first and converts after, because from_chars alone
    // would also take forms JSON forbids, such as 01 or inf.
    bool number(Value& out)
    {
        const char* start = p_;
        auto digit = [&] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
        bool negative = p_ < end_ && *p_ == '-';
        if (negative)
            ++p_;
        if (!digit())
            return false;
        // A leading zero stands alone: in 01 the number ends after the 0, and the caller then
        // refuses the 1.
        if (*p_ == '0')
            ++p_;
        else
            while (digit())
                ++p_;
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digit())
                return false;
            while (digit())
                ++p_;
            integral = false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digit())
                return false;
            while (digit())
                ++p_;
            integral = false;
        }
        // Negative integers are stored as signed and the others as unsigned, which keeps the full
        // range up to 2^64 - 1. One that doesn't fit falls through to the double below:
        // 18446744073709551616 is kept as about 1.8e19.
        if (integral) {
            if (negative) {
                std::int64_t v;
                auto [at, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && at == p_) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v;
                auto [at, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && at == p_) {
                    out = v;
                    return true;
                }
            }
        }
        double v;
        auto [at, ec] = std::from_chars(start, p_, v);
        if (ec == std::errc::result_out_of_range) {
            // from_chars reports too large and too small alike and leaves v unset, so strtod tells
            // them apart: 1e400 becomes infinite and is refused, while 1e-400 becomes 0 and is
            // kept.
            v = std::strtod(std::string(start, p_).c_str(), nullptr);
            if (!std::isfinite(v))
                return false;
        } else if (ec != std::errc() || at != p_) {
            return false;
        }
        out = v;
        return true;
    }

    // Both point into the caller's text, which isn't copied and must stay in place while parsing.
    // p_ never passes end_, and each read through it needs that checked first.
    const char* p_;
    const char* end_;
};

} // namespace

bool parse(std::string_view text, Value& out)
{
    // Parsing goes into a local tree, so out keeps its old value when the text is refused.
    Value parsed;
    if (!Parser(text).document(parsed))
        return false;
    out = std::move(parsed);
    return true;
}

} // namespace ovra::json
