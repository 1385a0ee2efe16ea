/*
 * Bytes gather in one buffer and next() cuts lines out of it behind a moving start offset. The
 * caller appends a chunk, then calls next() until it stops returning Line.
 */
#include "scenes/ScriptLineReader.h"

namespace ovra {

ScriptLineReader::ScriptLineReader(Overlong overlong, std::size_t maxLine) : overlong_(overlong), maxLine_(maxLine) {}

void ScriptLineReader::append(std::string_view bytes)
{
    if (ended_)
        return;
    // Drop what was handed out once it is worth moving the rest.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

ScriptLineReader::Next ScriptLineReader::next(std::string& line)
{
    for (;;) {
        if (ended_)
            return Next::Ended;
        std::size_t nl = buffer_.find('\n', start_);
        std::size_t length = (nl == std::string::npos ? buffer_.size() : nl) - start_;
        // The length counts even without a newline, so an overlong line is caught while it is
        // still arriving; exactly maxLine_ bytes still pass.
        if (length > maxLine_ && !skipping_) {
            if (overlong_ == Overlong::Ends) {
                ended_ = true;
                buffer_.clear();
                start_ = 0;
                return Next::Ended;
            }
            skipping_ = true;
        }
        if (nl == std::string::npos) {
            if (skipping_) {
                // Bytes of a skipped line are dropped as they come; skipping_ carries the state
                // over to the next chunk.
                buffer_.clear();
                start_ = 0;
            }
            return Next::NeedMore;
        }
        bool skipped = skipping_;
        skipping_ = false;
        if (!skipped)
            line.assign(buffer_, start_, length);
        start_ = nl + 1;
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        if (!skipped)
            return Next::Line;
    }
}

} // namespace ovra
