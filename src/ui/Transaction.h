#pragma once

#include "ui/Spring.h"
#include "ui/TimingFunction.h"

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

struct TransactionGroup;

// Groups layer changes. Inside a transaction with a duration (or a spring), property changes
// animate from the value on screen to the new model value. The completion runs once every
// animation added inside has ended or been removed, always later on the main loop, never inside
// commit. Transactions nest; settings are per level. Main thread only.
class Transaction {
public:
    static void begin();
    static void commit();

    static void setAnimationDuration(double seconds);
    static void setTimingFunction(TimingFunction timing);
    static void setSpring(std::optional<Spring> spring);
    static void setDelay(double seconds);
    // Changes apply at once, without animating.
    static void setDisableActions(bool disable);
    static void setCompletion(std::function<void()> completion);

    // For layers: the animation a property change gets, if any, and the group it joins.
    struct Action {
        double duration = 0;
        double delay = 0;
        TimingFunction timing;
        std::optional<Spring> spring;
    };
    static std::optional<Action> currentAction();
    static std::shared_ptr<TransactionGroup> currentGroup();

    // RAII form: begins in the constructor, commits in the destructor.
    class Scope {
    public:
        Scope() { begin(); }
        ~Scope() { commit(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

// Counts the animations of one transaction still running.
struct TransactionGroup {
    int pending = 0;
    bool committed = false;
    std::function<void()> completion;

    void added() { ++pending; }
    void ended();
    void commit();

private:
    void deliver();
};

} // namespace ovra
