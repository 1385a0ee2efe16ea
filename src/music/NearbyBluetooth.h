#pragma once

#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class BluetoothAudio;
class BluetoothBus;

// Unpaired headphones and speakers nearby, found by back-to-back 10 s searches while the nearby
// list shows, and the pairing of one of them, after which it gets the sound. A device that asks
// for a code, or to compare numbers, is left to the desktop's Bluetooth settings. Main loop.
class NearbyBluetooth {
public:
    struct Found {
        std::string id; // the address, lower-cased
        std::string name;
        bool operator==(const Found&) const = default;
    };
    struct Pairing {
        enum class State { pairing, needsSettings, failed };
        State state;
        std::string id;
        bool operator==(const Pairing&) const = default;
    };

    static constexpr Seconds searchLength{10};

    static NearbyBluetooth& shared();
    // The bus and the model must outlive this.
    NearbyBluetooth(BluetoothBus& bus, BluetoothAudio& audio, MainLoop& loop);
    ~NearbyBluetooth();

    const std::vector<Found>& found() const { return found_; }
    bool searching() const { return searching_; }
    const std::optional<Pairing>& pairing() const { return pairing_; }

    void startSearching();
    void stopSearching();
    void pair(const Found& found);

    Subscription observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

private:
    void publish() { changed_.send(); }
    void runInquiry();
    void inquiryDone(int inquiry);
    void seen(const Found& found);
    void pairingDone(const std::string& error);
    void needsSettings();
    void releaseAgentUnlessNeeded();

    BluetoothBus& bus_;
    BluetoothAudio& audio_;
    MainLoop& loop_;
    SerialQueue& queue_;
    Signal<> changed_;

    std::vector<Found> found_;
    bool searching_ = false;
    std::optional<Pairing> pairing_;

    bool watching_ = false;
    int inquiry_ = 0;           // the current search's number, 0 for none
    int inquiries_ = 0;         // searches started so far
    Timer inquiryEnd_;
    std::optional<Found> pairingDevice_;
    bool pairHeld_ = false;
    bool agentSet_ = false;
    Subscription watch_;
    // The device being paired, for the agent's answers on the bus's thread.
    struct AgentState {
        std::mutex lock;
        std::string address;
    };
    std::shared_ptr<AgentState> agentState_ = std::make_shared<AgentState>();
    Lifetime life_;
};

} // namespace ovra
