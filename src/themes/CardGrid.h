#pragma once

#include "platform/HAlign.h"
#include "platform/Json.h"
#include "platform/UnitPoint.h"
#include "themes/ThemeEnums.h"

#include <optional>
#include <vector>

namespace ovra {

// The parts of the meeting card, in the card's standard order.
enum class CardPart { Countdown, Title, Details, Buttons, StillOn, Hints };
enum class GridAnchor { TopLeading, Top, TopTrailing, Leading, Center, Trailing, BottomLeading, Bottom, BottomTrailing };

std::string_view rawValue(CardPart);
std::string_view rawValue(GridAnchor);
std::string_view rawValue(HAlign);
template <> std::span<const std::string_view> rawValues<CardPart>();
template <> std::span<const std::string_view> rawValues<GridAnchor>();
template <> std::span<const std::string_view> rawValues<HAlign>();
// title and buttons can never be hidden or removed.
bool isRequired(CardPart part);
const std::vector<CardPart>& allCardParts();

UnitPoint unitPoint(GridAnchor anchor);

// Where the classic card sits on the 24 × 16 grid, or how a designed layout is nudged.
struct CardPlacement {
    double col = 12;
    double row = 8;
    GridAnchor anchor = GridAnchor::Center;
    double width = 18;
    HAlign align = HAlign::Center;
    double scale = 1;
    double dx = 0;
    double dy = 0;
    std::vector<CardPart> parts = allCardParts();

    CardPlacement sanitised() const;
    static CardPlacement classic(bool leading);

    bool operator==(const CardPlacement&) const = default;

    static CardPlacement decode(const json::Value& value, const json::DecodeOptions& options = {});
    void encode(json::Writer& writer) const;
};

// One part of the card placed on the grid by the grid layout.
struct CardBlock {
    CardPart part = CardPart::Title;
    double col = 12;
    double row = 8;
    double span = 12;
    GridAnchor anchor = GridAnchor::Center;
    std::optional<HAlign> align;
    double size = 1;

    // The alignment in force: its own, else the horizontal side of its anchor.
    HAlign effectiveAlign() const;

    bool operator==(const CardBlock&) const = default;

    static CardBlock decode(const json::Value& value);
    void encode(json::Writer& writer) const;
};

// The free-form card: one block per part.
struct CardGrid {
    std::vector<CardBlock> blocks;

    CardGrid sanitised() const;
    static const CardGrid& starter();

    bool operator==(const CardGrid&) const = default;

    static CardGrid decode(const json::Value& value, const json::DecodeOptions& options = {});
    void encode(json::Writer& writer) const;
};

} // namespace ovra
