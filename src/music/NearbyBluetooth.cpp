/*
 * Searches for unpaired audio devices and pairs one of them. State is changed on the main loop,
 * while bus calls go through one serial queue and post their answers back. While watching,
 * inquiries of limited length follow one another; a pairing pauses them, and its end lets them go
 * on. The agent and the device watch are set up with the first search and released when neither a
 * search nor a pairing needs them. The agent learns which device is being paired from a small
 * state behind a lock, not from the model. A successful pairing hands the device to
 * BluetoothAudio, which moves the sound there.
 */
#include "music/NearbyBluetooth.h"

#include "music/BluetoothAudio.h"
#include "platform/BluetoothBus.h"
#include "platform/LoopQueues.h"
#include "platform/Text.h"
#include "platform/ToolRun.h"

#include <algorithm>

namespace ovra {

NearbyBluetooth& NearbyBluetooth::shared()
{
    static NearbyBluetooth* nearby = [] {
        BluetoothAudio& audio = BluetoothAudio::shared();
        return new NearbyBluetooth(audio.bus(), audio, MainLoop::main());
    }();
    return *nearby;
}

NearbyBluetooth::NearbyBluetooth(BluetoothBus& bus, BluetoothAudio& audio, MainLoop& loop)
    : bus_(bus), audio_(audio), loop_(loop), queue_(loopQueue(loop, "ovra.bluetooth"))
{
}

// Queued blocks use this and its bus, so the queue is drained before the members go. Ending life_
// first makes answers still waiting on the loop do nothing, and the agent is cleared ahead of the
// drain so that this runs too.
NearbyBluetooth::~NearbyBluetooth()
{
    life_.end();
    if (agentSet_)
        queue_.async([bus = &bus_] { bus->setAgent({}); });
    queue_.drain();
}

void NearbyBluetooth::startSearching()
{
    if (isToolRun() || audio_.access() != BluetoothAudio::Access::allowed || watching_)
        return;
    watching_ = true;
    found_.clear();
    pairing_.reset();
    publish();
    // A pairing can keep the agent and the watch past the end of a search; a new search then uses
    // them again.
    if (!agentSet_) {
        agentSet_ = true;
        // Our agent answers for the pairings we start: BlueZ asks the agent of Pair()'s caller.
        BluetoothBus::Agent agent = [state = agentState_, loop = &loop_,
                                     needs = life_.guard([this] { needsSettings(); })](
                                        BluetoothAgentRequest request, const std::string& address) mutable {
            std::string pairing;
            {
                std::lock_guard hold(state->lock);
                pairing = state->address;
            }
            // With no pairing under way the stored address is empty and every request is turned
            // down.
            bool ours = !pairing.empty() && text::asciiLowercased(address) == pairing;
            // Headphones without a display or keys ask only this; a code, or numbers to compare
            // unseen, would let anyone in between pair.
            if (request == BluetoothAgentRequest::Authorization)
                return ours;
            // Any other kind of request from our device is refused too, but the user is told that
            // this pairing needs the system settings.
            if (ours)
                loop->post(needs);
            return false;
        };
        auto seen = [loop = &loop_, found = life_.guard([this](Found f) { this->seen(f); })](
                        const BluetoothDeviceRecord& r) mutable {
            if (r.paired || r.address.empty() || !r.isAudio())
                return;
            Found f{text::asciiLowercased(r.address), r.name ? *r.name : r.alias ? *r.alias : "Headphones"};
            loop->post([found, f]() mutable { found(f); });
        };
        // The watch is made on the queue but kept in watch_, which belongs to the main loop, so it
        // is posted back.
        queue_.async([this, agent, seen, keep = life_.guard([this](std::shared_ptr<Subscription> s) { watch_ = std::move(*s); })]() mutable {
            bus_.setAgent(agent);
            auto watch = std::make_shared<Subscription>(bus_.watchDevices(seen));
            loop_.post([keep, watch]() mutable { keep(watch); });
        });
    }
    runInquiry();
}

void NearbyBluetooth::runInquiry()
{
    if (!watching_ || inquiry_ != 0)
        return;
    // Each inquiry has its own number, and 0 means none. If inquiry 1 is stopped and 2 begins, a
    // late answer to 1 no longer matches inquiry_ and is dropped.
    int n = inquiry_ = ++inquiries_;
    queue_.async([this, n, started = life_.guard([this](int n, std::string error) {
                      if (inquiry_ != n)
                          return;
                      searching_ = error.empty();
                      publish();
                      bluetoothLog.info("search started: {}", error.empty() ? "0" : error);
                      // A failed start isn't tried again here; clearing the number lets a later
                      // runInquiry() through.
                      if (!error.empty()) {
                          inquiry_ = 0;
                          return;
                      }
                      inquiryEnd_ = loop_.after(std::chrono::duration_cast<Duration>(searchLength),
                                                life_.guard([this, n] {
                                                    queue_.async([this, n, done = life_.guard([this](int n) { inquiryDone(n); })]() mutable {
                                                        bus_.stopDiscovery();
                                                        loop_.post([done, n]() mutable { done(n); });
                                                    });
                                                }));
                  })]() mutable {
        std::string error = bus_.startDiscovery();
        loop_.post([started, n, error]() mutable { started(n, error); });
    });
}

void NearbyBluetooth::inquiryDone(int n)
{
    if (n != inquiry_)
        return;
    inquiry_ = 0;
    searching_ = false;
    publish();
    // The next inquiry follows at once, unless a pairing is held; the pairing's end starts it
    // then.
    if (watching_ && !pairHeld_)
        runInquiry();
}

void NearbyBluetooth::stopSearching()
{
    watching_ = false;
    if (inquiry_ != 0) {
        inquiryEnd_.cancel();
        inquiry_ = 0;
        // The queue is serial, so this stop comes after a start that is still waiting there.
        queue_.async([bus = &bus_] { bus->stopDiscovery(); });
    }
    searching_ = false;
    publish();
    releaseAgentUnlessNeeded();
}

// Called when a search stops and when a pairing ends, as either may be the last to need the agent.
void NearbyBluetooth::releaseAgentUnlessNeeded()
{
    if (watching_ || pairHeld_ || !agentSet_)
        return;
    agentSet_ = false;
    watch_.disconnect();
    queue_.async([bus = &bus_] { bus->setAgent({}); });
}

// Publishes only for a new device or a changed name, so repeated sightings don't redraw the list.
void NearbyBluetooth::seen(const Found& f)
{
    auto it = std::find_if(found_.begin(), found_.end(), [&](const Found& e) { return e.id == f.id; });
    if (it == found_.end())
        found_.push_back(f);
    else if (it->name != f.name)
        it->name = f.name;
    else
        return;
    publish();
}

void NearbyBluetooth::pair(const Found& f)
{
    // Only a pairing under way blocks another; a failure or a code hint of any device doesn't.
    if (pairHeld_ || (pairing_ && pairing_->state == Pairing::State::pairing))
        return;
    pairing_ = Pairing{Pairing::State::pairing, f.id};
    pairingDevice_ = f;
    pairHeld_ = true;
    {
        // Set before the pairing is queued, so the agent knows the device by the time BlueZ asks
        // about it.
        std::lock_guard hold(agentState_->lock);
        agentState_->address = f.id;
    }
    publish();
    if (inquiry_ != 0) {
        inquiryEnd_.cancel();
        int n = inquiry_;
        // Queued ahead of the pairing, so discovery is told to stop before the pairing begins.
        queue_.async([this, n, done = life_.guard([this](int n) { inquiryDone(n); })]() mutable {
            bus_.stopDiscovery();
            loop_.post([done, n]() mutable { done(n); });
        });
    }
    queue_.async([this, f, answered = life_.guard([this](std::string error) { pairingDone(error); }),
                  started = life_.guard([this](Found f, std::string error) {
                      bluetoothLog.info("pairing {}: {}", f.name, error.empty() ? "0" : error);
                      // No error here means only that the pairing has started; its result comes
                      // through pairingDone(). A refusal is final, so the lines below undo what
                      // pair() set up.
                      if (error.empty())
                          return;
                      pairing_ = Pairing{Pairing::State::failed, f.id};
                      pairingDevice_.reset();
                      pairHeld_ = false;
                      {
                          std::lock_guard hold(agentState_->lock);
                          agentState_->address.clear();
                      }
                      publish();
                      runInquiry();
                      releaseAgentUnlessNeeded();
                  })]() mutable {
        std::string refused;
        bool known = bus_.pair(
            f.id, [loop = &loop_, answered](const std::string& e) mutable { loop->post([answered, e]() mutable { answered(e); }); },
            refused);
        if (!known)
            refused = "org.bluez.Error.DoesNotExist";
        loop_.post([started, f, refused]() mutable { started(f, refused); });
    });
}

void NearbyBluetooth::needsSettings()
{
    if (!pairingDevice_)
        return;
    // Set before the cancel, whose error then finds this state in pairingDone() and leaves the
    // hint standing instead of showing a failure.
    pairing_ = Pairing{Pairing::State::needsSettings, pairingDevice_->id};
    publish();
    queue_.async([bus = &bus_, id = pairingDevice_->id] { bus->cancelPairing(id); });
}

void NearbyBluetooth::pairingDone(const std::string& error)
{
    // An empty pairingDevice_ means the outcome has been dealt with already.
    if (!pairingDevice_)
        return;
    Found f = *pairingDevice_;
    pairingDevice_.reset();
    pairHeld_ = false;
    {
        std::lock_guard hold(agentState_->lock);
        agentState_->address.clear();
    }
    if (!error.empty()) {
        if (!(pairing_ && pairing_->state == Pairing::State::needsSettings)) {
            bluetoothLog.error("pairing failed: {}", error);
            pairing_ = Pairing{Pairing::State::failed, f.id};
            publish();
        }
    } else {
        bluetoothLog.info("paired {}", f.name.empty() ? "?" : f.name);
        pairing_.reset();
        std::erase_if(found_, [&](const Found& e) { return e.id == f.id; });
        publish();
        audio_.refresh();
        // The connected flag decides nothing here, because switchTo() looks the device up again.
        audio_.switchTo({.id = f.id, .name = f.name, .connected = false, .isOutput = false});
    }
    runInquiry();
    releaseAgentUnlessNeeded();
}

} // namespace ovra
