#pragma once

#include "backgrounds/ShaderKind.h"

#include <memory>
#include <optional>

namespace ovra {

class GpuProgram;
class Image;
struct OverlayTheme;
struct ShaderUniforms;

// The process's built-in background programs, one per kind. A program counts as ready once it is
// linked and has drawn once (drivers finish compiling at the first draw). Each kind is tried once:
// a failure is logged and kept, never retried.
namespace ShaderPipelines {

// Whether there is a GPU at all.
bool device();
// Whether a theme's background draws with a program: a shader animation, a custom effect or an
// effect layer of either.
bool neededBy(const OverlayTheme& theme);
// Readies all nine kinds on the main loop's "shader warm-up" queue at low priority, once; at
// launch, before the first overlay. Stops early when the loop ends (a later loop starts it again).
// Does nothing without a GPU. Main thread.
void warmUp();
// Draws each ready kind once on the render thread and reads it back, and waits: the first use of
// either thread is slow. The warm-up ends with it.
void warmUpThreads();
// The kind's program if it is ready; never compiles (the render thread's reading). Any thread.
std::shared_ptr<GpuProgram> ready(ShaderKind kind);
// The kind's program, built and warmed on the calling thread when never tried; none when that
// failed or there is no GPU.
std::shared_ptr<GpuProgram> pipeline(ShaderKind kind);
// The program that draws a raw `kind` value: 4 and every value outside 0…8 draw rain.
ShaderKind drawnKind(int raw);
// One still frame of width × height pixels, drawn and read back on the calling thread, at
// `scale` pixels per point; `custom` draws instead of the built-in kind when given. Requires the
// built-in program only when drawing a built-in kind. None on any failure.
std::optional<Image> snapshot(const ShaderUniforms& uniforms, int width, int height, double scale = 1,
                              const GpuProgram* custom = nullptr);

} // namespace ShaderPipelines

namespace ShaderPipelinesTesting {
// Waits until the warm-up has tried every kind and run the first frames of its threads (seconds,
// up to `timeout`); false on timeout.
bool waitForWarmUp(double timeout);
} // namespace ShaderPipelinesTesting

} // namespace ovra
