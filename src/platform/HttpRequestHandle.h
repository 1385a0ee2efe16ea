#pragma once

#include <functional>

namespace ovra {

// The caller's hold on a request in flight. Destroying it or calling cancel() aborts the request, which
// then completes as cancelled (once, on the main loop) unless it had already completed. A completion
// may therefore run after its handle is gone: it must not reach an owner that died with the handle.
class HttpRequestHandle {
public:
    HttpRequestHandle() = default;
    explicit HttpRequestHandle(std::function<void()> abort) : abort_(std::move(abort)) {}
    HttpRequestHandle(HttpRequestHandle&& other) noexcept;
    HttpRequestHandle& operator=(HttpRequestHandle&& other) noexcept;
    HttpRequestHandle(const HttpRequestHandle&) = delete;
    HttpRequestHandle& operator=(const HttpRequestHandle&) = delete;
    ~HttpRequestHandle() { cancel(); }

    // Call on the main loop's thread. Does nothing once the request has completed.
    void cancel();
    // Lets the request run to its end; the handle no longer aborts it.
    void release() { abort_ = nullptr; }
    bool holds() const { return bool(abort_); }

private:
    std::function<void()> abort_;
};

} // namespace ovra
