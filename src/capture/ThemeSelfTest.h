#pragma once

#include <cstdio>
#include <vector>

namespace ovra {

class SelfTestReport;

// The `--selftest-themes` harness and the layout, widget and render checks it runs.
namespace ThemeSelfTest {

// One self-test function: it reports each of its checks through the report and keeps nothing of it.
struct Function {
    const char* name;
    void (*run)(SelfTestReport& report);
};

// What run() calls, in order: its own theme checks, then the other self-test functions.
const std::vector<Function>& functions();

// The file, link, refusal, cleaning, library, trash, rule and palette checks of the themes.
void themeChecks(SelfTestReport& report);
// The board's parser, merge, orders, filters, grid, note text and conversions: the rows that work
// on values alone.
void boardRows(SelfTestReport& report);
// The board rows and, in a tool run, the live store's.
void boardChecks(SelfTestReport& report);
// Card layout and grid, widget model and Spotify links, the board, widget resize, home zone and widget data,
// the renders, and the Spotify widget's layout before its tier sheets.
void layoutAndWidgetChecks(SelfTestReport& report);

// Runs every function with one report on standard output, prints the summary and returns whether
// no check failed. While it runs the theme notifications stay muted; `customThemes` is put back as
// it was. Both hold however the functions end.
bool run();
bool run(const std::vector<Function>& functions, std::FILE* out);

} // namespace ThemeSelfTest

} // namespace ovra
