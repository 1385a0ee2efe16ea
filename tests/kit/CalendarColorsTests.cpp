/*
 * Checks the shared memo of CalendarColors through its reported size: which lookups add an entry,
 * and when the whole memo is dropped.
 */
#include "kit/CalendarColors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ovra {
namespace {

TEST(CalendarColors, MemoisesResultsIncludingFailures)
{
    EXPECT_EQ(CalendarColors::color(std::nullopt), std::nullopt);
    std::size_t before = CalendarColors::memoSize();
    EXPECT_EQ(CalendarColors::color(std::string_view("#zzzzzz")), std::nullopt);
    EXPECT_EQ(CalendarColors::color(std::string_view("#zzzzzz")), std::nullopt);
    EXPECT_EQ(CalendarColors::color(std::string_view(" #1E90FF")), CalendarColors::color(std::string_view("#1E90FF")));
    // Three entries from four lookups: the failed `#zzzzzz` is stored once, while the spellings
    // with and without the leading space count separately though their colours are equal.
    EXPECT_EQ(CalendarColors::memoSize(), before + 3);
}

TEST(CalendarColors, EmptiesTheWholeMemoPastItsBound)
{
    for (int i = 0; CalendarColors::memoSize() <= 256; ++i)
        CalendarColors::color(std::string("fill-") + std::to_string(i));
    EXPECT_EQ(CalendarColors::memoSize(), 257u);
    CalendarColors::color(std::string_view("#ABCDEF"));
    // At 257 entries the next new key empties the memo and is then stored alone.
    EXPECT_EQ(CalendarColors::memoSize(), 1u);
}

} // namespace
} // namespace ovra
