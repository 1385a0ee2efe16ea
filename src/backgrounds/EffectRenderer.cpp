/*
 * Draws one frame of a compiled effect into the framebuffer the caller has bound. A plain effect
 * is a single pass straight into it; one with feedback, a display stage, bloom or HDR is drawn
 * into pooled textures first, then composited. The samplers, blank texture and post programs are
 * built once and shared by all threads, while the framebuffer, vertex array and uniform buffer are
 * kept per thread. The textures live in the caller's State, which must be passed again for the
 * next frame if feedback is to see the previous one.
 */
#include "backgrounds/EffectRenderer.h"

#include "backgrounds/BuiltInShaders.h"
#include "backgrounds/EffectCompiled.h"
#include "backgrounds/EffectImages.h"
#include "backgrounds/EffectProgram.h"
#include "backgrounds/ShaderUniforms.h"
#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace ovra {

namespace {

// The post parameters, std140: 24 bytes.
struct PostUniforms {
    // One texel of the texture being read, as 1/width and 1/height. drawPost fills it in for each
    // pass, so callers leave it zero.
    float texel[2];
    // Brightness around which bloom sets in; the prefilter fades in from half of it.
    float threshold;
    float strength;
    float hdr;
    float time;
};
static_assert(sizeof(PostUniforms) == 24);

// The block's members must keep the order and types of PostUniforms, whose bytes are uploaded as
// they are: texel at 0, threshold at 8, strength at 12, hdr at 16, time at 20.
const char* postHead = R"(#version 300 es
precision highp float;
layout(std140) uniform U {
    vec2 texel;
    float threshold;
    float strength;
    float hdr;
    float time;
} pu;
uniform sampler2D src;
uniform sampler2D bloomTex;
in vec2 uv;
out vec4 o;
)";

// Keeps the bright parts, with a soft knee instead of a hard cut. With threshold 0.62 the knee is
// 0.31: brightness up to 0.31 gives nothing, 0.62 keeps about an eighth of its colour (0.0775 /
// 0.62), and from 0.93 on the weight is simply the excess over the threshold divided by the
// brightness. The small constants keep the divisions defined for black.
const char* prefilterSource = R"(void main() {
    vec2 h = pu.texel;
    vec3 c = (texture(src, uv + h).rgb + texture(src, uv - h).rgb + texture(src, uv + vec2(h.x, -h.y)).rgb +
              texture(src, uv - vec2(h.x, -h.y)).rgb) * 0.25;
    float br = max(c.r, max(c.g, c.b));
    float knee = pu.threshold * 0.5;
    float rq = clamp(br - pu.threshold + knee, 0.0, 2.0 * knee);
    rq = rq * rq / (4.0 * knee + 0.0001);
    float weight = max(rq, br - pu.threshold) / max(br, 0.0001);
    o = vec4(min(c * weight, vec3(64.0)), 1.0);
}
)";

// The weights, 4 for the centre and 1 for each diagonal, add up to the divisor 8, so an even area
// keeps its brightness from level to level.
const char* downSource = R"(void main() {
    vec2 h = pu.texel;
    vec3 c = 4.0 * texture(src, uv).rgb + texture(src, uv - h).rgb + texture(src, uv + h).rgb +
             texture(src, uv + vec2(h.x, -h.y)).rgb + texture(src, uv - vec2(h.x, -h.y)).rgb;
    o = vec4(c / 8.0, 1.0);
}
)";

// Four taps a whole texel away along the axes weigh 1 and four at half a texel diagonally weigh 2,
// 12 in all. Alpha is 0 because the result is added onto the larger level.
const char* upSource = R"(void main() {
    vec2 h = pu.texel * 0.5;
    vec3 c = texture(src, uv + vec2(-2.0 * h.x, 0.0)).rgb + texture(src, uv + vec2(0.0, 2.0 * h.y)).rgb +
             texture(src, uv + vec2(2.0 * h.x, 0.0)).rgb + texture(src, uv + vec2(0.0, -2.0 * h.y)).rgb +
             2.0 * (texture(src, uv + vec2(-h.x, h.y)).rgb + texture(src, uv + vec2(h.x, h.y)).rgb +
                    texture(src, uv + vec2(h.x, -h.y)).rgb + texture(src, uv + vec2(-h.x, -h.y)).rgb);
    o = vec4(c / 12.0, 0.0);
}
)";

