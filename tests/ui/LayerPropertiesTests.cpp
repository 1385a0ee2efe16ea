// A layer kind's own properties: looked up by the whole key, equal for the same values whatever
// order they were declared in, and the ones a kind declares first keep their values.
#include "ui/LayerState.h"
#include "ui/ShapeLayer.h"

#include <gtest/gtest.h>

#include <string>

using namespace ovra;

TEST(LayerProperties, KeysAreToldApartByEveryLetter)
{
    // Keys of one length sharing their first and last letters, and keys that are prefixes.
    LayerProperties p{{"strokeStart", 1.0}, {"strokeSmart", 2.0}, {"stroke", 3.0}, {"strokeStartt", 4.0}, {"", 5.0}};
    // The stored values run from 1 to 5, which leaves 0 free to mark a key that must not be found.
    struct Case {
        const char* key;
        double value; // 0: absent
    } cases[] = {{"strokeStart", 1}, {"strokeSmart", 2}, {"stroke", 3}, {"strokeStartt", 4}, {"", 5},
                 {"strokeSmert", 0}, {"strokeStar", 0}, {"trokeStart", 0}, {"StrokeStart", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("key \"") + c.key + "\"");
        auto it = p.find(c.key);
        if (c.value == 0) {
            EXPECT_TRUE(it == p.end());
            EXPECT_EQ(p.count(c.key), 0u);
            // An absent key leaves the iterator at the end, where it must not be dereferenced.
            continue;
        }
        // An assertion rather than an expectation, since the next lines dereference the iterator.
        ASSERT_TRUE(it != p.end());
        EXPECT_EQ(it->first, c.key);
        EXPECT_EQ(std::get<double>(it->second), c.value);
    }
}

TEST(LayerProperties, EqualWhateverTheOrderTheyWereMadeIn)
{
    LayerProperties a{{"lineWidth", 1.0}, {"fillColor", Color::black()}, {"path", Path::rect({0, 0, 4, 4})}};
    LayerProperties b;
    // Added in another order than in a: path, lineWidth, fillColor.
    b["path"] = Path::rect({0, 0, 4, 4});
    b["lineWidth"] = 1.0;
    b["fillColor"] = Color::black();
    EXPECT_TRUE(a == b);
    std::string keys;
    for (const auto& [key, value] : b)
        keys += key + " ";
    // Iteration goes by key and not by insertion, which is what lets two sets made in different
    // orders be compared entry by entry.
    EXPECT_EQ(keys, "fillColor lineWidth path ");

    struct Case {
        const char* what;
        void (*change)(LayerProperties&);
    } cases[] = {
        {"another value", [](LayerProperties& p) { p["lineWidth"] = 2.0; }},
        {"another path", [](LayerProperties& p) { p["path"] = Path::rect({0, 0, 4, 5}); }},
        {"one more key", [](LayerProperties& p) { p["strokeEnd"] = 1.0; }},
        {"a key of the same length and ends", [](LayerProperties& p) {
             // "lineWadth" has nine letters like "lineWidth", the same first and last ones, and
             // sorts into the same place between "fillColor" and "path". Only the letter in the
             // middle tells the sets apart.
             LayerProperties q{{"lineWadth", 1.0}, {"fillColor", Color::black()}, {"path", Path::rect({0, 0, 4, 4})}};
             p = q;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayerProperties changed = b;
        c.change(changed);
        EXPECT_FALSE(a == changed);
        // Asked both ways round, since with one more key the left side is once the smaller set and
        // once the larger.
        EXPECT_FALSE(changed == a);
    }
}

TEST(LayerProperties, TheFirstDeclaredValueStays)
{
    // The second strokeEnd is dropped and doesn't overwrite the first, so a kind can list its own
    // defaults ahead of those it shares.
    LayerProperties p{{"strokeEnd", 0.5}, {"strokeEnd", 1.0}};
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(std::get<double>(p.find("strokeEnd")->second), 0.5);
    // Inserting adds absent keys only: strokeEnd keeps 0.5 although 0.25 is offered, and
    // strokeStart and lineWidth join it, which makes three.
    p.insert(LayerProperties{{"strokeEnd", 0.25}, {"strokeStart", 0.0}, {"lineWidth", 2.0}});
    EXPECT_EQ(p.size(), 3u);
    EXPECT_EQ(std::get<double>(p.find("strokeEnd")->second), 0.5);
    EXPECT_EQ(std::get<double>(p.find("lineWidth")->second), 2.0);
    EXPECT_TRUE(p.find("strokeStart") != p.end());
}

TEST(LayerProperties, AShapeLayerReadsAndAnimatesItsOwn)
{
    auto shape = ShapeLayer::make();
    EXPECT_EQ(shape->strokeEnd(), 1.0);
    shape->setStrokeEnd(0.4);
    shape->setStrokeStart(0.1);
    EXPECT_EQ(shape->strokeEnd(), 0.4);
    EXPECT_EQ(shape->strokeStart(), 0.1);
    // Setting by key reports whether the value was taken, and the model then holds it under the
    // same key. A wrong type or an unknown key is answered with false.
    EXPECT_TRUE(shape->setValue("lineWidth", 3.0));
    EXPECT_EQ(std::get<double>(*shape->model().get("lineWidth")), 3.0);
    EXPECT_FALSE(shape->setValue("lineWidth", Color::black())) << "a value of another type";
    EXPECT_FALSE(shape->setValue("lineWidths", 3.0)) << "a key it doesn't have";
}
