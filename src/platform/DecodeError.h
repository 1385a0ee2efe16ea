#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ovra::json {

// A record or a service's reply that couldn't be read: where (keys and indices, outermost first) and
// what was wrong. Every parser of records throws this one type; the one-argument form carries a
// sentence that already names the key.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(std::string problem);
    DecodeError(std::string path, std::string problem);

    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }
    // The same error seen from the enclosing value: `step` goes in front of the path.
    [[nodiscard]] DecodeError inside(std::string_view step) const;

private:
    std::string path_;
    std::string problem_;
};

// Runs `read` (a decoder of the member `step`) and returns what it returns; a DecodeError it throws
// comes out with `step` in front of its path.
template <class Read>
auto inside(std::string_view step, Read read)
{
    try {
        return read();
    } catch (const DecodeError& e) {
        throw e.inside(step);
    }
}

} // namespace ovra::json