const char* copySource = R"(void main() {
    o = texture(src, uv);
}
)";

// Bloom raises alpha along with colour, so the glow also shows where the effect itself is
// transparent. The HDR curve works on colour divided by alpha: a peak up to 0.7 stays, 1.0 becomes
// about 0.89, and larger ones approach 1 while fading towards white. Noise of half an 8-bit step
// either way hides banding, and the last minimum keeps rgb within alpha, so that noise can't light
// a fully transparent pixel.
const char* compositeSource = R"(float hash(vec2 p) {
    vec3 v = fract(vec3(p.x, p.y, p.x) * 0.1031);
    v += dot(v, v.yzx + 33.33);
    return fract((v.x + v.y) * v.z);
}
void main() {
    vec4 c = texture(src, uv);
    if (pu.strength > 0.0) {
        vec3 b = texture(bloomTex, uv).rgb * pu.strength * 0.45;
        c.rgb += b;
        c.a = max(c.a, min(1.0, max(b.r, max(b.g, b.b))));
    }
    if (pu.hdr > 0.5) {
        float a = max(c.a, 0.0001);
        vec3 s = c.rgb / a;
        float m = max(s.r, max(s.g, s.b));
        const float k = 0.7;
        if (m > k) {
            float mapped = k + (1.0 - k) * (1.0 - exp(-(m - k) / (1.0 - k)));
            s = s * mapped / m;
        }
        float top = max(s.r, max(s.g, s.b));
        s = mix(s, vec3(top), smoothstep(1.0, 6.0, m) * 0.75);
        c.rgb = s * a;
    }
    c.rgb += (hash(gl_FragCoord.xy + fract(pu.time * 7.31) * 113.0) - 0.5) / 255.0;
    c = clamp(c, 0.0, 1.0);
    c.rgb = min(c.rgb, vec3(c.a));
    o = c.bgra;
}
)";

struct Post {
    // Null until postPrograms has run; the passes of a plain effect don't touch them.
    std::shared_ptr<GpuProgram> prefilter, down, up, composite, copy;
    // A transparent 1×1 texture that stands in for a picture, previous frame or bloom that isn't
    // there.
    GLuint blank = 0;
    GLuint linear = 0;    // clamp, no mipmaps: the effect's own textures
    GLuint picture = 0;   // clamp, mipmapped
    GLuint tiled = 0;     // repeat, mipmapped
};

// Null when the program doesn't build. The sampler units are stored in the program object, so
// setting them once here holds for every later draw.
std::shared_ptr<GpuProgram> postProgram(const char* body)
{
    std::shared_ptr<GpuProgram> p;
    try {
        p = GpuProgram::build(BuiltInShaders::vertex(), std::string(postHead) + body);
    } catch (const GpuError& e) {
        std::fprintf(stderr, "Ovra: shader compile failed: effect post: %s\n", e.what());
        return nullptr;
    }
    glUseProgram(p->id());
    glUniform1i(glGetUniformLocation(p->id(), "src"), 0);
    glUniform1i(glGetUniformLocation(p->id(), "bloomTex"), 1);
    return p;
}

bool halfFloatTargets()
{
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return ext && (std::strstr(ext, "GL_EXT_color_buffer_float") || std::strstr(ext, "GL_EXT_color_buffer_half_float"));
}

