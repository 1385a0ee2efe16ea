/*
 * Lists the sound outputs and reads or changes the default one, either through PulseAudio or from
 * a fake's in-memory list. The PulseAudio side turns an asynchronous API into blocking calls: each
 * takes the call mutex, then the loop's lock, makes sure of a ready connection, starts an
 * operation and sleeps until its callback signals from the loop's thread. Without a connection the
 * answers are an empty list, no name and false.
 */
#include "platform/SoundOutputs.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Text.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace ovra {

std::string SoundOutput::uniqueId() const
{
    // Lowercase with colons for underscores, so an address matches however it was written: "AC_12"
    // inside a sink name and "AC:12" in the address property both become "ac:12".
    std::string id = text::asciiLowercased(name + " " + deviceString + " " + bluetoothAddress);
    std::replace(id.begin(), id.end(), '_', ':');
    return id;
}

void FakeSoundOutputs::count()
{
    // Counts nothing while there is no main loop.
    if (MainLoop::hasMain() && MainLoop::main().onLoopThread())
        ++mainThreadCalls;
}

std::vector<SoundOutput> FakeSoundOutputs::outputs()
{
    count();
    std::lock_guard hold(lock);
    ++lookups;
    return sinks;
}

std::optional<std::string> FakeSoundOutputs::defaultOutput()
{
    count();
    std::lock_guard hold(lock);
    return current;
}

bool FakeSoundOutputs::setDefault(const std::string& name)
{
    count();
    std::lock_guard hold(lock);
    // The name must match a listed sink exactly; a refused call leaves the current default as it
    // was.
    if (refuses || std::none_of(sinks.begin(), sinks.end(), [&](const SoundOutput& s) { return s.name == name; }))
        return false;
    current = name;
    return true;
}

namespace {

Log log("bluetooth");

// One connection to the server with its own thread, made on first use and again after it broke.
class PulseSoundOutputs final : public SoundOutputs {
public:
    PulseSoundOutputs() : loop_(pa_threaded_mainloop_new())
    {
        if (loop_)
            pa_threaded_mainloop_start(loop_);
    }
    ~PulseSoundOutputs() override
    {
        if (!loop_)
            return;
        // The context is dropped under the lock because the loop's thread still runs. The lock
        // must be released before stopping, which waits for that thread to finish, and the thread
        // needs the lock to do so.
        pa_threaded_mainloop_lock(loop_);
        drop();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    std::vector<SoundOutput> outputs() override
    {
        std::lock_guard serial(calls_);
        Locked hold(loop_);
        std::vector<SoundOutput> found;
        if (!ready())
            return found;
        struct Job {
            PulseSoundOutputs* self;
            std::vector<SoundOutput>* found;
        } job{this, &found};
        // The callback runs on the loop's thread, once per sink with eol 0 and then once with
        // another value for the end or an error. Only that last call wakes the waiter. The job can
        // live on this stack because run() returns only when the operation is over or cancelled.
        run(pa_context_get_sink_info_list(
            context_,
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* j = static_cast<Job*>(data);
                if (eol == 0 && info) {
                    auto property = [&](const char* key) {
                        // A property the sink doesn't have becomes an empty string.
                        const char* v = pa_proplist_gets(info->proplist, key);
                        return std::string(v ? v : "");
                    };
                    j->found->push_back({.name = info->name ? info->name : "",
                                         .description = info->description ? info->description : "",
                                         .deviceString = property("device.string"),
                                         .bluetoothAddress = property("api.bluez5.address")});
                }
                if (eol != 0)
                    pa_threaded_mainloop_signal(j->self->loop_, 0);
            },
            &job));
        return found;
    }

    std::optional<std::string> defaultOutput() override
    {
        std::lock_guard serial(calls_);
        Locked hold(loop_);
        if (!ready())
            return std::nullopt;
        struct Job {
            PulseSoundOutputs* self;
            std::optional<std::string> name;
        } job{this, std::nullopt};
        run(pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* j = static_cast<Job*>(data);
                // On failure the info is null and the name stays empty, but the signal below is
                // still sent so that the caller wakes.
                if (info && info->default_sink_name)
                    j->name = info->default_sink_name;
                pa_threaded_mainloop_signal(j->self->loop_, 0);
            },
            &job));
        return job.name;
    }

    bool setDefault(const std::string& name) override
    {
        std::lock_guard serial(calls_);
        Locked hold(loop_);
        if (!ready())
            return false;
        struct Job {
            PulseSoundOutputs* self;
            bool ok = false;
        } job{this};
        run(pa_context_set_default_sink(
            context_, name.c_str(),
            [](pa_context*, int success, void* data) {
                auto* j = static_cast<Job*>(data);
                // Stays false when the server refuses or the connection breaks before it answers.
                j->ok = success != 0;
                pa_threaded_mainloop_signal(j->self->loop_, 0);
            },
            &job));
        return job.ok;
    }

private:
    // Accepts a null loop, so callers can lock first and let ready() report the failure.
    struct Locked {
        explicit Locked(pa_threaded_mainloop* l) : loop(l)
        {
            if (loop)
                pa_threaded_mainloop_lock(loop);
        }
        ~Locked()
        {
            if (loop)
                pa_threaded_mainloop_unlock(loop);
        }
        pa_threaded_mainloop* loop;
    };

    // With the loop locked: a ready context, connecting when there is none.
    bool ready()
    {
        if (!loop_)
            return false;
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY)
            return true;
        // A context that failed can't connect again, so it is replaced by a new one.
        drop();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ovra");
        if (!context_)
            return false;
        // Set before connecting so that no state change is missed. It also wakes run() when the
        // connection breaks during an operation.
        pa_context_set_state_callback(
            context_, [](pa_context*, void* data) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(data), 0); },
            loop_);
        // With no autospawn, asking for outputs doesn't start a sound server.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            noteMissing();
            drop();
            return false;
        }
        // The state is checked again after each wake, since a signal says only that something
        // changed. Waiting releases the lock while it sleeps, which lets the loop's thread make
        // progress.
        for (;;) {
            pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                noteMissing();
                drop();
                return false;
            }
            pa_threaded_mainloop_wait(loop_);
        }
    }

    // With the loop locked: waits for the operation; its callback signals.
    void run(pa_operation* op)
    {
        // No operation means the request couldn't be made; the caller's result keeps its initial
        // value.
        if (!op)
            return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
                // Cancelling keeps the callback from later writing to a job whose stack frame is
                // gone.
                pa_operation_cancel(op);
                break;
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_operation_unref(op);
    }

    void drop()
    {
        if (!context_)
            return;
        // Cleared first, because disconnecting is itself a state change that would call back.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    void noteMissing()
    {
        // Logged once for this object's life, even if a server comes and goes later.
        if (!saidMissing_)
            log.info("No sound server; no sound outputs");
        saidMissing_ = true;
    }

    // Held for the whole of a public call. The loop's lock isn't enough, since waiting releases it
    // and a second caller could then drop the context the first is still using.
    std::mutex calls_;
    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    bool saidMissing_ = false;
};

} // namespace

std::unique_ptr<SoundOutputs> makePulseSoundOutputs() { return std::make_unique<PulseSoundOutputs>(); }

} // namespace ovra
