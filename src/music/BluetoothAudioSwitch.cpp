// Connecting a device and moving the sound output to it.
#include "music/BluetoothAudio.h"

#include "music/BluetoothConnector.h"
#include "platform/BluetoothBus.h"
#include "platform/SoundOutputs.h"
#include "platform/Text.h"
#include "platform/ToolRun.h"

namespace ovra {

namespace {

// Reasons a switch can fail. They reach the user through problem_, whose text the widget shows in
// the device's own row.
const char* const notFound = "Couldn't find it";
const char* const notConnected = "Couldn't connect. Is it on and nearby?";
const char* const notSwitched = "Connected, but the sound didn't switch";

const char* yesNo(bool b) { return b ? "true" : "false"; }

} // namespace

// Looks the device up on the queue, then goes on from the main loop. A connected device goes to
// sendSound() straight away, another one through connectDevice() first. Once switching_ is set,
// the switch ends in finishSwitch() or failSwitch(), which both clear it.
void BluetoothAudio::switchTo(const Device& device)
{
    bluetoothLog.info("switch to {}: asked", device.name);
    // switching_ is set only after the lookup has answered. lookingUp_ covers the gap before that,
    // so two quick clicks can't start two switches.
    bool busy = switching_.has_value() || lookingUp_;
    if (busy || isToolRun() || access_ != Access::allowed) {
        bluetoothLog.info("switch skipped: busy {}, allowed {}", yesNo(busy), yesNo(access_ == Access::allowed));
        return;
    }
    lookingUp_ = true;
    queue_.async([this, device, guarded = life_.guard([this](Device d, std::optional<BluetoothDeviceRecord> found) {
                      lookingUp_ = false;
                      if (!found) {
                          bluetoothLog.error("no device for {}", d.id);
                          // switching_ was never set on this path, so there is nothing to reset
                          // but the lookup flag.
                          problem_ = Problem{d.id, notFound};
                          publish();
                          return;
                      }
                      switching_ = d.id;
                      problem_.reset();
                      publish();
                      // Decided by the record just read, not by the caller's device, whose
                      // connected flag may be out of date.
                      if (found->connected)
                          sendSound(d);
                      else
                          connectDevice(d);
                  })]() mutable {
        std::optional<BluetoothDeviceRecord> found;
        // A bus that gives no list counts as an empty one and ends in "Couldn't find it". Ids are
        // lower-cased already, so only the record's address is folded: "AA:BB" matches the id
        // "aa:bb".
        for (const BluetoothDeviceRecord& r : bus_.devices().value_or(std::vector<BluetoothDeviceRecord>{}))
            if (text::asciiLowercased(r.address) == device.id) {
                found = r;
                break;
            }
        loop_.post([guarded, device, found]() mutable { guarded(device, found); });
    });
}

void BluetoothAudio::connectDevice(const Device& device)
{
    bluetoothLog.info("connecting {}", device.name);
    connector_ = std::make_unique<BluetoothConnector>(
        bus_, queue_, loop_, device.id, life_.guard([this, device](const std::string& error) {
            // Kept until the attempt has returned; dropped on the next turn.
            loop_.post([c = std::shared_ptr<BluetoothConnector>(std::move(connector_))] {});
            // An empty error means success. The connection alone doesn't move the sound, so the
            // switch goes on with sendSound().
            if (!error.empty()) {
                bluetoothLog.error("connect {} failed: {}", device.name, error);
                failSwitch(device, notConnected);
                return;
            }
            bluetoothLog.info("connected {}", device.name);
            sendSound(device);
        }));
    // This callback runs instead of the one given to the constructor, so it has to drop the
    // connector and end the switch itself.
    connector_->start(life_.guard([this, device](const std::string& error) {
                          bluetoothLog.error("openConnection refused: {}", error);
                          loop_.post([c = std::shared_ptr<BluetoothConnector>(std::move(connector_))] {});
                          failSwitch(device, notConnected);
                      }),
                      connectLimit);
}

// Publishes the failure at once, then reads the devices again: the connection may have succeeded
// even though the switch didn't.
void BluetoothAudio::failSwitch(const Device& device, const std::string& text)
{
    outputWait_.cancel();
    switching_.reset();
    problem_ = Problem{device.id, text};
    publish();
    refresh();
}

// A sound output may appear only some time after the connection, so it is polled for. The direct
// first tick spares a device whose output is already there the 0.3 s wait.
void BluetoothAudio::sendSound(const Device& device)
{
    outputWait_.cancel();
    attempts_ = 0;
    lookingForOutput_ = false;
    outputWait_ = loop_.every(std::chrono::duration_cast<Duration>(outputWaitInterval),
                              life_.guard([this, device] { outputTick(device); }));
    outputTick(device);
}

void BluetoothAudio::outputTick(const Device& device)
{
    // One lookup at a time: a tick that comes while one is on the queue waits for the next.
    if (lookingForOutput_)
        return;
    lookingForOutput_ = true;
    // Only lookups that are really queued count, not skipped ticks. With none skipped, the 34th
    // starts 33 × 0.3 = 9.9 s after the first.
    int attempt = ++attempts_;
    queue_.async([this, device, attempt, guarded = life_.guard([this](Device d, int n, std::optional<std::string> output) {
                      lookingForOutput_ = false;
                      // The wait ended while this lookup was on its way, so its answer no longer
                      // matters.
                      if (!outputWait_.active())
                          return;
                      if (!output) {
                          // Misses 1 to 33 leave the timer running for another try; the 34th gives
                          // up.
                          if (n < outputWaitAttempts)
                              return;
                          outputWait_.cancel();
                          bluetoothLog.error("no sound device appeared for {}", d.name);
                          failSwitch(d, notSwitched);
                          return;
                      }
                      // Stopped before the default is set, so no further tick looks for an output
                      // meanwhile.
                      outputWait_.cancel();
                      queue_.async([this, d, name = *output, done = life_.guard([this](Device d, bool ok) {
                                        bluetoothLog.info("sound to {}: {}", d.name, ok ? "done" : "refused");
                                        finishSwitch(ok ? std::nullopt : std::optional<std::string>(notSwitched), d);
                                    })]() mutable {
                          bool ok = outputs_.setDefault(name);
                          loop_.post([done, d, ok]() mutable { done(d, ok); });
                      });
                  })]() mutable {
        std::optional<std::string> output = outputFor(outputs_.outputs(), device.id, device.name);
        loop_.post([guarded, device, attempt, output]() mutable { guarded(device, attempt, output); });
    });
}

// No problem means the sound moved, which also clears an older failure. The refresh then reads
// which device is the default output now.
void BluetoothAudio::finishSwitch(std::optional<std::string> problem, const Device& device)
{
    outputWait_.cancel();
    switching_.reset();
    if (problem)
        problem_ = Problem{device.id, *problem};
    else
        problem_.reset();
    publish();
    refresh();
}

void BluetoothAudio::disconnect(const Device& device)
{
    if (isToolRun() || access_ != Access::allowed)
        return;
    queue_.async([this, device, guarded = life_.guard([this](Device d) {
                      bluetoothLog.info("disconnect {}", d.name);
                      refreshLater_ = loop_.after(std::chrono::duration_cast<Duration>(refreshAfterDisconnect),
                                                  life_.guard([this] { refresh(); }));
                  })]() mutable {
        // Only a true answer leads to the delayed refresh; after a false one nothing is posted.
        if (bus_.disconnect(device.id))
            loop_.post([guarded, device]() mutable { guarded(device); });
    });
}

} // namespace ovra
