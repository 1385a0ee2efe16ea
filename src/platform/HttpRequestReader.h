#pragma once

#include "platform/ServedRequest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// Reads HTTP/1.1 requests from the bytes of one connection as they arrive: the head (lines may end
// with CRLF or a bare LF), then a body by Content-Length or chunked transfer coding. Sizes are
// checked before anything is added, so no limit can be passed by overflow.
class HttpRequestReader {
public:
    struct Limits {
        size_t head = 64 * 1024;
        size_t body = 64 * 1024 * 1024;
    };

    explicit HttpRequestReader(Limits limits) : limits_(limits) {}

    void append(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole request, when its bytes are all there (later bytes stay for the one after).
    // Throws BadRequest when the bytes can't be a request or pass a limit.
    std::optional<ServedRequest> next();
    // Bytes of a request that isn't whole yet.
    bool pending() const { return !buffer_.empty(); }
    // A whole line (the request line) is among the bytes not yet taken.
    bool hasLine() const { return buffer_.find('\n') != std::string::npos; }

    struct BadRequest {
        std::string reason;
    };

private:
    std::optional<size_t> lineEnd(size_t from, size_t& next) const;

    Limits limits_;
    std::string buffer_;
};

} // namespace ovra
