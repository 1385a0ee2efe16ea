#pragma once

#include "backgrounds/TexturePool.h"

#include <optional>
#include <vector>

namespace ovra {

struct ShaderUniforms;

namespace CustomEffects {
struct Compiled;
}

// Draws frames of compiled custom effects on the calling thread's GPU context. A plain effect is one
// pass straight into the target; one that reads its previous frame, has a display stage, asks for
// bloom or for HDR renders into pooled half-float textures, runs its display stage, a five-level
// bloom chain, and a composite (bloom, the HDR shoulder, a dither) into the target.
class EffectRenderer {
public:
    // What one drawing surface keeps between frames (one per user; not locked).
    class State {
    public:
        State() = default;
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        // Gives every texture back to the pool; `feedback` and `wantsBloom` stay.
        void reset();

        std::vector<PooledTexture> scene; // one, or two (ping-pong) with feedback
        std::vector<PooledTexture> bloom; // empty, or five levels
        std::optional<PooledTexture> view;
        int current = 0;
        bool feedback = false;
        bool wantsBloom = false;
        bool prevValid = false;
    };

    // Encodes one frame into the framebuffer bound on the calling thread, `width` × `height`
    // pixels (8-bit, `.bgra`). False when nothing could be drawn (no GPU, no post programs, a pass
    // that couldn't be had).
    static bool encode(const ShaderUniforms& uniforms, const CustomEffects::Compiled& compiled, int width, int height,
                       State& state);

    // Draws each of the effect's programs once at 1×1 into its target format and waits.
    static bool warm(const CustomEffects::Compiled& compiled);

    // Builds the post programs now (the shader warm-up calls it off the main thread); false when
    // they can't be built. Built once.
    static bool preparePost();

    // The passes the last `encode` of the calling thread drew.
    static int lastPassCount();
};

} // namespace ovra