// The blank texture and the samplers every effect pass needs.
Post* buildPost()
{
    if (!GpuContext::makeCurrent() || !halfFloatTargets())
        return nullptr;
    auto post = std::make_unique<Post>();
    glGenTextures(1, &post->blank);
    glBindTexture(GL_TEXTURE_2D, post->blank);
    const unsigned char clear[4] = {0, 0, 0, 0};
    // At 1×1 this single level is already a whole mipmap chain, so the mipmapped samplers can read
    // it too.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, clear);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint samplers[3];
    glGenSamplers(3, samplers);
    post->linear = samplers[0];
    post->picture = samplers[1];
    post->tiled = samplers[2];
    // A sampler object overrides the texture's own filter and wrap settings, which lets one
    // picture be read clamped on one unit and repeated on another in the same pass.
    for (GLuint s : samplers) {
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLint wrap = s == post->tiled ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
    }
    glSamplerParameteri(post->linear, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(post->picture, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(post->tiled, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // The pointer goes to every thread that draws, so the GPU is done with the set-up before it is
    // handed out.
    glFinish();
    return post.release();
}

// Built once, never retried; kept for the process (threads may draw while it exits).
Post* post()
{
    static std::once_flag once;
    static Post* built = nullptr;
    std::call_once(once, [] {
        GpuContext::Work work;
        built = buildPost();
    });
    return built;
}

// The post path's programs, built at its first use (a plain effect never needs them); false
// when they can't be built, for good.
bool postPrograms(Post& p)
{
    static std::once_flag once;
    static bool ok = false;
    // Threads that arrive during the build wait here, so none sees a half-filled Post. Only the
    // first caller's p is filled, which is enough because post() always returns the same object.
    std::call_once(once, [&p] {
        GpuContext::Work work;
        p.prefilter = postProgram(prefilterSource);
        p.down = postProgram(downSource);
        p.up = postProgram(upSource);
        p.composite = postProgram(compositeSource);
        p.copy = postProgram(copySource);
        ok = p.prefilter && p.down && p.up && p.composite && p.copy;
    });
    return ok;
}

// Per context: the framebuffer passes draw through, the empty vertex array and the uniform buffer.
struct Context {
    GLuint framebuffer = 0;
    GLuint vertexArray = 0;
    GLuint uniforms = 0;
    std::size_t capacity = 0;
    // Counted up by draw and set back to 0 at the start of a frame in encode.
    int passes = 0;
};

Context& context()
{
    // Framebuffers and vertex arrays aren't shared between GL contexts, so each thread makes its
    // own on its first call, with its context already current.
    thread_local Context c;
    if (!c.framebuffer) {
        glGenFramebuffers(1, &c.framebuffer);
        glGenVertexArrays(1, &c.vertexArray);
        glGenBuffers(1, &c.uniforms);
    }
    return c;
}

// Binds a texture of the pool (or the caller's framebuffer when `texture` is 0) as the pass's target.
bool bindTarget(GLuint callerFramebuffer, GLuint texture, int w, int h)
{
    Context& c = context();
    if (texture) {
        glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // A texture that can't be rendered to ends here with false, before any draw.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, callerFramebuffer);
    }
    // Passes of one frame differ in size, as in the bloom chain, so the viewport is set with every
    // target.
    glViewport(0, 0, w, h);
    return true;
}

struct Bound {
    int unit;
    GLuint texture;
    GLuint sampler;
};

// The one place where passes are issued, for effects and post steps alike. It draws into whatever
// target is bound, so bindTarget must have succeeded just before.
void draw(const GpuProgram& program, const void* uniforms, std::size_t size, std::initializer_list<Bound> textures,
          bool additive = false)
{
    Context& c = context();
    glUseProgram(program.id());
    fillUniforms(c.uniforms, c.capacity, uniforms, size);
    for (const Bound& b : textures) {
        glActiveTexture(GLenum(GL_TEXTURE0 + b.unit));
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glBindSampler(GLuint(b.unit), b.sampler);
    }
    // Leaves unit 0 active, so a later plain glBindTexture doesn't disturb another unit.
    glActiveTexture(GL_TEXTURE0);
    if (additive) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE);
    } else {
        glDisable(GL_BLEND);
    }
    glBindVertexArray(c.vertexArray);
    // No vertex data is fed in: the vertex shader has to make the three corners by itself.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (additive)
        glDisable(GL_BLEND);
    ++c.passes;
}

// An effect pass: uniforms, texture 0 = previous frame, the pictures on their clamping and
// repeating units.
void drawEffect(const Post& p, const GpuProgram& program, const ShaderUniforms& u, GLuint previous,
                const std::vector<GLuint>& pictures)
{
    // A missing picture or a zero id reads as transparent, so a pass never samples an unset unit.
    auto pic = [&](std::size_t i) { return i < pictures.size() && pictures[i] ? pictures[i] : p.blank; };
    // The unit numbers must follow EffectProgram's sampler order. Each picture appears twice, for
    // instance picture 0 on unit 1 clamped and on unit 5 repeated.
    draw(program, &u, sizeof u,
         {{0, previous, p.linear},
          {1, pic(0), p.picture},
          {2, pic(1), p.picture},
          {3, pic(2), p.picture},
          {4, pic(3), p.picture},
          {5, pic(0), p.tiled},
          {6, pic(1), p.tiled},
          {7, pic(2), p.tiled},
          {8, pic(3), p.tiled}});
}

// texW and texH are the size of the source, not of the target. The parameters come by value, so
// one set serves a whole chain while the texel size changes from pass to pass.
void drawPost(const Post& p, const GpuProgram& program, PostUniforms pu, int texW, int texH, GLuint source,
              GLuint bloom = 0, bool additive = false)
{
    pu.texel[0] = 1.0f / float(std::max(texW, 1));
    pu.texel[1] = 1.0f / float(std::max(texH, 1));
    draw(program, &pu, sizeof pu, {{0, source, p.linear}, {1, bloom ? bloom : p.blank, p.linear}}, additive);
}

void giveBack(std::vector<PooledTexture>& list)
{
    TexturePool::shared().give(list);
    list.clear();
}

// Sizes the state's textures for w × h; carries the previous frame across a change of size.
void prepare(const Post& p, EffectRenderer::State& s, int w, int h, bool feedback, bool bloom, GLuint caller)
{
    // Feedback needs two textures, since a pass can't read the texture it is drawing into.
    std::size_t n = feedback ? 2 : 1;
    bool keep = !s.scene.empty() && s.scene[0].width == w && s.scene[0].height == h && s.scene.size() == n;
    if (!keep) {
        std::optional<PooledTexture> carried;
        // encode flips current after a frame, so the other texture is the one drawn last. This has
        // to be read before current goes back to 0 below.
        if (s.feedback && s.prevValid && s.scene.size() == 2)
            carried = s.scene[std::size_t(1 - s.current)];
        std::vector<PooledTexture> fresh;
        for (std::size_t i = 0; i < n; ++i) {
            PooledTexture t = TexturePool::shared().take(w, h);
            // A failed take leaves the list short; encode checks its size before using it.
            if (t.id)
                fresh.push_back(t);
        }
        std::vector<PooledTexture> old = std::move(s.scene);
        s.scene = std::move(fresh);
        s.current = 0;
        s.prevValid = false;
        if (feedback && s.scene.size() == 2 && carried) {
            // With current at 0 the next pass reads scene[1] as its previous frame, so the old
            // picture is scaled into that one.
            if (bindTarget(caller, s.scene[1].id, w, h)) {
                PostUniforms pu{};
                drawPost(p, *p.copy, pu, carried->width, carried->height, carried->id);
                s.prevValid = true;
            }
        }
        // Given back only now, because the copy above still reads from the old textures.
        giveBack(old);
    }
    s.feedback = feedback;
    if (bloom) {
        // Five levels, each half the one before and at least 1 wide and high: 1920 × 1080 gives
        // 960 × 540, 480 × 270, 240 × 135, 120 × 67 and 60 × 33.
        bool keepChain = s.bloom.size() == 5 && s.bloom[0].width == std::max(1, w >> 1) && s.bloom[0].height == std::max(1, h >> 1);
        if (!keepChain) {
            giveBack(s.bloom);
            for (int l = 1; l <= 5; ++l) {
                PooledTexture t = TexturePool::shared().take(std::max(1, w >> l), std::max(1, h >> l));
                if (t.id)
                    s.bloom.push_back(t);
            }
        }
    } else {
        giveBack(s.bloom);
    }
    s.wantsBloom = bloom;
}

} // namespace

