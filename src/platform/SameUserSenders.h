#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace ovra {

// Decides whether a message bus sender belongs to this user. The lookup asks the bus for the uid
// behind a unique connection name; answers are kept per sender (unique names are never reused), and
// a sender whose uid can't be learned is refused and asked about again next time.
class SameUserSenders {
public:
    using UidLookup = std::function<std::optional<uint32_t>(const std::string& sender)>;

    SameUserSenders(uint32_t ownUid, UidLookup lookup) : ownUid_(ownUid), lookup_(std::move(lookup)) {}

    bool accepts(const std::string& sender);

private:
    uint32_t ownUid_;
    UidLookup lookup_;
    std::unordered_map<std::string, uint32_t> known_;
};

} // namespace ovra
