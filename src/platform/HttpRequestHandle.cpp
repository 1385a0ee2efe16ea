/*
 * Passes a request's abort callback from handle to handle, leaving the old one empty.
 */
#include "platform/HttpRequestHandle.h"

#include <utility>

namespace ovra {

HttpRequestHandle::HttpRequestHandle(HttpRequestHandle&& other) noexcept : abort_(std::exchange(other.abort_, nullptr)) {}

HttpRequestHandle& HttpRequestHandle::operator=(HttpRequestHandle&& other) noexcept
{
    if (this != &other) {
        // The request held so far is aborted before its callback is replaced.
        cancel();
        abort_ = std::exchange(other.abort_, nullptr);
    }
    return *this;
}

void HttpRequestHandle::cancel()
{
    if (auto abort = std::exchange(abort_, nullptr))
        abort();
}

} // namespace ovra