EffectRenderer::State::~State()
{
    reset();
}

// Hands every texture back to the pool and forgets the previous frame, so a feedback effect drawn
// next starts from the blank texture. Calling it again does no harm, as the lists are empty by
// then.
void EffectRenderer::State::reset()
{
    std::vector<PooledTexture> all = std::move(scene);
    all.insert(all.end(), bloom.begin(), bloom.end());
    if (view)
        all.push_back(*view);
    TexturePool::shared().give(all);
    scene.clear();
    bloom.clear();
    view.reset();
    current = 0;
    prevValid = false;
}

// Builds ahead of time what encode would otherwise build during the first frame that takes the
// post path.
bool EffectRenderer::preparePost()
{
    Post* p = post();
    return p && postPrograms(*p);
}

// The count belongs to the calling thread. At an unchanged size, a plain effect takes 1 pass and
// one with bloom alone takes 11: the effect, the prefilter, 4 down, 4 up and the composite.
int EffectRenderer::lastPassCount()
{
    return context().passes;
}

bool EffectRenderer::encode(const ShaderUniforms& uniforms, const CustomEffects::Compiled& compiled, int w, int h,
                            State& state)
{
    Post* p = post();
    if (!p || w <= 0 || h <= 0 || !GpuContext::makeCurrent())
        return false;
    Context& c = context();
    c.passes = 0;
    GLint bound = 0;
    // Remembered first, because the passes in between bind this thread's own framebuffer; the last
    // pass goes back to this one.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    GLuint caller = GLuint(bound);
    const EffectOptions& o = compiled.options;

    // The flag in extra[3] follows the program, not just the option: without a display program the
    // effect pass has to finish its own colour.
    bool display = o.display && compiled.displayPipeline;
    ShaderUniforms u = uniforms;
    u.res = {float(w), float(h)};
    u.extra[1] = o.hdr ? 1.0f : 0.0f;
    u.extra[2] = o.feedback ? 1.0f : 0.0f;
    u.extra[3] = display ? 1.0f : 0.0f;

    std::vector<GLuint> pictures = Images::shared().textures(o.images);
    if (pictures.size() > 4)
        pictures.resize(4);

    bool postPath = o.feedback || o.display || o.bloom > 0 || o.hdr;
    // A plain effect needs no textures between frames, so those left from earlier options go back
    // to the pool, and the 8-bit program writes straight to the caller.
    if (!postPath) {
        state.reset();
        if (!compiled.pipeline || !bindTarget(caller, 0, w, h))
            return false;
        drawEffect(*p, *compiled.pipeline, u, p->blank, pictures);
        return true;
    }

    if (!compiled.floatPipeline || !postPrograms(*p))
        return false;
    // Must run before current is read, as a change of size or feedback sets it back to 0.
    prepare(*p, state, w, h, o.feedback, o.bloom > 0, caller);
    std::size_t cur = std::size_t(state.current);
    if (cur >= state.scene.size())
        return false;
    GLuint previous = p->blank;
    if (o.feedback && state.prevValid) {
        if (state.scene.size() < 2)
            return false;
        // The frame drawn last time; until there is one, the effect reads the blank texture.
        previous = state.scene[1 - cur].id;
    }
    if (!bindTarget(caller, state.scene[cur].id, w, h))
        return false;
    drawEffect(*p, *compiled.floatPipeline, u, previous, pictures);
    GLuint shown = state.scene[cur].id;

    if (display) {
        if (!state.view || state.view->width != w || state.view->height != h) {
            if (state.view)
                TexturePool::shared().give({*state.view});
            state.view.reset();
            PooledTexture t = TexturePool::shared().take(w, h);
            if (t.id)
                state.view = t;
        }
        // Without a texture for it the display pass is skipped and the scene itself is composited.
        if (state.view) {
            if (!bindTarget(caller, state.view->id, w, h))
                return false;
            // Here the unit of the previous frame carries the scene just drawn. The display result
            // goes to its own texture, so it never enters the feedback.
            drawEffect(*p, *compiled.displayPipeline, u, shown, pictures);
            shown = state.view->id;
        }
    } else if (state.view) {
        TexturePool::shared().give({*state.view});
        state.view.reset();
    }

    PostUniforms pu{};
    // HDR blooms only around and above 1.0, the rest already from 0.62 with its knee below.
    pu.threshold = o.hdr ? 1.0f : 0.62f;
    pu.strength = o.bloom;
    pu.hdr = o.hdr ? 1.0f : 0.0f;
    pu.time = uniforms.time;
    // A chain that couldn't be fully allocated counts as no bloom.
    bool bloom = o.bloom > 0 && state.bloom.size() == 5;
    if (bloom) {
        auto& b = state.bloom;
        if (bindTarget(caller, b[0].id, b[0].width, b[0].height))
            drawPost(*p, *p->prefilter, pu, w, h, shown);
        for (std::size_t i = 0; i < 4; ++i)
            if (bindTarget(caller, b[i + 1].id, b[i + 1].width, b[i + 1].height))
                drawPost(*p, *p->down, pu, b[i].width, b[i].height, b[i].id);
        // From the smallest level up, each is added onto the next larger one, so b[0] ends up
        // holding the sum of all five.
        for (int i = 3; i >= 0; --i) {
            std::size_t k = std::size_t(i);
            if (bindTarget(caller, b[k].id, b[k].width, b[k].height))
                drawPost(*p, *p->up, pu, b[k + 1].width, b[k + 1].height, b[k + 1].id, 0, true);
        }
    }
    if (!bindTarget(caller, 0, w, h))
        return false;
    // The option may still ask for bloom when its chain is missing; strength 0 makes the composite
    // skip it.
    if (!bloom)
        pu.strength = 0;
    drawPost(*p, *p->composite, pu, w, h, shown, bloom ? state.bloom[0].id : 0);
    if (o.feedback) {
        // The texture just drawn becomes the previous one: after drawing into scene[0], the next
        // frame writes scene[1] and reads scene[0].
        state.current = 1 - state.current;
        state.prevValid = true;
    }
    return true;
}

