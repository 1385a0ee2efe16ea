#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovra {

// The framing of the script protocol: newline-ended lines of at most `maxLine` bytes, split out of
// whatever chunks arrive. An overlong line either ends the stream (the parent: nothing after a broken
// reply can be trusted) or is skipped up to its newline (the child: it gets no reply).
class ScriptLineReader {
public:
    enum class Overlong { Ends, Skips };
    enum class Next { Line, NeedMore, Ended };

    ScriptLineReader(Overlong overlong, std::size_t maxLine);

    void append(std::string_view bytes);
    // The next whole line without its newline in `line`; NeedMore until one has arrived.
    Next next(std::string& line);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    Overlong overlong_;
    std::size_t maxLine_;
    std::string buffer_;
    std::size_t start_ = 0;  // the first byte not yet handed out
    bool skipping_ = false;  // inside an overlong line whose newline hasn't come
    bool ended_ = false;
};

} // namespace ovra
