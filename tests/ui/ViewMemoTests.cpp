#include "ui/views/Accessibility.h"
#include "ui/views/Button.h"
#include "ui/views/Component.h"
#include "ui/views/LazyStacks.h"
#include "ui/views/Leaves.h"
#include "ui/views/ScrollView.h"
#include "ui/views/Stacks.h"
#include "ui/views/State.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/Font.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ovra;

namespace {

struct MemoTests : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

// The texts a host shows, in reading order.
std::vector<std::string> texts(ViewHost& host)
{
    std::vector<std::string> out;
    std::function<void(const std::vector<AccessibilityElement>&)> walk = [&](const auto& elements) {
        for (const AccessibilityElement& e : elements) {
            if (!e.label.empty())
                out.push_back(e.label);
            walk(e.children);
        }
    };
    walk(host.accessibilityTree());
    return out;
}

// What each build of the memo's content did: the parts a test changes, and a counter of its own.
struct Probe {
    int built = 0; // evaluations of the memo's content
    int counted = 0; // evaluations of the counter inside it
    std::function<void(int)> setKey, setOther, setCount;
};

// A counter with state of its own, inside the memo's content.
View counter(Probe& probe)
{
    return Component("Counter", [&probe](Scope& s) {
        ++probe.counted;
        auto count = s.state(0);
        probe.setCount = [count](int n) { count.set(n); };
        return Text("count " + std::to_string(*count));
    });
}

// The content, made for a key: a title of it and the counter.
View content(Probe& probe, int key)
{
    ++probe.built;
    return VStack(Spacing(4), {Text("key " + std::to_string(key)).padding(2), counter(probe)});
}

enum class Form { ScopeMemo, Equatable, Plain };

// A component whose body shows the content for `key`, and `other` beside it.
View screen(Probe& probe, Form form)
{
    return Component("Screen", [&probe, form](Scope& s) {
        auto key = s.state(1);
        auto other = s.state(0);
        probe.setKey = [key](int n) { key.set(n); };
        probe.setOther = [other](int n) { other.set(n); };
        View kept = form == Form::ScopeMemo ? s.memo(*key, [&] { return content(probe, *key); })
                    : form == Form::Equatable ? content(probe, *key).equatable(*key)
                                              : content(probe, *key);
        return HStack(Spacing(8), {kept, Text("other " + std::to_string(*other))});
    });
}

} // namespace

// While the key is equal the content is neither rebuilt nor its nodes built again; state inside it
// still updates what shows it; a new key builds it afresh. Without a memo it is rebuilt each time.
TEST_F(MemoTests, AMemoKeepsItsSubtreeWhileItsKeyIsEqual)
{
    struct Case {
        Form form;
        const char* name;
        bool keeps;
    };
    for (const Case& c : {Case{Form::ScopeMemo, "Scope::memo", true}, Case{Form::Equatable, ".equatable", true},
                          Case{Form::Plain, "no memo", false}}) {
        SCOPED_TRACE(c.name);
        Probe probe;
        ViewHost host([&] { return screen(probe, c.form); }, {400, 200});
        host.update();
        ASSERT_EQ(probe.counted, 1);
        EXPECT_EQ(texts(host), (std::vector<std::string>{"key 1", "count 0", "other 0"}));
        int built = probe.built;

        // A change beside the content.
        auto nodes = host.counters().nodesBuilt;
        auto measured = host.counters().nodesMeasured;
        probe.setOther(5);
        host.update();
        EXPECT_EQ(texts(host), (std::vector<std::string>{"key 1", "count 0", "other 5"}));
        EXPECT_EQ(probe.counted, c.keeps ? 1 : 2) << "the counter inside the content is evaluated again";
        if (c.form == Form::ScopeMemo)
            EXPECT_EQ(probe.built, built) << "the content is not made again";
        if (c.keeps) {
            // The screen, its stack and the other text: nothing of the content.
            EXPECT_LE(host.counters().nodesBuilt - nodes, 6u);
            EXPECT_LE(host.counters().nodesMeasured - measured, 6u);
        }

        // State inside the kept content updates it.
        int counted = probe.counted;
        probe.setCount(3);
        host.update();
        EXPECT_EQ(probe.counted, counted + 1);
        EXPECT_EQ(texts(host), (std::vector<std::string>{"key 1", "count 3", "other 5"}));

        // A new key: made and built again, keeping the counter's state (its place is the same).
        counted = probe.counted;
        probe.setKey(2);
        host.update();
        EXPECT_EQ(probe.counted, counted + 1);
        EXPECT_EQ(texts(host), (std::vector<std::string>{"key 2", "count 3", "other 5"}));

        // The new key holds in turn.
        counted = probe.counted;
        probe.setOther(6);
        host.update();
        EXPECT_EQ(probe.counted, c.keeps ? counted : counted + 1);
        EXPECT_EQ(texts(host), (std::vector<std::string>{"key 2", "count 3", "other 6"}));
    }
}

