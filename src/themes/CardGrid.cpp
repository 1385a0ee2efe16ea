/*
 * Reads, writes and repairs the two descriptions of the meeting card's layout: one placement for
 * the whole card, and a grid with a block for each part. Decoding fills absent fields with
 * defaults but leaves numbers unchecked; the `sanitised` methods return a copy with values in
 * range, repeated parts dropped, and title and buttons present. Enum values travel as strings
 * through name tables that serve both directions.
 */
#include "themes/CardGrid.h"

#include "themes/Lossy.h"

#include <algorithm>
#include <array>

namespace ovra {

namespace {

// The position in each table is the enum's numeric value, for reading and writing alike. A new or
// moved enum value needs the same change here, or names silently map to the wrong value.
constexpr std::array<std::string_view, 6> partNames{"countdown", "title", "details", "buttons", "stillOn", "hints"};
constexpr std::array<std::string_view, 9> anchorNames{"topLeading", "top", "topTrailing", "leading", "center",
                                                      "trailing", "bottomLeading", "bottom", "bottomTrailing"};
constexpr std::array<std::string_view, 3> alignNames{"leading", "center", "trailing"};

// Matches the exact text, case included, and turns the index into the enum: "details" is at index
// 2, which is `CardPart::Details`.
template <class E, std::size_t N>
E named(const json::Value& value, std::string_view key, const std::array<std::string_view, N>& names)
{
    if (!value.is_string())
        json::fail(key, "expected a string");
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text)
            return E(i);
    json::fail(key, "'" + text + "' isn't a valid value");
}

// The fallback serves an absent key only; a value that is there but unknown still fails.
template <class E, std::size_t N>
E namedOr(const json::Value& object, std::string_view key, const std::array<std::string_view, N>& names, E fallback)
{
    const json::Value* v = json::find(object, key);
    return v ? named<E>(*v, key, names) : fallback;
}

} // namespace

std::string_view rawValue(CardPart v) { return partNames[std::size_t(v)]; }
std::string_view rawValue(GridAnchor v) { return anchorNames[std::size_t(v)]; }
std::string_view rawValue(HAlign v) { return alignNames[std::size_t(v)]; }
template <> std::span<const std::string_view> rawValues<CardPart>() { return partNames; }
template <> std::span<const std::string_view> rawValues<GridAnchor>() { return anchorNames; }
template <> std::span<const std::string_view> rawValues<HAlign>() { return alignNames; }

bool isRequired(CardPart part)
{
    return part == CardPart::Title || part == CardPart::Buttons;
}

const std::vector<CardPart>& allCardParts()
{
    static const std::vector<CardPart> parts{CardPart::Countdown, CardPart::Title, CardPart::Details,
                                             CardPart::Buttons, CardPart::StillOn, CardPart::Hints};
    return parts;
}

// Relies on the anchors being declared row by row, three to a row. `BottomTrailing` is 8, so 8 % 3
// = 2 and 8 / 3 = 2 give (1, 1); `Leading` is 3 and gives (0, 0.5).
UnitPoint unitPoint(GridAnchor anchor)
{
    auto i = int(anchor);
    return {0.5 * (i % 3), 0.5 * (i / 3)};
}

CardPlacement CardPlacement::decode(const json::Value& value, const json::DecodeOptions& options)
{
    json::object(value, "");
    CardPlacement p;
    // These fallbacks repeat the member defaults in the header, so the two must be changed
    // together.
    p.col = json::numberOr(value, "col", 12);
    p.row = json::numberOr(value, "row", 8);
    p.anchor = namedOr(value, "anchor", anchorNames, GridAnchor::Center);
    p.width = json::numberOr(value, "width", 18);
    p.align = namedOr(value, "align", alignNames, HAlign::Center);
    p.scale = json::numberOr(value, "scale", 1);
    p.dx = json::numberOr(value, "dx", 0);
    p.dy = json::numberOr(value, "dy", 0);
    // Without the key, `parts` keeps its default, which is all the parts.
    if (const json::Value* v = json::find(value, "parts"))
        p.parts = decodeLossy<CardPart>(*v, "parts", options, [](const json::Value& e) { return named<CardPart>(e, "", partNames); });
    return p;
}

void CardPlacement::encode(json::Writer& w) const
{
    w.beginObject();
    w.member("col", col);
    w.member("row", row);
    w.member("anchor", rawValue(anchor));
    w.member("width", width);
    w.member("align", rawValue(align));
    w.member("scale", scale);
    w.member("dx", dx);
    w.member("dy", dy);
    w.key("parts");
    w.beginArray();
    for (auto part : parts)
        w.value(rawValue(part));
    w.endArray();
    w.endObject();
}

CardPlacement CardPlacement::sanitised() const
{
    CardPlacement p = *this;
    p.col = clampToRange(col, 0, 24);
    p.row = clampToRange(row, 0, 16);
    p.width = clampToRange(width, 6, 24);
    p.scale = clampToRange(scale, 0.7, 1.3);
    p.dx = clampToRange(dx, -8, 8);
    p.dy = clampToRange(dy, -8, 8);
    // Rebuilt from the original list, keeping the first of each repeated part and so the chosen
    // order.
    p.parts.clear();
    for (auto part : parts)
        if (std::find(p.parts.begin(), p.parts.end(), part) == p.parts.end())
            p.parts.push_back(part);
    // A missing title goes second, or first into an empty list. With the step below, {Details,
    // Hints} becomes {Details, Title, Buttons, Hints}, and an empty list becomes {Title, Buttons}.
    if (std::find(p.parts.begin(), p.parts.end(), CardPart::Title) == p.parts.end())
        p.parts.insert(p.parts.begin() + (p.parts.empty() ? 0 : 1), CardPart::Title);
    if (std::find(p.parts.begin(), p.parts.end(), CardPart::Buttons) == p.parts.end()) {
        // The step above guarantees a title, so the search can't return `end()` and `title + 1` is
        // a valid place.
        auto title = std::find(p.parts.begin(), p.parts.end(), CardPart::Title);
        p.parts.insert(title + 1, CardPart::Buttons);
    }
    return p;
}

