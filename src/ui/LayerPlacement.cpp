#include "ui/LayerPlacement.h"

#include "ui/LayerState.h"
#include "ui/QtBridge.h"

#include <QTransform>

#include <bit>
#include <cstdint>
#include <cstring>

namespace ovra {

bool isIdentityAsMade(const Transform3D& t)
{
    // Word by word against the identity's bits, without a branch.
    constexpr std::uint64_t one = std::bit_cast<std::uint64_t>(1.0);
    const auto* words = reinterpret_cast<const unsigned char*>(t.m.data());
    std::uint64_t differ = 0;
    for (int i = 0; i < 16; ++i) {
        std::uint64_t word;
        std::memcpy(&word, words + 8 * i, sizeof word);
        differ |= word ^ (i % 5 == 0 ? one : 0);
    }
    return differ == 0;
}

bool isUntransformed(const LayerState& s)
{
    return s.scaleX == 1 && s.scaleY == 1 && s.rotationX == 0 && s.rotationY == 0 && s.rotationZ == 0 &&
           s.translationX == 0 && s.translationY == 0 && isIdentityAsMade(s.transform);
}

Transform3D localToParent(const LayerState& s)
{
    double ax = s.bounds.x + s.bounds.width * s.anchorPoint.x;
    double ay = s.bounds.y + s.bounds.height * s.anchorPoint.y;
    Transform3D t = s.effectiveTransform();
    if (t.isIdentity())
        return Transform3D::translation(s.position.x - ax, s.position.y - ay);
    Transform3D m = Transform3D::translation(-ax, -ay).concat(t);
    // Then moved to the position: what m.translated(x, y) gives, without the whole product.
    for (auto& row : m.m) {
        row[0] += row[3] * s.position.x;
        row[1] += row[3] * s.position.y;
    }
    return m;
}

Transform3D toParentFrame(const LayerState& s, const Transform3D& parentFrame)
{
    Transform3D m = localToParent(s);
    return parentFrame.isIdentity() ? m : m.concat(parentFrame);
}

Transform3D sublayerFrame(const LayerState& parent)
{
    if (isIdentityAsMade(parent.sublayerTransform) || parent.sublayerTransform.isIdentity())
        return {};
    double ax = parent.bounds.x + parent.bounds.width * parent.anchorPoint.x;
    double ay = parent.bounds.y + parent.bounds.height * parent.anchorPoint.y;
    return Transform3D::translation(-ax, -ay).concat(parent.sublayerTransform).translated(ax, ay);
}

QTransform layerToDevice(const LayerState& s, const Transform3D& parentFrame, const QTransform& toDevice)
{
    if (!isIdentityAsMade(parentFrame) || !isUntransformed(s))
        return toQTransform(toParentFrame(s, parentFrame)) * toDevice;
    const double x = s.position.x - (s.bounds.x + s.bounds.width * s.anchorPoint.x);
    const double y = s.position.y - (s.bounds.y + s.bounds.height * s.anchorPoint.y);
    // A translation whose type is known without classifying a matrix, but for a move too small
    // for QTransform to tell (its fuzzy test), which the product keeps or drops as it does.
    if (qFuzzyIsNull(x) && qFuzzyIsNull(y) && (x != 0 || y != 0))
        return QTransform(1, 0, 0, 0, 1, 0, x, y, 1) * toDevice;
    return QTransform::fromTranslate(x, y) * toDevice;
}

} // namespace ovra
