#pragma once

#include "platform/Signal.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// One device the Bluetooth service knows, as it describes it.
struct BluetoothDeviceRecord {
    std::string address; // as the service writes it ("AA:BB:CC:DD:EE:01")
    std::optional<std::string> name;
    std::optional<std::string> alias;
    std::uint32_t deviceClass = 0;
    bool paired = false;
    bool connected = false;

    // Headphones, speakers and the like: major device class 4 (audio/video).
    bool isAudio() const { return ((deviceClass >> 8) & 0x1F) == 4; }
    bool operator==(const BluetoothDeviceRecord&) const = default;
};

// The computer's Bluetooth adapters: none (no service or no adapter), all switched off, or one on.
enum class BluetoothRadio { Missing, Off, On };

// What a pairing peer asks of our agent. Every request but an authorization is refused.
enum class BluetoothAgentRequest { PinCode, Passkey, DisplayPinCode, DisplayPasskey, Confirmation, Authorization };

// The Bluetooth service. The blocking calls wait at most 2 s and never run on the main thread;
// the asynchronous ones are issued there too and answer on any thread with the error's name
// (empty for success). Devices are always found by their address.
class BluetoothBus {
public:
    using Reply = std::function<void(const std::string& error)>;
    // Answers one agent request (on the bus's thread): true accepts it.
    using Agent = std::function<bool(BluetoothAgentRequest request, const std::string& address)>;

    virtual ~BluetoothBus() = default;

    // Every device of every adapter; none when the service didn't answer.
    virtual std::optional<std::vector<BluetoothDeviceRecord>> devices() = 0;
    virtual BluetoothRadio radio() = 0;
    // Switches the adapters on; the error's name, empty when one came on.
    virtual std::string powerOn() = 0;

    // False when no device has that address (`done` is then not called); else `done` comes once.
    // An error in issuing the call comes through `refused` instead, at once.
    virtual bool connect(const std::string& address, Reply done, std::string& refused) = 0;
    virtual bool disconnect(const std::string& address) = 0;
    virtual bool pair(const std::string& address, Reply done, std::string& refused) = 0;
    virtual void cancelPairing(const std::string& address) = 0;

    // Looks for devices nearby (classic Bluetooth): the error's name, empty when it started.
    virtual std::string startDiscovery() = 0;
    virtual void stopDiscovery() = 0;
    // Tells of each device that appeared or whose signal strength or name changed, on any thread.
    virtual Subscription watchDevices(std::function<void(const BluetoothDeviceRecord&)> seen) = 0;
    // Our pairing agent, while it is set; an empty one takes it away. False when it couldn't register.
    virtual bool setAgent(Agent agent) = 0;
};

// BlueZ on the system bus (or the bus at `address`), opened on first use.
std::unique_ptr<BluetoothBus> makeBlueZBus(std::optional<std::string> address = std::nullopt);

// The fake of tests: devices and adapters set by hand, every call recorded; a call on the main
// thread is counted in `mainThreadCalls`.
class FakeBluetoothBus final : public BluetoothBus {
public:
    // How a connection attempt or a pairing answers.
    enum class Answer { Success, Fail, Never, Refuse, Later };

    std::optional<std::vector<BluetoothDeviceRecord>> devices() override;
    BluetoothRadio radio() override;
    std::string powerOn() override;
    bool connect(const std::string& address, Reply done, std::string& refused) override;
    bool disconnect(const std::string& address) override;
    bool pair(const std::string& address, Reply done, std::string& refused) override;
    void cancelPairing(const std::string& address) override;
    std::string startDiscovery() override;
    void stopDiscovery() override;
    Subscription watchDevices(std::function<void(const BluetoothDeviceRecord&)> seen) override;
    bool setAgent(Agent agent) override;

    // Set by the test (under `lock`, or before anything runs).
    std::mutex lock;
    std::vector<BluetoothDeviceRecord> records;
    bool answers = true; // false: devices() gives none
    std::chrono::milliseconds devicesDelay{0}; // how long devices() takes
    BluetoothRadio adapters = BluetoothRadio::On;
    std::string powerError; // what powerOn() answers; empty turns the radio on
    Answer connectAnswer = Answer::Success;
    Answer pairAnswer = Answer::Success;
    std::string discoveryError;
    // Calls in order ("devices", "connect AA:…"), and those made on the main thread.
    std::vector<std::string> calls;
    int mainThreadCalls = 0;

    // A device seen nearby, as the service would tell it.
    void see(const BluetoothDeviceRecord& record);
    // Asks the agent as the service would; whether it accepted (false without an agent).
    bool ask(BluetoothAgentRequest request, const std::string& address);
    bool hasAgent();
    // Answers the pending connection or pairing (Answer::Later), as the service would.
    void answerConnect(const std::string& error);
    void answerPair(const std::string& error);
    std::vector<std::string> recordedCalls();

private:
    void record(const std::string& call);
    BluetoothDeviceRecord* find(const std::string& address);
    Signal<const BluetoothDeviceRecord&> seen_;
    Agent agent_;
    Reply pendingConnect_, pendingPair_;
    std::string pendingAddress_;
};

} // namespace ovra
