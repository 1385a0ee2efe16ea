#pragma once

#include "capture/checks/CheckRow.h"

#include <optional>
#include <string>

namespace ovra {

class SelfTestReport;

// The self-test's theme previews and widget sheets: small and thrown away by default, full size and
// written as PNG files into the render folder when OVRA_RENDER_DIR names one.
namespace SelfTestRenders {

// OVRA_RENDER_DIR, read as it is now; none when unset. An empty value is the current folder.
std::optional<std::string> folder();
// Where a render of that name goes in the folder ("" is the current folder, never the root).
std::string fileIn(const std::string& folder, const std::string& name);

// The four theme previews and the widget sheets, each with its "renders: " check, then the rows
// `afterSheets`, then with the folder the Spotify widget's tier sheets (no check), all around the
// shared widget data's samples; the data is given back afterwards.
void run(SelfTestReport& report, const std::optional<std::string>& folder, const CheckRows& afterSheets);

} // namespace SelfTestRenders

} // namespace ovra