// Rows of a lazy list kept by their keys keep their nodes when the list is made again; a row whose
// key changes is built again, alone.
TEST_F(MemoTests, LazyRowsWithAnEqualKeyKeepTheirNodes)
{
    std::vector<int> values{1, 2, 3, 4, 5};
    std::vector<int> evaluated(values.size());
    std::function<void()> relist;
    ViewHost host(
        [&] {
            return Component("List", [&](Scope& s) {
                auto version = s.state(0);
                relist = [version] { version.set(*version + 1); };
                std::vector<std::string> ids;
                for (std::size_t i = 0; i < values.size(); ++i)
                    ids.push_back(std::to_string(i));
                return ScrollView(LazyVStack(
                    Spacing(2), ids,
                    [&](const std::string& id) {
                        std::size_t i = std::stoul(id);
                        int value = values[i];
                        return Component("Row", [&evaluated, i, value](Scope&) {
                                   ++evaluated[i];
                                   return Text("row " + std::to_string(value)).padding(4);
                               })
                            .equatable(value);
                    },
                    24));
            });
        },
        {200, 400});
    host.update();
    ASSERT_EQ(evaluated, (std::vector<int>{1, 1, 1, 1, 1}));

    relist();
    host.update();
    EXPECT_EQ(evaluated, (std::vector<int>{1, 1, 1, 1, 1})) << "rows with equal keys are not evaluated again";

    values[2] = 30;
    relist();
    host.update();
    EXPECT_EQ(evaluated, (std::vector<int>{1, 1, 2, 1, 1}));
    EXPECT_EQ(texts(host), (std::vector<std::string>{"row 1", "row 2", "row 30", "row 4", "row 5"}));
}

namespace {

const EnvironmentKey<std::string> greeting{"test.greeting", "none"};

// An environment modifier above a kept subtree, set from a variant of the screen's state, and what
// a view inside reads of it.
struct EnvironmentCase {
    const char* name;
    std::function<View(View, int variant)> set;
    std::function<std::string(Scope&)> read;
};

std::string disabledIn(Scope& s)
{
    const std::any* v = s.environmentValue("disabled");
    return v && v->has_value() && std::any_cast<bool>(*v) ? "disabled" : "enabled";
}

} // namespace

// A kept subtree under an environment modifier sees the value set there change, and stays kept
// (its content not evaluated again) while the value set is equal, for every kind of value a
// modifier sets: typed keys, fonts, the disabled flag and button styles.
TEST_F(MemoTests, AKeptSubtreeFollowsTheEnvironmentAboveIt)
{
    const ButtonStyle bracketed = [](const ButtonConfiguration& c) {
        return HStack({Text("["), c.label, Text("]")});
    };
    const std::vector<EnvironmentCase> cases{
        {"typed key", [](View v, int n) { return v.environment(greeting, n ? "goodbye" : "hello"); },
         [](Scope& s) { return s.environment(greeting); }},
        {"font", [](View v, int n) { return v.font(Font::system(n ? 20 : 12)); },
         [](Scope& s) {
             const std::any* f = s.environmentValue("font");
             return "size " + std::to_string(int(std::any_cast<Font>(*f).size));
         }},
        {"disabled", [](View v, int n) { return v.disabled(n == 1); }, disabledIn},
        {"disabled above disabled", [](View v, int n) { return v.disabled(n == 1).disabled(false); }, disabledIn},
        {"button style",
         [bracketed](View v, int n) { return v.buttonStyle(n ? bracketed : ButtonStyle::plain()); },
         [](Scope& s) {
             const std::any* style = s.environmentValue("buttonStyle");
             return std::any_cast<ButtonStyle>(*style) == ButtonStyle::plain() ? "plain" : "bracketed";
         }},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        int evaluated = 0;
        std::function<void(int)> setVariant, setOther;
        ViewHost host(
            [&] {
                return Component("Screen", [&](Scope& s) {
                    auto variant = s.state(0);
                    auto other = s.state(0);
                    setVariant = [variant](int n) { variant.set(n); };
                    setOther = [other](int n) { other.set(n); };
                    View kept = s.memo(0, [&] {
                        return Component("Reader", [&evaluated, &c](Scope& r) {
                            ++evaluated;
                            return VStack({Text("read " + c.read(r)), Button(Text("go"), [] {})});
                        });
                    });
                    return VStack({c.set(kept, *variant), Text("other " + std::to_string(*other))});
                });
            },
            {400, 200});
        host.update();
        std::vector<std::string> before = texts(host);
        ASSERT_EQ(evaluated, 1);

        setOther(1);
        host.update();
        EXPECT_EQ(evaluated, 1) << "an equal value set above keeps the subtree";

        setVariant(1);
        host.update();
        EXPECT_EQ(evaluated, 2) << "a new value set above builds the subtree again";
        EXPECT_NE(texts(host), before);

        setOther(2);
        host.update();
        EXPECT_EQ(evaluated, 2);

        setVariant(0);
        host.update();
        EXPECT_EQ(evaluated, 3);
        before.back() = "other 2";
        EXPECT_EQ(texts(host), before);
    }
}

// A value that can't be compared (a transform of the environment, an untyped value) counts as new
// at each build, so what is kept inside always reads the value set now.
TEST_F(MemoTests, AValueThatCantBeComparedBuildsTheKeptSubtreeAgain)
{
    int evaluated = 0;
    std::function<void(int)> setOther;
    std::string shown = "first";
    ViewHost host(
        [&] {
            return Component("Screen", [&](Scope& s) {
                auto other = s.state(0);
                setOther = [other](int n) { other.set(n); };
                View kept = s.memo(0, [&] {
                    return Component("Reader", [&evaluated](Scope& r) {
                        ++evaluated;
                        return Text(r.environment(greeting));
                    });
                });
                return VStack({kept.transformEnvironment(greeting.name, [shown](std::any& v) { v = shown; }),
                               Text("other " + std::to_string(*other))});
            });
        },
        {400, 200});
    host.update();
    EXPECT_EQ(texts(host), (std::vector<std::string>{"first", "other 0"}));
    shown = "second";
    setOther(1);
    host.update();
    EXPECT_EQ(evaluated, 2);
    EXPECT_EQ(texts(host), (std::vector<std::string>{"second", "other 1"}));
}
