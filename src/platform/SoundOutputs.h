#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// One sound output (a sink) of the desktop's sound server.
struct SoundOutput {
    std::string name;        // "bluez_sink.AA_BB_CC_DD_EE_01.a2dp_sink"
    std::string description; // "Test Headset"
    std::string deviceString;   // the property device.string
    std::string bluetoothAddress; // the property api.bluez5.address

    // What names the output, lower-cased and with "_" read as ":", so that a Bluetooth address
    // ("aa:bb:…") is found in it whichever way the server wrote it.
    std::string uniqueId() const;
    bool operator==(const SoundOutput&) const = default;
};

// The sound server's outputs and its default one, through libpulse (PulseAudio, or PipeWire's pulse
// server). Every call blocks a little and never runs on the main thread; without a server there
// are no outputs and nothing can be set.
class SoundOutputs {
public:
    virtual ~SoundOutputs() = default;
    virtual std::vector<SoundOutput> outputs() = 0;
    // The default output's name; none without a server.
    virtual std::optional<std::string> defaultOutput() = 0;
    // Makes the output the default (streams move to it); false when the server refused.
    virtual bool setDefault(const std::string& name) = 0;
};

std::unique_ptr<SoundOutputs> makePulseSoundOutputs();

// The fake of tests; a call on the main thread is counted in `mainThreadCalls`.
class FakeSoundOutputs final : public SoundOutputs {
public:
    std::vector<SoundOutput> outputs() override;
    std::optional<std::string> defaultOutput() override;
    bool setDefault(const std::string& name) override;

    std::mutex lock;
    std::vector<SoundOutput> sinks;
    std::optional<std::string> current;
    bool refuses = false;
    int lookups = 0;
    int mainThreadCalls = 0;

private:
    void count();
};

} // namespace ovra
