#pragma once

#include "platform/MainLoop.h"

class QObject;

namespace ovra {

// The main loop of the application: Qt's event loop (a QCoreApplication or QApplication must exist).
class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

    void post(std::function<void()> callback) override;
    [[nodiscard]] Timer after(Duration delay, std::function<void()> callback) override;
    [[nodiscard]] Timer every(Duration interval, std::function<void()> callback) override;
    FdWatch watchReadable(int fd, std::function<void()> callback) override;
    std::unique_ptr<SerialQueue> makeSerialQueue(std::string name) override;
    SystemTime now() const override;
    int run() override;
    void quit(int code = 0) override;
    void runFor(Duration duration) override;

private:
    void passesObserved() override;
    struct Passes;
    std::unique_ptr<Passes> passes_;
    // What posted callbacks are queued on: callbacks the loop didn't run go with it.
    std::unique_ptr<QObject> posts_;
};

} // namespace ovra
