/*
 * Builds a compute program, gives it a storage buffer of floats and times dispatches over it. A
 * caller builds first, then allocates, then runs; `run` returns 0 until a buffer is there.
 * `allocate` and `run` use the context that is already current, while `build` and the destructor
 * make the thread's own current.
 */
#include "gpu/GpuCompute.h"

#include "gpu/GpuContext.h"
#include "gpu/GpuProgram.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace ovra {

std::unique_ptr<GpuCompute> GpuCompute::build(const std::string& source)
{
    if (!GpuContext::hasCompute() || !GpuContext::makeCurrent())
        throw GpuError("no GPU");
    GLuint shader = compileShader(GL_COMPUTE_SHADER, source);
    GLint ok = 0;
    GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        throw GpuError("link failed");
    }
    auto compute = std::unique_ptr<GpuCompute>(new GpuCompute);
    compute->program_ = program;
    // `run` divides by this size, so it has to be the one the linked shader declares.
    GLint size[3] = {64, 1, 1};
    glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, size);
    compute->groupSize_ = std::max(1, size[0]);
    return compute;
}

GpuCompute::~GpuCompute()
{
    if (!GpuContext::makeCurrent())
        return;
    glDeleteBuffers(1, &buffer_);
    glDeleteProgram(program_);
}

bool GpuCompute::allocate(long count)
{
    if (count <= 0)
        return false;
    // Drains errors left by earlier calls, so the check after `glBufferData` doesn't blame this
    // allocation for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    std::vector<float> start(std::size_t(count), 0.5f);
    glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(count * sizeof(float)), start.data(), GL_DYNAMIC_COPY);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer);
        return false;
    }
    glDeleteBuffers(1, &buffer_);
    buffer_ = buffer;
    count_ = count;
    return true;
}

double GpuCompute::run()
{
    if (!buffer_)
        return 0;
    auto start = std::chrono::steady_clock::now();
    glUseProgram(program_);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer_);
    // Rounds up so the tail gets a group too: 100 elements in groups of 64 give (100 + 63) / 64 =
    // 2, where plain division would give 1.
    glDispatchCompute(GLuint((count_ + groupSize_ - 1) / groupSize_), 1, 1);
    // Without this the clock would stop once the dispatch is queued.
    glFinish();
    if (glGetError() != GL_NO_ERROR)
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace ovra
