#pragma once

#include "platform/MainLoop.h"

#include <memory>
#include <optional>

namespace ovra {

class WidgetSamples;

// What a preview changes of the process for its renders, held for one call: the application clock
// (pinned to `moment` when given), the shader backgrounds' still density (`stillScale` when given)
// and the widgets' data (the samples). The values scripts set on "preview" shader knobs are dropped
// at the start. Everything comes back as it was when the scope ends, on every path.
class PreviewScope {
public:
    struct Settings {
        std::optional<SystemTime> moment;
        std::optional<double> stillScale;
    };
    explicit PreviewScope(Settings settings = {});
    ~PreviewScope();
    PreviewScope(const PreviewScope&) = delete;
    PreviewScope& operator=(const PreviewScope&) = delete;

private:
    std::optional<SystemTime> clock_;
    double stillScale_;
    std::unique_ptr<WidgetSamples> samples_;
};

} // namespace ovra
