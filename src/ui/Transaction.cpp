/*
 * Keeps a stack of nested animation settings and reports when the animations of each level have
 * ended. begin pushes a level, the setters change the top one and do nothing on an empty stack,
 * and commit pops it. The completion is posted once the level is committed and its pending count
 * is zero, whichever happens last.
 */
#include "ui/Transaction.h"

#include "platform/MainLoop.h"

#include <vector>

namespace ovra {

namespace {

struct Level {
    Transaction::Action action;
    bool disabled = false;
    // Shared, so that a holder can still call ended after commit has popped the level.
    std::shared_ptr<TransactionGroup> group = std::make_shared<TransactionGroup>();
};

std::vector<Level>& stack()
{
    static std::vector<Level> levels;
    return levels;
}

Level* top() { return stack().empty() ? nullptr : &stack().back(); }

} // namespace

void TransactionGroup::ended()
{
    // An animation ending before commit may bring the count to 0 without posting; commit then sees
    // 0 and delivers.
    if (--pending == 0 && committed)
        deliver();
}

void TransactionGroup::commit()
{
    committed = true;
    if (pending == 0)
        deliver();
}

void TransactionGroup::deliver()
{
    if (!completion)
        return;
    // A moved-from std::function has an unspecified value, so the member is cleared explicitly and
    // a later deliver finds nothing to post.
    auto done = std::move(completion);
    completion = nullptr;
    MainLoop::main().post(std::move(done));
}

void Transaction::begin()
{
    Level level;
    // The settings are inherited but the group is not, so a nested level has its own completion.
    // They are copied before push_back, which may move the levels and leave outer dangling.
    if (Level* outer = top()) {
        level.action = outer->action;
        level.disabled = outer->disabled;
    }
    stack().push_back(std::move(level));
}

void Transaction::commit()
{
    if (stack().empty())
        return;
    auto group = stack().back().group;
    stack().pop_back();
    group->commit();
}

void Transaction::setAnimationDuration(double seconds)
{
    if (Level* l = top())
        l->action.duration = seconds;
}

void Transaction::setTimingFunction(TimingFunction timing)
{
    if (Level* l = top())
        l->action.timing = timing;
}

void Transaction::setSpring(std::optional<Spring> spring)
{
    if (Level* l = top())
        l->action.spring = spring;
}

void Transaction::setDelay(double seconds)
{
    if (Level* l = top())
        l->action.delay = seconds;
}

void Transaction::setDisableActions(bool disable)
{
    if (Level* l = top())
        l->disabled = disable;
}

void Transaction::setCompletion(std::function<void()> completion)
{
    if (Level* l = top())
        l->group->completion = std::move(completion);
}

std::optional<Transaction::Action> Transaction::currentAction()
{
    Level* l = top();
    // A spring animates even with a duration of 0.
    if (!l || l->disabled || (l->action.duration <= 0 && !l->action.spring))
        return std::nullopt;
    return l->action;
}

std::shared_ptr<TransactionGroup> Transaction::currentGroup()
{
    Level* l = top();
    return l ? l->group : nullptr;
}

} // namespace ovra
