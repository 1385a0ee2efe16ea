#pragma once

// Instruction counts of single operations, read by bench/instructions under callgrind. Each counted
// operation is wrapped in a zeroing and a dump named "<benchmark>#<n>"; outside valgrind the wrapping
// costs a test of one flag.
//
//     Operation op(state);            for (auto _ : counted(state))
//     rig.frame();                        store.sort();
//     times.push_back(op.stop());
//
// An Operation inside a pass of `counted` is that pass's operation (the set-up around it is left
// out); the pass then only gives the number of passes. `Uncounted` leaves a scope out of the
// operation that holds it.

#include <benchmark/benchmark.h>

#include <chrono>

namespace ovra::bench {

namespace instructions {

// Whether the process runs under valgrind (read once).
bool counting();
// How many operations the loop of `state` runs while counting: the script's fixed number, or
// `state.max_iterations` when run by hand.
benchmark::IterationCount planned(const benchmark::State& state);
enum class Scope { Pass, Operation };
void begin(Scope scope);
void end(Scope scope);
void pause();
void resume();

} // namespace instructions

// One operation, from construction to `stop()`.
class Operation {
public:
    explicit Operation(benchmark::State&)
    {
        start_ = std::chrono::steady_clock::now();
        if (instructions::counting())
            instructions::begin(instructions::Scope::Operation);
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    ~Operation()
    {
        if (!stopped_)
            stop();
    }

    // Ends the operation; its time in milliseconds.
    double stop()
    {
        if (!stopped_ && instructions::counting())
            instructions::end(instructions::Scope::Operation);
        auto end = std::chrono::steady_clock::now();
        stopped_ = true;
        return std::chrono::duration<double, std::milli>(end - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
    bool stopped_ = false;
};

// The benchmark's loop, each pass one counted operation: `for (auto _ : counted(state))`. While
// counting it runs the script's number of passes, whatever the benchmark's iteration count.
class Counted {
public:
    struct End {};
    class Iterator {
    public:
        Iterator(benchmark::State& state, benchmark::State::StateIterator it, benchmark::State::StateIterator end)
            : it_(it), end_(end), counting_(instructions::counting())
        {
            if (counting_)
                left_ = instructions::planned(state);
        }
        benchmark::State::StateIterator::Value operator*() const
        {
            if (counting_)
                instructions::begin(instructions::Scope::Pass);
            return {};
        }
        Iterator& operator++()
        {
            if (counting_) {
                instructions::end(instructions::Scope::Pass);
                --left_;
            } else {
                ++it_;
            }
            return *this;
        }
        bool operator!=(End) { return counting_ ? more() : it_ != end_; }

    private:
        // While counting the state's iterations are used up at once after the last pass.
        bool more()
        {
            if (left_ > 0)
                return true;
            while (it_ != end_)
                ++it_;
            return false;
        }

        benchmark::State::StateIterator it_, end_;
        bool counting_;
        benchmark::IterationCount left_ = 0;
    };

    explicit Counted(benchmark::State& state) : state_(state) {}
    Iterator begin() { return Iterator(state_, state_.begin(), state_.end()); }
    End end() { return {}; }

private:
    benchmark::State& state_;
};

inline Counted counted(benchmark::State& state)
{
    return Counted(state);
}

// Set-up inside an operation (where the timing pauses) that its count leaves out.
class Uncounted {
public:
    Uncounted()
    {
        if (instructions::counting())
            instructions::pause();
    }
    ~Uncounted()
    {
        if (instructions::counting())
            instructions::resume();
    }
    Uncounted(const Uncounted&) = delete;
    Uncounted& operator=(const Uncounted&) = delete;
};

} // namespace ovra::bench
