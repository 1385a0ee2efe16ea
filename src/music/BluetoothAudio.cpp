/*
 * Keeps the list of paired Bluetooth audio devices, marks the one that carries the sound, and
 * announces changes to the list and to the access state. Calls to the bus and the sound server run
 * on a queue; results are posted back to the loop, behind a guard that ends with the object, and
 * the fields change there. start() reads the access, and applyAccess() leads on to the first
 * reading and a repeating timer, which lasts until the last watcher stops. Tool runs read nothing.
 */
#include "music/BluetoothAudio.h"

#include "music/BluetoothConnector.h"
#include "platform/BluetoothBus.h"
#include "platform/LoopQueues.h"
#include "platform/SoundOutputs.h"
#include "platform/Text.h"
#include "platform/ToolRun.h"

#include <algorithm>
#include <set>

namespace ovra {

const Log bluetoothLog("bluetooth");

std::optional<std::string> BluetoothAudio::lastTapped;

BluetoothAudio& BluetoothAudio::shared()
{
    // Made once and kept for the process, like the bus connection and the server's.
    static BluetoothBus* bus = makeBlueZBus().release();
    static SoundOutputs* outputs = makePulseSoundOutputs().release();
    static BluetoothAudio* audio = new BluetoothAudio(*bus, *outputs, MainLoop::main());
    return *audio;
}

BluetoothAudio::BluetoothAudio(BluetoothBus& bus, SoundOutputs& outputs, MainLoop& loop)
    : bus_(bus), outputs_(outputs), loop_(loop), queue_(loopQueue(loop, "ovra.bluetooth"))
{
    if (isToolRun())
        return;
    // Read from the adapters on the queue; until then access reads unknown.
    queue_.async([this, guarded = life_.guard([this](Access a) { applyAccess(a); })]() mutable {
        Access a = readAccess();
        // The job only carries the result over: access_ and the fields beside it belong to the
        // loop and have no lock.
        loop_.post([guarded, a]() mutable { guarded(a); });
    });
}

BluetoothAudio::~BluetoothAudio()
{
    life_.end();
    // Jobs on the queue use the bus and the outputs; what they post back is dropped.
    queue_.drain();
}

const std::vector<BluetoothAudio::Device>& BluetoothAudio::samples()
{
    static const std::vector<Device> list = {
        {.id = "s1", .name = "AirPods Pro", .connected = true, .isOutput = true},
        {.id = "s2", .name = "AirPods Max", .connected = false, .isOutput = false},
        {.id = "s3", .name = "Kitchen speaker", .connected = false, .isOutput = false},
    };
    return list;
}

std::string BluetoothAudio::symbolFor(const std::string& name)
{
    // The first match wins, so a longer name must stand before the shorter one it contains. A name
    // that matches no rule gets "headphones".
    static const std::pair<const char*, const char*> rules[] = {
        {"airpods max", "airpodsmax"},     {"airpods pro", "airpodspro"},       {"airpods", "airpods"},
        {"beats", "beats.headphones"},     {"speaker", "hifispeaker.fill"},     {"homepod", "hifispeaker.fill"},
        {"sonos", "hifispeaker.fill"},
    };
    std::string lower = text::lowercased(name);
    for (const auto& [part, symbol] : rules)
        if (lower.find(part) != std::string::npos)
            return symbol;
    return "headphones";
}

// The name test outranks the connection, so a matching device that is off still stands before a
// connected one that doesn't match. Equal so far, names compare by byte, capitals before small
// letters.
bool BluetoothAudio::before(const Device& a, const Device& b)
{
    bool airA = text::lowercased(a.name).find("airpods") != std::string::npos;
    bool airB = text::lowercased(b.name).find("airpods") != std::string::npos;
    if (airA != airB)
        return airA;
    if (a.connected != b.connected)
        return a.connected;
    return a.name < b.name;
}

std::vector<BluetoothAudio::Device> BluetoothAudio::devicesFrom(const Reading& reading)
{
    std::vector<Device> list;
    std::set<std::string> seen;
    for (const BluetoothDeviceRecord& r : reading.records) {
        // The address becomes the row's id, and an empty id would be found inside any output id.
        if (!r.paired || !r.isAudio() || r.address.empty())
            continue;
        std::string id = text::asciiLowercased(r.address);
        // A device two adapters know is one row: the first.
        if (!seen.insert(id).second)
            continue;
        // The alias counts only when the device has a name too; without one the row reads
        // "Headphones" even if an alias is set.
        std::string name = r.name ? r.alias.value_or(*r.name) : "Headphones";
        // It is enough that the output id contains the lowercased address. An empty output id
        // means the default output isn't known, and no row is marked.
        bool output = r.connected && !reading.outputId.empty() && reading.outputId.find(id) != std::string::npos;
        list.push_back({.id = id, .name = name, .connected = r.connected, .isOutput = output});
    }
    // Stable, so rows that tie keep the order of the records and apply() doesn't take a mere swap
    // for a change.
    std::stable_sort(list.begin(), list.end(), before);
    return list;
}

// Two full passes, so an address match late in the list still beats a description match early in
// it, which may be another device of the same name. The id has to be lowercased, as devicesFrom()
// makes it.
std::optional<std::string> BluetoothAudio::outputFor(const std::vector<SoundOutput>& outputs, const std::string& id,
                                                     const std::string& name)
{
    for (const SoundOutput& o : outputs)
        if (o.uniqueId().find(id) != std::string::npos)
            return o.name;
    for (const SoundOutput& o : outputs)
        if (o.description == name)
            return o.name;
    return std::nullopt;
}

void BluetoothAudio::publish()
{
    ++publications_;
    changed_.send();
}

// Runs on the queue. A radio that is off reads as unknown, not denied, because requestAccess()
// acts only on unknown and can still switch it on.
BluetoothAudio::Access BluetoothAudio::readAccess()
{
    switch (bus_.radio()) {
    case BluetoothRadio::On: return Access::allowed;
    case BluetoothRadio::Off: return Access::unknown;
    case BluetoothRadio::Missing: return Access::denied;
    }
    return Access::denied;
}

// refused_ remembers a failed power-on. An off radio then reads as denied, so requestAccess()
// doesn't try again, until a reading finds the radio on and clears the flag.
void BluetoothAudio::applyAccess(Access access)
{
    if (access == Access::allowed)
        refused_ = false;
    else if (refused_)
        access = Access::denied;
    if (access != access_) {
        access_ = access;
        publish();
    }
    // Also needed when the access stayed the same: a start() with access already allowed gets its
    // timer from here.
    startReading();
}

void BluetoothAudio::start()
{
    // Counted before the job is queued, since startReading() does nothing at zero watchers. Each
    // start() needs its own stop().
    ++watchers_;
    if (isToolRun())
        return;
    queue_.async([this, guarded = life_.guard([this](Access a) { applyAccess(a); })]() mutable {
        Access a = readAccess();
        loop_.post([guarded, a]() mutable { guarded(a); });
    });
}

void BluetoothAudio::stop()
{
    // Held at zero, or one stop() too many would swallow the next start().
    watchers_ = std::max(0, watchers_ - 1);
    if (watchers_ == 0)
        timer_.cancel();
}

void BluetoothAudio::startReading()
{
    // With the timer already running, a further watcher joins it without another reading.
    if (timer_.active() || access_ != Access::allowed || watchers_ == 0)
        return;
    refresh();
    timer_ = loop_.every(std::chrono::duration_cast<Duration>(refreshInterval), life_.guard([this] { refresh(); }));
}

void BluetoothAudio::requestAccess()
{
    // asking_ keeps a second request from queueing another power-on while the first is still out.
    if (isToolRun() || access_ != Access::unknown || asking_)
        return;
    asking_ = true;
    queue_.async([this, guarded = life_.guard([this](std::string error, Access a) {
                      asking_ = false;
                      if (!error.empty()) {
                          bluetoothLog.warning("Bluetooth didn't come on: {}", error);
                          // Set before applyAccess(), which reads it to turn an off radio into
                          // denied.
                          refused_ = true;
                      }
                      applyAccess(a);
                  })]() mutable {
        std::string error = bus_.powerOn();
        // Read again even after an error, so the state comes from the radio and not from the
        // outcome of the call.
        Access a = readAccess();
        loop_.post([guarded, error, a]() mutable { guarded(error, a); });
    });
}

void BluetoothAudio::refresh()
{
    // One reading at a time: a tick that falls into a slow one is skipped, not queued.
    if (isToolRun() || access_ != Access::allowed || reading_)
        return;
    reading_ = true;
    queue_.async([this, guarded = life_.guard([this](std::optional<std::vector<Device>> list) {
                      reading_ = false;
                      // A service that didn't answer in time (busy pairing) leaves the list as it was.
                      if (list)
                          apply(std::move(*list));
                  })]() mutable {
        std::optional<std::vector<BluetoothDeviceRecord>> records = bus_.devices();
        std::optional<std::vector<Device>> list;
        if (records) {
            Reading reading{.records = std::move(*records), .outputId = {}};
            if (std::optional<std::string> name = outputs_.defaultOutput()) {
                // The server's own name stands in until the output of that name is found below and
                // gives its unique id.
                reading.outputId = text::asciiLowercased(*name);
                for (const SoundOutput& o : outputs_.outputs())
                    if (o.name == *name)
                        reading.outputId = o.uniqueId();
            }
            list = devicesFrom(reading);
        }
        loop_.post([guarded, list = std::move(list)]() mutable { guarded(std::move(list)); });
    });
}

void BluetoothAudio::apply(std::vector<Device> list)
{
    bool changed = list != devices_;
    // A problem the new list contradicts goes: connected answers a failed connection or search,
    // carrying the sound answers any.
    if (problem_)
        for (const Device& d : list)
            if (d.id == problem_->id && (d.isOutput || (d.connected && problem_->text != "Connected, but the sound didn't switch"))) {
                problem_.reset();
                // Listeners have to hear that the problem went, even when the list is the same as
                // before.
                changed = true;
                break;
            }
    if (!changed)
        return;
    devices_ = std::move(list);
    publish();
}

} // namespace ovra
