#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace ovra {

// Decides whether message bus senders run as this user. The bus tells a sender's uid only while the
// sender is connected, and one that posts and quits at once is gone by the time its message is read.
// So a connection's uid is asked for as soon as the bus says its unique name appeared and kept until
// the name goes (unique names are never reused); a message from a sender whose answer is still out
// waits for it. A sender whose uid can't be learned is refused and asked about again next time.
// A sender that left before the bus could be asked is this user's when the bus itself runs as this
// user: a bus admits only its own user unless its configuration names others, which a session bus's
// doesn't.
class SameUserSenders {
public:
    enum class Verdict {
        Accepted,
        Refused,
        Waiting,     // the uid has been asked for
        AskAndWait,  // ask for the uid now; the message waits
    };

    explicit SameUserSenders(uint32_t ownUid) : ownUid_(ownUid) {}

    // The bus announced a new unique name: true when its uid should be asked for now.
    bool appeared(const std::string& name);
    // A message from `name` arrived.
    Verdict judge(const std::string& name);
    // The bus's answer about `name` (nothing when it couldn't tell): the verdict on its waiting
    // messages.
    Verdict answered(const std::string& name, std::optional<uint32_t> uid);
    // The bus no longer knew `name` when asked: it left at once after posting.
    Verdict departed(const std::string& name);
    // The name left the bus.
    void left(const std::string& name);
    // The uid the bus itself runs as, once known.
    void setBusUid(std::optional<uint32_t> uid) { busUid_ = uid; }

    size_t tracked() const { return senders_.size(); }

private:
    struct Sender {
        std::optional<uint32_t> uid;  // none while asking
        bool gone = false;
    };
    uint32_t ownUid_;
    std::optional<uint32_t> busUid_;
    std::unordered_map<std::string, Sender> senders_;
};

} // namespace ovra
