/*
 * Runs one connection attempt: start() arms the time limit and asks the bus on the queue, and the
 * answers come back to the main loop. Whichever outcome arrives first sets finished_ and stops the
 * timer; later ones find the flag set and do nothing.
 */
#include "music/BluetoothConnector.h"

#include "platform/BluetoothBus.h"

#include <chrono>

namespace ovra {

BluetoothConnector::BluetoothConnector(BluetoothBus& bus, SerialQueue& queue, MainLoop& loop, std::string address,
                                       Done done)
    : bus_(bus), queue_(queue), loop_(loop), address_(std::move(address)), done_(std::move(done))
{
}

// Guarded callbacks still waiting on the loop must not reach a destroyed attempt.
BluetoothConnector::~BluetoothConnector() { life_.end(); }

void BluetoothConnector::start(std::function<void(const std::string& error)> refused, Seconds limit)
{
    limit_ = loop_.after(std::chrono::duration_cast<Duration>(limit), life_.guard([this] { complete(timedOut); }));
    BluetoothBus* bus = &bus_;
    MainLoop* loop = &loop_;
    auto answered = life_.guard([this](const std::string& error) { complete(error); });
    auto refuse = life_.guard([this, refused = std::move(refused)](const std::string& error) {
        if (finished_)
            return;
        finished_ = true;
        limit_.cancel();
        refused(error);
    });
    // Captures copies and pointers instead of this, since the attempt may be gone before the queue
    // gets here. The bus and the loop must outlive the block.
    queue_.async([bus, loop, address = address_, answered, refuse] {
        std::string error;
        // The service's answer may come on any thread; it goes to the main loop.
        bool known = bus->connect(address, [loop, answered](const std::string& e) { loop->post([answered, e]() mutable { answered(e); }); }, error);
        if (!known)
            error = "org.bluez.Error.DoesNotExist";
        if (!error.empty())
            loop->post([refuse, error]() mutable { refuse(error); });
    });
}

void BluetoothConnector::complete(const std::string& error)
{
    if (finished_)
        return;
    finished_ = true;
    limit_.cancel();
    done_(error);
}

} // namespace ovra
