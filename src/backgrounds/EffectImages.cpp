/*
 * Resolves picture references to GL textures, loading each one at its first request and answering
 * from memory after that. A request goes through the cache, the missing set, the locator, the
 * decoder and the upload; whatever fails on the way puts the reference in the missing set. One
 * mutex guards the maps and the locator, so threads may share the instance, while GL calls need a
 * current context on the calling thread.
 */
#include "backgrounds/EffectImages.h"

#include "gpu/GpuContext.h"
#include "platform/PictureDecoder.h"

#include <GLES3/gl3.h>

#include <vector>

namespace ovra {

namespace {

// The limit passed to the decoder. A picture of 4096 by 4096 takes 64 MB in the straight copy,
// before its mipmaps.
constexpr int maxSide = 4096;

// Returns 0 on a GL error, which the caller records as missing. Source rows are stepped by
// `bytesPerRow`, which may exceed the width times 4; the copy is packed tightly, as glTexImage2D
// reads it here.
unsigned upload(const DecodedPicture& picture)
{
    // The decoder's premultiplied rows, made straight as effects read pictures.
    std::vector<std::uint8_t> rgba(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.pixels.get() + std::size_t(y) * std::size_t(picture.bytesPerRow);
        std::uint8_t* out = rgba.data() + std::size_t(y) * std::size_t(picture.width) * 4;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = row + x * 4;
            std::uint8_t* q = out + x * 4;
            int a = p[3];
            // Divides the alpha out with rounding: a colour of 64 at alpha 128 gives (16320 + 64)
            // / 128 = 128. Alpha 0 has no colour to recover and would divide by zero; the cap at
            // 255 covers a colour greater than its alpha.
            for (int k = 0; k < 3; ++k)
                q[k] = a == 0 ? 0 : std::uint8_t(std::min(255, (p[k] * 255 + a / 2) / a));
            q[3] = std::uint8_t(a);
        }
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &id);
        return 0;
    }
    return id;
}

} // namespace

Images& Images::shared()
{
    static Images* images = new Images; // render threads may use it while the process exits
    return *images;
}

void Images::setLocator(Locator locator)
{
    std::lock_guard guard(lock_);
    locator_ = std::move(locator);
    // What the old locator could not find may be found by the new one.
    missing_.clear();
}

std::vector<unsigned> Images::textures(const std::vector<std::string>& references)
{
    std::vector<unsigned> out;
    out.reserve(references.size());
    // Held through decoding and upload, so two threads asking for the same picture don't both load
    // it. The locator runs under this lock and must not call back into this object.
    std::lock_guard guard(lock_);
    for (const std::string& name : references) {
        if (auto it = cache_.find(name); it != cache_.end()) {
            out.push_back(it->second);
            continue;
        }
        if (missing_.count(name)) {
            out.push_back(0);
            continue;
        }
        std::optional<std::string> file = locator_ ? locator_(name) : std::nullopt;
        std::optional<DecodedPicture> picture;
        if (file)
            picture = PictureDecoder::decode(*file, maxSide);
        unsigned id = picture && GpuContext::makeCurrent() ? upload(*picture) : 0;
        if (id)
            cache_[name] = id;
        else
            missing_.insert(name);
        // Each reference yields one entry, 0 included, so positions in the result match the
        // effect's list.
        out.push_back(id);
    }
    return out;
}

// Also clears the missing mark, so the next request tries the file again. The texture is deleted
// after the lock is released, once no lookup can return it.
void Images::forget(const std::string& reference)
{
    unsigned id = 0;
    {
        std::lock_guard guard(lock_);
        if (auto it = cache_.find(reference); it != cache_.end()) {
            id = it->second;
            cache_.erase(it);
        }
        missing_.erase(reference);
    }
    // GL keeps the texture alive while another context still has it bound.
    if (id && GpuContext::makeCurrent())
        glDeleteTextures(1, &id);
}

// Takes the ids out under the lock and deletes them after it. Forgetting the missing set as well
// means later requests start from nothing. The locator stays.
void Images::clear()
{
    std::vector<unsigned> ids;
    {
        std::lock_guard guard(lock_);
        for (const auto& entry : cache_)
            ids.push_back(entry.second);
        cache_.clear();
        missing_.clear();
    }
    if (!ids.empty() && GpuContext::makeCurrent())
        glDeleteTextures(GLsizei(ids.size()), ids.data());
}

// False also for a reference that has not been asked for yet.
bool Images::isMissing(const std::string& reference)
{
    std::lock_guard guard(lock_);
    return missing_.count(reference) > 0;
}

} // namespace ovra
