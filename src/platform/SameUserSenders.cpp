#include "platform/SameUserSenders.h"

namespace ovra {

bool SameUserSenders::accepts(const std::string& sender)
{
    if (sender.empty())
        return false;
    if (auto it = known_.find(sender); it != known_.end())
        return it->second == ownUid_;
    std::optional<uint32_t> uid = lookup_ ? lookup_(sender) : std::nullopt;
    if (!uid)
        return false;
    known_.emplace(sender, *uid);
    return *uid == ownUid_;
}

} // namespace ovra
