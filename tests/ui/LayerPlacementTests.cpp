/*
 * Checks that layerToDevice gives exactly the matrix that toParentFrame, toQTransform and the
 * device transform give when multiplied out one after the other. One test crosses many layer
 * states with parent frames and device transforms; the other pins down which states
 * isUntransformed and isIdentityAsMade accept. Nothing here has a tolerance, so a shortcut that
 * rounds differently in the last bit fails.
 */
#include "ui/LayerPlacement.h"
#include "ui/LayerState.h"
#include "ui/QtBridge.h"

#include <QTransform>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace ovra;

namespace {

// Every element and the type, so that what is drawn and compared with it later is the same.
void expectSame(const QTransform& got, const QTransform& want)
{
    // Compared with ==, element by element: a difference in the last bit fails, while 0.0 and -0.0
    // count as equal.
    const double g[9] = {got.m11(), got.m12(), got.m13(), got.m21(), got.m22(), got.m23(), got.m31(), got.m32(), got.m33()};
    const double w[9] = {want.m11(), want.m12(), want.m13(), want.m21(), want.m22(), want.m23(), want.m31(), want.m32(), want.m33()};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(g[i], w[i]) << "element " << i;
    EXPECT_EQ(got.type(), want.type());
}

} // namespace

TEST(LayerPlacement, LayerToDeviceIsTheFullProduct)
{
    // Each state changes a layer whose bounds are already 40 by 20, so {20, 10} is the middle of
    // it. The 1e-13 cases sit just beside that point: Qt's fuzzy zero test for doubles accepts
    // anything up to 1e-12 and would call such an offset none, though it still changes the
    // product.
    struct Case {
        const char* name;
        std::function<void(LayerState&)> set;
    } states[] = {
        {"at the origin", [](LayerState&) {}},
        {"moved", [](LayerState& s) { s.position = {120, 48}; }},
        {"moved by fractions", [](LayerState& s) { s.position = {10.3, 7.77}; s.bounds = {0, 0, 33.3, 12.1}; }},
        {"bounds with an origin", [](LayerState& s) { s.bounds = {5, -7, 40, 20}; s.position = {3, 9}; }},
        {"anchored at a corner", [](LayerState& s) { s.anchorPoint = {0, 1}; s.position = {50, 50}; }},
        {"moved by almost nothing", [](LayerState& s) { s.position = {20 + 1e-13, 10 - 1e-13}; }},
        {"moved along one axis by almost nothing", [](LayerState& s) { s.position = {20 + 1e-13, 30}; }},
        {"not moved at all", [](LayerState& s) { s.position = {20, 10}; }},
        {"scaled", [](LayerState& s) { s.transform = Transform3D::scale(2, 0.5); s.position = {4, 4}; }},
        {"turned", [](LayerState& s) { s.transform = Transform3D::rotation(0.3, 0, 0, 1); }},
        {"in perspective", [](LayerState& s) { s.transform = Transform3D::perspective(500).rotated(0.4, 0, 1, 0); }},
        {"scaled by its component", [](LayerState& s) { s.scaleX = 1.5; s.position = {7, 8}; }},
        {"turned by its component", [](LayerState& s) { s.rotationZ = 0.7; }},
        {"moved by its component", [](LayerState& s) { s.translationX = 3; s.position = {1, 2}; }},
        {"an identity written with a -0", [](LayerState& s) { s.transform.m[0][1] = -0.0; s.position = {5, 6}; }},
    };
    struct Frame {
        const char* name;
        Transform3D frame;
    } frames[] = {
        {"no frame", {}},
        {"a moved frame", Transform3D::translation(-30, 12)},
        {"a scaled frame", Transform3D::scale(1.25, 1.25)},
        {"an identity frame written with a -0", [] {
             Transform3D t;
             // Equal to 0 under ==, but with other bits, so a bytewise identity check and a
             // numeric one disagree about this matrix.
             t.m[2][0] = -0.0;
             return t;
         }()},
    };
    // The projection has m13 = 0.001, so w grows with x: at x = 100 it is 1.1, and the translation
    // can't simply be added at the end as it can for an affine matrix.
    struct Device {
        const char* name;
        QTransform toDevice;
    } devices[] = {
        {"the identity", QTransform()},
        {"a scale", QTransform::fromScale(2, 2)},
        {"a move", QTransform::fromTranslate(13.5, -4)},
        {"a scale and move", QTransform::fromScale(1.5, 1.5) * QTransform::fromTranslate(100, 0.25)},
        {"a turn", QTransform().rotate(30)},
        {"a projection", QTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1)},
    };
    for (const Case& c : states)
        for (const Frame& f : frames)
            for (const Device& d : devices) {
                SCOPED_TRACE(std::string(c.name) + " in " + f.name + " onto " + d.name);
                LayerState s;
                // Set before the case's own change, because some states replace the bounds.
                s.bounds = {0, 0, 40, 20};
                c.set(s);
                // QTransform maps row vectors, so the left factor applies first: layer to parent
                // frame, then parent frame to device. Swapped, a scaling device would no longer
                // scale the layer's offset.
                expectSame(layerToDevice(s, f.frame, d.toDevice), toQTransform(toParentFrame(s, f.frame)) * d.toDevice);
            }
}

TEST(LayerPlacement, UntransformedOnlyWithoutAnyTransform)
{
    LayerState s;
    EXPECT_TRUE(isUntransformed(s));
    EXPECT_TRUE(isIdentityAsMade(Transform3D::translation(0, 0)));
    // Far too small to move a pixel, yet not zero: the check is exact.
    EXPECT_FALSE(isIdentityAsMade(Transform3D::translation(0, 1e-300)));
    Transform3D negativeZero;
    negativeZero.m[1][2] = -0.0;
    EXPECT_FALSE(isIdentityAsMade(negativeZero)) << "taken the full way, which gives the same";
    // Neither a position nor a transform meant for sublayers makes the layer itself count as
    // transformed.
    s.position = {4, 5};
    s.sublayerTransform = Transform3D::scale(2, 2);
    EXPECT_TRUE(isUntransformed(s));
    for (auto set : std::initializer_list<void (*)(LayerState&)>{
             [](LayerState& t) { t.transform = Transform3D::translation(1, 0); },
             [](LayerState& t) { t.scaleY = 2; },
             [](LayerState& t) { t.rotationX = 0.1; },
             [](LayerState& t) { t.translationY = -1; },
         }) {
        // A fresh state each time, so that every one of the four changes has to be noticed by
        // itself.
        LayerState t;
        set(t);
        EXPECT_FALSE(isUntransformed(t));
    }
}
