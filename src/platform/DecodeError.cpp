/*
 * Builds the error's message and lengthens its path outwards as enclosing decoders add their
 * steps.
 */
#include "platform/DecodeError.h"

namespace ovra::json {

DecodeError::DecodeError(std::string problem)
    : DecodeError(std::string(), std::move(problem))
{
}

// The base is initialised first, so it reads both strings before the members move them.
DecodeError::DecodeError(std::string path, std::string problem)
    : std::runtime_error(path.empty() ? problem : path + ": " + problem)
    , path_(std::move(path))
    , problem_(std::move(problem))
{
}

DecodeError DecodeError::inside(std::string_view step) const
{
    std::string path(step);
    // In front of "name" the step "user" gives "user.name"; in front of "[2]" it gives "user[2]".
    if (!path_.empty())
        path += path_.front() == '[' ? path_ : "." + path_;
    return DecodeError(std::move(path), problem_);
}

} // namespace ovra::json