// Leading moves the card to column 1 and aligns it there; the row and width keep their defaults.
// Otherwise the result is the plain centred default.
CardPlacement CardPlacement::classic(bool leading)
{
    CardPlacement p;
    if (leading) {
        p.col = 1;
        p.anchor = GridAnchor::Leading;
        p.align = HAlign::Leading;
    }
    return p;
}

HAlign CardBlock::effectiveAlign() const
{
    if (align)
        return *align;
    // The remainder is the anchor's column in the three by three order: `BottomTrailing` is 8, 8 %
    // 3 = 2, so trailing.
    switch (int(anchor) % 3) {
    case 0: return HAlign::Leading;
    case 1: return HAlign::Center;
    default: return HAlign::Trailing;
    }
}

CardBlock CardBlock::decode(const json::Value& value)
{
    json::object(value, "");
    CardBlock b;
    // The one field a block can't do without, since no default could tell which part it places.
    b.part = named<CardPart>(json::require(value, "part"), "part", partNames);
    b.col = json::numberOr(value, "col", 12);
    b.row = json::numberOr(value, "row", 8);
    b.span = json::numberOr(value, "span", 12);
    b.anchor = namedOr(value, "anchor", anchorNames, GridAnchor::Center);
    // Left empty when absent, so that `effectiveAlign` goes on following the anchor if that
    // changes later.
    if (const json::Value* v = json::find(value, "align"))
        b.align = named<HAlign>(*v, "align", alignNames);
    b.size = json::numberOr(value, "size", 1);
    return b;
}

void CardBlock::encode(json::Writer& w) const
{
    w.beginObject();
    w.member("part", rawValue(part));
    w.member("col", col);
    w.member("row", row);
    w.member("span", span);
    w.member("anchor", rawValue(anchor));
    // Written only when set; writing the effective value instead would fix the alignment on the
    // next load.
    if (align)
        w.member("align", rawValue(*align));
    w.member("size", size);
    w.endObject();
}

// Built once and shared. It is the card used when no blocks are stored, and the source of the
// blocks `sanitised` puts back.
const CardGrid& CardGrid::starter()
{
    static const CardGrid grid = [] {
        auto block = [](CardPart part, double col, double row, double span, GridAnchor anchor) {
            CardBlock b;
            b.part = part;
            b.col = col;
            b.row = row;
            b.span = span;
            b.anchor = anchor;
            return b;
        };
        return CardGrid{{
            block(CardPart::Countdown, 12, 4.5, 8, GridAnchor::Bottom),
            block(CardPart::Title, 12, 7.5, 18, GridAnchor::Bottom),
            block(CardPart::Details, 12, 8, 18, GridAnchor::Top),
            block(CardPart::Buttons, 12, 9.5, 18, GridAnchor::Top),
            block(CardPart::StillOn, 12, 11.5, 12, GridAnchor::Top),
            block(CardPart::Hints, 12, 15, 12, GridAnchor::Bottom),
        }};
    }();
    return grid;
}

CardGrid CardGrid::decode(const json::Value& value, const json::DecodeOptions& options)
{
    json::object(value, "");
    const json::Value* v = json::find(value, "blocks");
    // Only a missing list gives the whole starter card; a list that is there goes through the
    // lossy decoder instead.
    if (!v)
        return starter();
    return CardGrid{decodeLossy<CardBlock>(*v, "blocks", options, [](const json::Value& e) { return CardBlock::decode(e); })};
}

void CardGrid::encode(json::Writer& w) const
{
    w.beginObject();
    w.key("blocks");
    w.beginArray();
    for (const auto& b : blocks)
        b.encode(w);
    w.endArray();
    w.endObject();
}

CardGrid CardGrid::sanitised() const
{
    CardGrid g;
    // Taken by value, because the clamping below changes the block and this object must stay as it
    // is.
    for (CardBlock b : blocks) {
        b.col = clampToRange(b.col, 0, 24);
        b.row = clampToRange(b.row, 0, 16);
        b.span = clampToRange(b.span, 2, 24);
        b.size = clampToRange(b.size, 0.6, 2);
        // The first block of a part wins, and later ones for the same part are dropped.
        bool seen = std::any_of(g.blocks.begin(), g.blocks.end(), [&](const CardBlock& k) { return k.part == b.part; });
        if (!seen)
            g.blocks.push_back(b);
    }
    // Missing required blocks are appended with the starter's position and size. A grid of only
    // `Hints` ends as `Hints`, `Title`, `Buttons`, with the title at column 12, row 7.5.
    for (CardPart needed : {CardPart::Title, CardPart::Buttons}) {
        bool has = std::any_of(g.blocks.begin(), g.blocks.end(), [&](const CardBlock& k) { return k.part == needed; });
        if (!has)
            for (const auto& b : starter().blocks)
                if (b.part == needed)
                    g.blocks.push_back(b);
    }
    return g;
}

} // namespace ovra
