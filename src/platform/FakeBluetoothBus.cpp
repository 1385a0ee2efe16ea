/*
 * Plays a Bluetooth bus in memory for callers that need no real adapter. Each bus operation is
 * logged by record(), then reads or changes the shared state under one lock. Connecting and
 * pairing follow a preset answer: refuse, reply at once, keep the reply for answerConnect() or
 * answerPair(), or never reply. Replies and the agent run with the lock released, so they can call
 * back into the bus.
 */
#include "platform/BluetoothBus.h"

#include "platform/MainLoop.h"
#include "platform/Text.h"

#include <thread>

namespace ovra {

// Takes the lock itself, so the operations call it before they lock.
void FakeBluetoothBus::record(const std::string& call)
{
    std::lock_guard hold(lock);
    calls.push_back(call);
    if (MainLoop::hasMain() && MainLoop::main().onLoopThread())
        ++mainThreadCalls;
}

// The caller must hold the lock for as long as it uses the result, which points into records.
// ASCII case is ignored: aa:01 finds AA:01.
BluetoothDeviceRecord* FakeBluetoothBus::find(const std::string& address)
{
    for (auto& r : records)
        if (text::asciiLowercased(r.address) == text::asciiLowercased(address))
            return &r;
    return nullptr;
}

std::optional<std::vector<BluetoothDeviceRecord>> FakeBluetoothBus::devices()
{
    record("devices");
    std::chrono::milliseconds delay;
    {
        std::lock_guard hold(lock);
        delay = devicesDelay;
    }
    // Sleeps without the lock, so other calls go on meanwhile and the answer shows the records as
    // they are afterwards.
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    std::lock_guard hold(lock);
    if (!answers)
        return std::nullopt;
    return records;
}

BluetoothRadio FakeBluetoothBus::radio()
{
    record("radio");
    std::lock_guard hold(lock);
    return adapters;
}

std::string FakeBluetoothBus::powerOn()
{
    record("powerOn");
    std::lock_guard hold(lock);
    // With a power error set the adapter keeps its state; a radio state other than Off is left
    // alone too.
    if (powerError.empty() && adapters == BluetoothRadio::Off)
        adapters = BluetoothRadio::On;
    return powerError;
}

// False means only that the address is unknown. A refusal returns true with the error's name in
// refused, and done is never called.
bool FakeBluetoothBus::connect(const std::string& address, Reply done, std::string& refused)
{
    record("connect " + address);
    std::unique_lock hold(lock);
    BluetoothDeviceRecord* r = find(address);
    if (!r)
        return false;
    switch (connectAnswer) {
    case Answer::Refuse: refused = "org.bluez.Error.NotReady"; return true;
    case Answer::Never: return true;
    case Answer::Later:
        // One reply is kept at a time: a second connect answered Later replaces the first.
        pendingConnect_ = std::move(done);
        pendingAddress_ = address;
        return true;
    case Answer::Fail: hold.unlock(); done("org.bluez.Error.Failed"); return true;
    case Answer::Success:
        r->connected = true;
        hold.unlock();
        done("");
        return true;
    }
    return true;
}

bool FakeBluetoothBus::disconnect(const std::string& address)
{
    record("disconnect " + address);
    std::lock_guard hold(lock);
    BluetoothDeviceRecord* r = find(address);
    if (r)
        r->connected = false;
    return r;
}

bool FakeBluetoothBus::pair(const std::string& address, Reply done, std::string& refused)
{
    record("pair " + address);
    std::unique_lock hold(lock);
    BluetoothDeviceRecord* r = find(address);
    if (!r)
        return false;
    switch (pairAnswer) {
    case Answer::Refuse: refused = "org.bluez.Error.InProgress"; return true;
    case Answer::Never: return true;
    case Answer::Later: pendingPair_ = std::move(done); return true;
    case Answer::Fail: hold.unlock(); done("org.bluez.Error.AuthenticationFailed"); return true;
    case Answer::Success:
        // Changed before the unlock, since r is valid only under the lock and done should find the
        // device paired.
        r->paired = true;
        hold.unlock();
        done("");
        return true;
    }
    return true;
}

void FakeBluetoothBus::cancelPairing(const std::string& address) { record("cancelPairing " + address); }

std::string FakeBluetoothBus::startDiscovery()
{
    record("startDiscovery");
    std::lock_guard hold(lock);
    return discoveryError;
}

void FakeBluetoothBus::stopDiscovery() { record("stopDiscovery"); }

Subscription FakeBluetoothBus::watchDevices(std::function<void(const BluetoothDeviceRecord&)> seen)
{
    record("watchDevices");
    return seen_.connect(std::move(seen));
}

bool FakeBluetoothBus::setAgent(Agent agent)
{
    record(agent ? "setAgent" : "clearAgent");
    std::lock_guard hold(lock);
    agent_ = std::move(agent);
    return true;
}

void FakeBluetoothBus::see(const BluetoothDeviceRecord& r) { seen_.send(r); }

bool FakeBluetoothBus::ask(BluetoothAgentRequest request, const std::string& address)
{
    Agent agent;
    {
        std::lock_guard hold(lock);
        // Copied so that the agent runs unlocked; without an agent the request is denied.
        agent = agent_;
    }
    return agent && agent(request, address);
}

bool FakeBluetoothBus::hasAgent()
{
    std::lock_guard hold(lock);
    return bool(agent_);
}

void FakeBluetoothBus::answerConnect(const std::string& error)
{
    Reply done;
    {
        std::lock_guard hold(lock);
        // Found again by address, as the records may have changed since connect().
        if (BluetoothDeviceRecord* r = find(pendingAddress_); r && error.empty())
            r->connected = true;
        done = std::move(pendingConnect_);
        // A moved-from function has an unspecified state; once emptied, a second answer calls
        // nothing.
        pendingConnect_ = {};
    }
    if (done)
        done(error);
}

void FakeBluetoothBus::answerPair(const std::string& error)
{
    Reply done;
    {
        std::lock_guard hold(lock);
        done = std::move(pendingPair_);
        pendingPair_ = {};
    }
    if (done)
        done(error);
}

std::vector<std::string> FakeBluetoothBus::recordedCalls()
{
    std::lock_guard hold(lock);
    return calls;
}

} // namespace ovra
