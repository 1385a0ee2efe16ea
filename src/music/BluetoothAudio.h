#pragma once

#include "platform/BluetoothBus.h"
#include "platform/Lifetime.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class BluetoothConnector;
class SoundOutputs;
struct SoundOutput;

// The Bluetooth category's log.
extern const Log bluetoothLog;

// The computer's paired Bluetooth headphones and speakers, which one carries the sound, and the
// switch of the sound to one of them. State lives on the main loop; the bus and the sound server
// are asked on the queue "ovra.bluetooth". In a tool run nothing reaches either.
class BluetoothAudio {
public:
    // Whether Bluetooth can be used: an adapter is on (allowed), all are off (unknown: the card
    // offers to switch them on), or there is none or it refused (denied).
    enum class Access { unknown, allowed, denied };

    struct Device {
        std::string id; // the address, lower-cased
        std::string name;
        bool connected = false;
        bool isOutput = false; // connected and the default sound output

        std::string symbol() const { return symbolFor(name); }
        bool operator==(const Device&) const = default;
    };

    struct Problem {
        std::string id;
        std::string text;
        bool operator==(const Problem&) const = default;
    };

    static constexpr Seconds refreshInterval{4};
    static constexpr Seconds outputWaitInterval{0.3};
    static constexpr int outputWaitAttempts = 34;
    static constexpr Seconds connectLimit{20};
    static constexpr Seconds refreshAfterDisconnect{0.5};

    // The one the views use, made on first use with BlueZ and the sound server.
    static BluetoothAudio& shared();
    // Tests make their own; the bus and the outputs must outlive the model.
    BluetoothAudio(BluetoothBus& bus, SoundOutputs& outputs, MainLoop& loop);
    ~BluetoothAudio();
    BluetoothAudio(const BluetoothAudio&) = delete;
    BluetoothAudio& operator=(const BluetoothAudio&) = delete;

    Access access() const { return access_; }
    const std::vector<Device>& devices() const { return devices_; }
    const std::optional<std::string>& switching() const { return switching_; }
    const std::optional<Problem>& problem() const { return problem_; }
    int watchers() const { return watchers_; }
    bool refreshing() const { return timer_.active(); }
    // The bus it asks (nearby search and pairing share it).
    BluetoothBus& bus() { return bus_; }

    // A view that lists devices appeared / went away.
    void start();
    void stop();
    // "Allow Bluetooth": switches the adapters on.
    void requestAccess();
    void refresh();
    // Connects the device when it isn't, waits for its sound output and makes it the default.
    void switchTo(const Device& device);
    void disconnect(const Device& device);

    // Called after anything published changed.
    Subscription observe(std::function<void()> observer) { return changed_.connect(std::move(observer)); }
    // How often something was published (the benchmarks count them).
    int publications() const { return publications_; }

    // The icon of a device of that name.
    static std::string symbolFor(const std::string& name);
    // Whether `a` goes before `b` in the list.
    static bool before(const Device& a, const Device& b);
    // The list shown for what the bus and the sound server say: audio devices that are paired,
    // the first of each id, sorted.
    struct Reading;
    static std::vector<Device> devicesFrom(const Reading& reading);
    // The output that carries a device's sound: one whose unique id holds the address, else one
    // whose description is the name.
    static std::optional<std::string> outputFor(const std::vector<SoundOutput>& outputs, const std::string& id,
                                                const std::string& name);

    // Shown where the widget isn't live.
    static const std::vector<Device>& samples();
    // The id of the row clicked last (the click probe reads it).
    static std::optional<std::string> lastTapped;

private:
    void publish();
    void startReading();
    Access readAccess(); // on the queue
    void applyAccess(Access access);
    void apply(std::vector<Device> list);
    // Switching, in BluetoothAudioSwitch.cpp.
    void connectDevice(const Device& device);
    void sendSound(const Device& device);
    void outputTick(const Device& device);
    void finishSwitch(std::optional<std::string> problem, const Device& device);
    void failSwitch(const Device& device, const std::string& text);

    BluetoothBus& bus_;
    SoundOutputs& outputs_;
    MainLoop& loop_;
    SerialQueue& queue_;
    Signal<> changed_;
    int publications_ = 0;

    Access access_ = Access::unknown;
    std::vector<Device> devices_;
    std::optional<std::string> switching_;
    std::optional<Problem> problem_;

    std::unique_ptr<BluetoothConnector> connector_;
    Timer outputWait_;
    int attempts_ = 0;
    bool lookingForOutput_ = false;
    bool lookingUp_ = false; // a switch's device lookup is on the queue
    int watchers_ = 0;
    Timer timer_;
    bool reading_ = false;
    bool asking_ = false; // the adapters are being switched on
    bool refused_ = false; // they refused: denied until one is seen on
    Timer refreshLater_;
    Lifetime life_;
};

// What one reading found.
struct BluetoothAudio::Reading {
    std::vector<BluetoothDeviceRecord> records;
    std::string outputId; // the default output's unique id, empty when there is none
};

} // namespace ovra
