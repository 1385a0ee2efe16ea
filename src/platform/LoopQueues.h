#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace ovra {

class MainLoop;
class SerialQueue;

// The loop's own serial queue of that name, on a thread of its own (made on first use; safe from
// any thread), for work that blocks: a child process, a shader compile, decoding files. A job may
// keep a reference to the loop and post its result to it: each job counts as the loop's work in
// flight (a virtual loop waits for it), and the loop's end waits for the job running on each
// queue and drops the jobs not started (also those queued later).
SerialQueue& loopQueue(MainLoop& loop, const std::string& name);
// True once the loop began to end: a long job on one of its queues stops early.
bool loopEnding(const MainLoop& loop);
// Ends the loop's queues; each loop's destructor calls it first, while posting to it still works.
void endLoopQueues(MainLoop& loop);

// A serial queue on a thread of its own, which starts with a job and ends once no job came for
// `linger`. Its destructor runs the jobs queued so far, then joins the thread.
std::unique_ptr<SerialQueue> makeThreadQueue(std::string name,
                                             std::chrono::milliseconds linger = std::chrono::seconds(5));

} // namespace ovra
