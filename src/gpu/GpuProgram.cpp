/*
 * Compiles and links vertex and fragment pairs and draws with them as one triangle that needs no
 * vertex buffer. `build` makes a program, `warm` forces its first draw on a throwaway target, and
 * `drawFullScreen` is the draw both `warm` and outside callers use. The draw goes to the
 * framebuffer already bound, so a target has to be bound first. Drawing state is kept per thread,
 * matching the one context each thread has.
 */
#include "gpu/GpuProgram.h"

#include "gpu/GpuContext.h"
#include "gpu/GpuTarget.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ovra {

namespace {

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing zero and is 0 without a log, so at least one byte is
    // kept and the string is then cut at its first zero.
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

GLuint compile(GLenum type, const std::string& source)
{
    try {
        return compileShader(type, source);
    } catch (const GpuError& e) {
        throw GpuError((type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + std::string(e.what()));
    }
}

// Per context: the empty vertex array a bufferless draw needs and the uniform buffer.
struct DrawState {
    GLuint vertexArray = 0;
    GLuint uniforms = 0;
    std::size_t capacity = 0;
};

// Vertex arrays aren't shared between contexts, so each thread makes its own. A context must be
// current at a thread's first call, since the names are generated then and kept.
DrawState& drawState()
{
    thread_local DrawState state;
    if (!state.vertexArray) {
        glGenVertexArrays(1, &state.vertexArray);
        glGenBuffers(1, &state.uniforms);
    }
    return state;
}

} // namespace

std::shared_ptr<GpuProgram> GpuProgram::build(const std::string& vertex, const std::string& fragment)
{
    if (!GpuContext::makeCurrent())
        throw GpuError("no GPU");
    GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    GLuint fs = 0;
    try {
        fs = compile(GL_FRAGMENT_SHADER, fragment);
    } catch (const GpuError&) {
        // A failed fragment stage leaves by exception, so the finished vertex shader has to be
        // freed here.
        glDeleteShader(vs);
        throw;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion and go together with the program, on the
    // failure path too.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(std::size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        glDeleteProgram(program);
        throw GpuError("link: " + log);
    }
    GLuint block = glGetUniformBlockIndex(program, "U");
    // A program without an active block "U" is accepted and simply has nothing to bind.
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(program, block, 0);
    return std::shared_ptr<GpuProgram>(new GpuProgram(program));
}

GpuProgram::~GpuProgram()
{
    if (id_ && GpuContext::makeCurrent())
        glDeleteProgram(id_);
}

bool GpuProgram::warm(const void* uniforms, std::size_t size) const
{
    if (!GpuContext::makeCurrent())
        return false;
    GpuTarget target;
    if (!target.bind(1, 1))
        return false;
    drawFullScreen(*this, uniforms, size);
    glFinish();
    return glGetError() == GL_NO_ERROR;
}

void drawFullScreen(const GpuProgram& program, const void* uniforms, std::size_t size)
{
    DrawState& state = drawState();
    glUseProgram(program.id());
    fillUniforms(state.uniforms, state.capacity, uniforms, size);
    // With blending on, the shader's alpha would mix the result with the target's old pixels
    // instead of replacing them.
    glDisable(GL_BLEND);
    glBindVertexArray(state.vertexArray);
    // No attributes are fed, so the vertex stage has to work out the three corners itself, as from
    // `gl_VertexID`.
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

unsigned compileShader(unsigned type, const std::string& source)
{
    GLuint shader = glCreateShader(GLenum(type));
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string log = shaderLog(shader);
        glDeleteShader(shader);
        throw GpuError(log);
    }
    return shader;
}

void fillUniforms(unsigned buffer, std::size_t& capacity, const void* uniforms, std::size_t size)
{
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    // `capacity` must stay paired with its buffer: after 64 bytes, a fill of 32 rewrites the front
    // and leaves it at 64, while one of 80 reallocates.
    if (size > capacity) {
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(size), uniforms, GL_DYNAMIC_DRAW);
        capacity = size;
    } else {
        glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(size), uniforms);
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffer);
}

} // namespace ovra
