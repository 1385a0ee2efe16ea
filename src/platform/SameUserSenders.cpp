#include "platform/SameUserSenders.h"

namespace ovra {

bool SameUserSenders::appeared(const std::string& name)
{
    if (name.empty())
        return false;
    return senders_.try_emplace(name).second;
}

SameUserSenders::Verdict SameUserSenders::judge(const std::string& name)
{
    if (name.empty())
        return Verdict::Refused;
    auto [it, added] = senders_.try_emplace(name);
    if (added)
        return Verdict::AskAndWait;
    if (!it->second.uid)
        return Verdict::Waiting;
    return *it->second.uid == ownUid_ ? Verdict::Accepted : Verdict::Refused;
}

SameUserSenders::Verdict SameUserSenders::answered(const std::string& name, std::optional<uint32_t> uid)
{
    auto it = senders_.find(name);
    bool accepted = uid && *uid == ownUid_;
    if (it != senders_.end() && it->second.uid)
        return *it->second.uid == ownUid_ ? Verdict::Accepted : Verdict::Refused;  // asked once only
    if (it != senders_.end()) {
        // Without an answer, or gone, nothing is kept: a later message asks again.
        if (!uid || it->second.gone)
            senders_.erase(it);
        else
            it->second.uid = uid;
    }
    return accepted ? Verdict::Accepted : Verdict::Refused;
}

SameUserSenders::Verdict SameUserSenders::departed(const std::string& name)
{
    return answered(name, busUid_ == ownUid_ ? std::optional(ownUid_) : std::nullopt);
}

void SameUserSenders::left(const std::string& name)
{
    auto it = senders_.find(name);
    if (it == senders_.end())
        return;
    // An answer still out is kept for the messages waiting on it.
    if (it->second.uid)
        senders_.erase(it);
    else
        it->second.gone = true;
}

} // namespace ovra
