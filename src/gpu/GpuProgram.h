#pragma once

#include "gpu/GpuError.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ovra {

// A linked vertex + fragment program of the share group, usable from every thread's context. Its
// uniform block "U" (std140) is bound at 0.
class GpuProgram {
public:
    // Compiles and links on the calling thread (its context made current); throws a GpuError on
    // failure.
    static std::shared_ptr<GpuProgram> build(const std::string& vertex, const std::string& fragment);
    ~GpuProgram();
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    // Draws once at 1×1 into an 8-bit target and waits: drivers finish a program's compile at its
    // first draw per target format, so a program is ready only after this.
    bool warm(const void* uniforms, std::size_t size) const;

    unsigned id() const { return id_; }

private:
    explicit GpuProgram(unsigned id) : id_(id) {}
    unsigned id_ = 0;
};

// Draws one full-screen triangle with `program` into the framebuffer bound on the calling thread,
// its uniform block filled from `uniforms`.
void drawFullScreen(const GpuProgram& program, const void* uniforms, std::size_t size);

// Compiles one shader stage (a GL shader type) on the calling thread's context; throws a GpuError
// with the compiler's log on failure.
unsigned compileShader(unsigned type, const std::string& source);
// Fills the uniform buffer from `uniforms`, growing it when `size` exceeds `capacity`, and binds it
// at 0.
void fillUniforms(unsigned buffer, std::size_t& capacity, const void* uniforms, std::size_t size);

} // namespace ovra
