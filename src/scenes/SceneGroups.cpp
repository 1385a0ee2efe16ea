#include "scenes/SceneDrawing.h"

#include "scenes/SceneReach.h"

#include <algorithm>
#include <cmath>

namespace ovra::SceneDrawing {

namespace {

// The box within the field, rounded out to a grid so that it keeps its size while props move a
// little and the canvas reuses its pixels instead of mapping new ones each frame; empty when it
// lies outside.
Rect onGrid(const Rect& box, Size field)
{
    Rect within = box.intersected({0, 0, field.width, field.height});
    if (within.isEmpty())
        return {};
    constexpr double grid = 64;
    double x0 = std::floor(within.x / grid) * grid, y0 = std::floor(within.y / grid) * grid;
    double x1 = std::min(std::ceil(within.maxX() / grid) * grid, std::ceil(field.width));
    double y1 = std::min(std::ceil(within.maxY() / grid) * grid, std::ceil(field.height));
    return {x0, y0, x1 - x0, y1 - y0};
}

bool sameItem(const SceneFrame::Item& a, const SceneFrame::Item& b)
{
    return a.kind == b.kind && a.look == b.look && a.color == b.color && a.position == b.position && a.basePoint == b.basePoint &&
           a.rotation == b.rotation && a.turnRange == b.turnRange && a.scale == b.scale && a.breath == b.breath &&
           a.opacity == b.opacity && a.glow == b.glow && a.burst == b.burst && a.say == b.say && a.picture == b.picture;
}

} // namespace

Rect extent(const SceneFrame& frame, const OverlayTheme& theme)
{
    std::optional<Rect> box;
    for (const SceneFrame::Item& item : frame.items)
        if (auto b = itemBox(item, frame.size, theme))
            box = box ? box->united(*b) : *b;
    return box ? onGrid(*box, frame.size) : Rect{};
}

namespace {

struct Cluster {
    Rect box;
    std::vector<std::size_t> members;  // moving items first, then shapes at moving.items.size() + i
};

void collapse(std::vector<Cluster>& clusters)
{
    Cluster all{clusters[0].box, {}};
    for (Cluster& c : clusters) {
        all.box = all.box.united(c.box);
        all.members.insert(all.members.end(), c.members.begin(), c.members.end());
    }
    clusters = {std::move(all)};
}

// The items of both frames by where they reach, in clusters whose boxes don't meet; at most
// `limit` of them, else one.
std::vector<Cluster> clustersOf(const SceneFrame& moving, const SceneFrame& shapes, const OverlayTheme& theme, std::size_t limit)
{
    std::vector<Cluster> clusters;
    // Past twice the limit the scene is scattered too wide to split: the rest joins one group.
    bool single = false;
    const std::size_t movingCount = moving.items.size();
    for (std::size_t i = 0; i < movingCount + shapes.items.size(); ++i) {
        const SceneFrame& frame = i < movingCount ? moving : shapes;
        auto raw = itemBox(frame.items[i < movingCount ? i : i - movingCount], frame.size, theme);
        Rect box = raw ? onGrid(*raw, frame.size) : Rect{};
        if (box.isEmpty())
            continue;  // reaches nothing on screen
        if (single) {
            clusters[0].box = clusters[0].box.united(box);
            clusters[0].members.push_back(i);
            continue;
        }
        Cluster joined{box, {i}};
        // Whatever the new box meets joins it, until it meets nothing more.
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t k = 0; k < clusters.size();) {
                if (!overlap(clusters[k].box, joined.box)) {
                    ++k;
                    continue;
                }
                joined.box = joined.box.united(clusters[k].box);
                joined.members.insert(joined.members.end(), clusters[k].members.begin(), clusters[k].members.end());
                clusters[k] = std::move(clusters.back());
                clusters.pop_back();
                grew = true;
            }
        }
        clusters.push_back(std::move(joined));
        if (clusters.size() > 2 * limit) {
            collapse(clusters);
            single = true;
        }
    }
    if (clusters.size() > limit)
        collapse(clusters);
    return clusters;
}

} // namespace

std::vector<Group> groups(SceneFrame moving, SceneFrame shapes, const OverlayTheme& theme, std::size_t limit)
{
    std::vector<Cluster> clusters = clustersOf(moving, shapes, theme, limit);
    const std::size_t movingCount = moving.items.size();
    std::vector<Group> out;
    out.reserve(clusters.size());
    if (clusters.size() == 1) {
        // One group: the frames themselves, less what reaches nothing on screen.
        Cluster& c = clusters[0];
        std::vector<bool> kept(movingCount + shapes.items.size(), false);
        for (std::size_t i : c.members)
            kept[i] = true;
        std::size_t i = 0;
        std::erase_if(moving.items, [&](const SceneFrame::Item&) { return !kept[i++]; });
        std::erase_if(shapes.items, [&](const SceneFrame::Item&) { return !kept[i++]; });
        out.push_back({c.box, std::move(moving), std::move(shapes)});
        return out;
    }
    for (Cluster& c : clusters) {
        std::sort(c.members.begin(), c.members.end());
        Group g;
        g.box = c.box;
        g.moving.time = g.shapes.time = moving.time;
        g.moving.size = moving.size;
        g.shapes.size = shapes.size;
        std::size_t fromMoving = std::size_t(std::lower_bound(c.members.begin(), c.members.end(), movingCount) - c.members.begin());
        g.moving.items.reserve(fromMoving);
        g.shapes.items.reserve(c.members.size() - fromMoving);
        for (std::size_t i : c.members) {
            if (i < movingCount)
                g.moving.items.push_back(std::move(moving.items[i]));
            else
                g.shapes.items.push_back(std::move(shapes.items[i - movingCount]));
        }
        out.push_back(std::move(g));
    }
    return out;
}

bool sameDrawing(const SceneFrame& a, const SceneFrame& b)
{
    if (a.size != b.size || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (a.items[i].kind == PropKind::Particles && a.time != b.time)
            return false;
        if (!sameItem(a.items[i], b.items[i]))
            return false;
    }
    return true;
}

} // namespace ovra::SceneDrawing