// Draws each program once into a 1×1 target, since drivers may put off part of a shader's
// compilation until its first draw. The 8-bit program gets an RGBA8 texture and the float ones a
// pooled texture, to match the targets they meet in encode.
bool EffectRenderer::warm(const CustomEffects::Compiled& compiled)
{
    const Post* p = post();
    if (!p || !GpuContext::makeCurrent())
        return false;
    ShaderUniforms u;
    u.res = {1, 1};
    PooledTexture half = TexturePool::shared().take(1, 1);
    GLuint eight = 0;
    glGenTextures(1, &eight);
    glBindTexture(GL_TEXTURE_2D, eight);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    bool ok = half.id != 0;
    if (ok && compiled.pipeline && bindTarget(0, eight, 1, 1))
        drawEffect(*p, *compiled.pipeline, u, p->blank, {});
    for (const auto* program : {compiled.floatPipeline.get(), compiled.displayPipeline.get()})
        if (ok && program && bindTarget(0, half.id, 1, 1))
            drawEffect(*p, *program, u, p->blank, {});
    // Waits for the draws to be carried out, so their cost falls here and not in the first visible
    // frame.
    glFinish();
    ok = ok && glGetError() == GL_NO_ERROR;
    // Framebuffer 0 is bound on return, whichever one was bound before.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &eight);
    if (half.id)
        TexturePool::shared().give({half});
    return ok;
}

} // namespace ovra
