#pragma once

#include "ui/Image.h"

#include <optional>

namespace ovra {

// An 8-bit colour target (a shared texture and a framebuffer of the context that made it).
// Shaders write `.bgra`, and their vertex stage puts row 0 at the top, so read-back pixels are
// premultiplied ARGB32 as `Image` holds them, unflipped.
class GpuTarget {
public:
    GpuTarget();
    ~GpuTarget();
    GpuTarget(const GpuTarget&) = delete;
    GpuTarget& operator=(const GpuTarget&) = delete;

    // Sizes the texture (kept when unchanged) and binds the framebuffer with its viewport; false
    // when the framebuffer can't be made. Calling thread's context.
    bool bind(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    unsigned texture() const { return texture_; }

    // Waits for the drawing and reads it back.
    std::optional<Image> read(double scale = 1) const;

private:
    unsigned texture_ = 0;
    unsigned framebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace ovra
