/*
 * Turns SVG path text into drawable outlines in two passes. The first splits the text into
 * commands with their numbers; the second walks these in order, tracking the current point, the
 * subpath's start and the last control point, and emits absolute moves, cubics and closes. A last
 * step replays the elements into a Path. Order matters throughout, since relative coordinates and
 * smooth curves depend on what came before.
 */
#include "music/SVGPath.h"

#include "ui/Path.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

namespace ovra::SVGPath {

namespace {

// One command letter with the numbers that follow it, still ungrouped: two curves after a single c
// give twelve numbers here.
struct Segment {
    char command = 0;
    std::vector<double> numbers;
};

// The whole buffer as one C-locale number, or nothing.
std::optional<double> number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // The process locale may use a decimal comma, which would stop plain strtod at the point. The
    // C locale is created once, on the first call that gets here, and kept.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, c);
    // Text left over after the number rejects the whole buffer, and so does a lone "-", where
    // nothing converts.
    if (end != text.c_str() + text.size())
        return std::nullopt;
    return value;
}

bool isCommand(char c)
{
    switch (c) {
    case 'M': case 'm': case 'C': case 'c': case 'S': case 's': case 'Z': case 'z': return true;
    default: return false;
    }
}

// Collects characters in a buffer and converts it whenever a separator, a sign, a second point or
// a command ends the number. "M10-5.5.5" gives M with 10, -5.5 and 0.5.
std::vector<Segment> read(std::string_view data)
{
    std::vector<Segment> segments;
    std::optional<Segment> current;
    std::string buffer;
    auto finish = [&] {
        // Numbers ahead of the first command have no segment to join and are dropped.
        if (auto value = number(buffer); value && current)
            current->numbers.push_back(*value);
        buffer.clear();
    };
    for (char c : data) {
        if (isCommand(c)) {
            finish();
            if (current)
                segments.push_back(std::move(*current));
            current = Segment{c, {}};
        } else if (c == '-') {
            finish();
            buffer = "-";
        } else if (c == '.') {
            if (buffer.find('.') != std::string::npos) {
                finish();
                buffer = ".";
            } else {
                buffer += '.';
            }
        } else if (c == ' ' || c == ',') {
            finish();
        } else {
            buffer += c;
        }
    }
    // The last number and the last command have no character after them to end them, so both are
    // flushed here.
    finish();
    if (current)
        segments.push_back(std::move(*current));
    return segments;
}

} // namespace

std::vector<Element> elements(std::string_view data)
{
    std::vector<Element> out;
    Point current, start, lastControl;
    bool curve = false;
    for (const Segment& segment : read(data)) {
        // Lower-case letters come after the upper-case ones in ASCII, so this tells relative
        // commands from absolute ones; the next line then folds both to lower case for one switch.
        bool relative = segment.command >= 'a';
        char kind = char(relative ? segment.command : segment.command - 'A' + 'a');
        const auto& n = segment.numbers;
        // Reads the pair at i and i + 1 unchecked, so each case must test the count first.
        auto at = [&](size_t i, Point base) { return Point{base.x + n[i], base.y + n[i + 1]}; };
        switch (kind) {
        case 'm': {
            if (n.size() < 2)
                break;
            // The point is worked out from the old current point before either variable is
            // assigned.
            current = start = at(0, relative ? current : Point{});
            out.push_back({Element::Kind::Move, {}, {}, current});
            curve = false;
            break;
        }
        case 'c': {
            if (n.size() < 6)
                break;
            // Takes whole groups of six. With 14 numbers it draws two curves and leaves the last
            // two numbers unused.
            for (size_t i = 0; i + 6 <= n.size(); i += 6) {
                // Read afresh for each group, since a relative group counts from the end of the
                // curve before it, while its three points share one base.
                Point base = relative ? current : Point{};
                Element e{Element::Kind::Cubic, at(i, base), at(i + 2, base), at(i + 4, base)};
                out.push_back(e);
                current = e.to;
                lastControl = e.c2;
            }
            curve = true;
            break;
        }
        case 's': {
            if (n.size() < 4)
                break;
            for (size_t i = 0; i + 4 <= n.size(); i += 4) {
                Point base = relative ? current : Point{};
                // A smooth curve mirrors the previous curve's second control point about the
                // current point: at (10,10) with a last control of (8,6), the new one is (12,14).
                // After a move or a close there is nothing to mirror, so the current point is
                // used.
                bool reflect = curve || i > 0;
                Point c1 = reflect ? current * 2 - lastControl : current;
                Element e{Element::Kind::Cubic, c1, at(i, base), at(i + 2, base)};
                out.push_back(e);
                current = e.to;
                lastControl = e.c2;
            }
            curve = true;
            break;
        }
        case 'z':
            out.push_back({Element::Kind::Close, {}, {}, start});
            // Closing returns the pen to the subpath's start, which a following relative command
            // counts from.
            current = start;
            curve = false;
            break;
        default: break;
        }
    }
    return out;
}

Path path(const std::vector<Element>& list)
{
    Path p;
    for (const Element& e : list) {
        switch (e.kind) {
        case Element::Kind::Move: p.moveTo(e.to); break;
        case Element::Kind::Cubic: p.cubicTo(e.c1, e.c2, e.to); break;
        case Element::Kind::Close: p.close(); break;
        }
    }
    p.setFillRule(FillRule::NonZero);
    return p;
}

Path parse(std::string_view data) { return path(elements(data)); }

} // namespace ovra::SVGPath
