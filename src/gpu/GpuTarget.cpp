/*
 * Draws into a texture through a framebuffer and copies the pixels out as an image. `bind` creates
 * the GL objects on first use and `read` takes its size from the last `bind`. Framebuffers aren't
 * shared between contexts, so binding, reading and destruction belong on one thread.
 */
#include "gpu/GpuTarget.h"

#include "gpu/GpuContext.h"

#include <GLES3/gl3.h>

#include <QImage>

namespace ovra {

GpuTarget::GpuTarget() = default;

GpuTarget::~GpuTarget()
{
    if (!texture_ || !GpuContext::makeCurrent())
        return;
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &texture_);
}

bool GpuTarget::bind(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    if (!texture_) {
        glGenTextures(1, &texture_);
        glGenFramebuffers(1, &framebuffer_);
    }
    if (width != width_ || height != height_) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter needs mipmaps, and with none made the texture would be
        // incomplete when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        width_ = width;
        height_ = height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width, height);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

std::optional<Image> GpuTarget::read(double scale) const
{
    if (!texture_)
        return std::nullopt;
    QImage pixels(width_, height_, QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return std::nullopt;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Rows of four-byte pixels are multiples of 4 already, so GL's rows and QImage's 32-bit
    // aligned scan lines match without padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.bits());
    if (glGetError() != GL_NO_ERROR)
        return std::nullopt;
    return Image(pixels, scale);
}

} // namespace ovra
