#include "ui/Transform3D.h"

#include <cmath>

namespace ovra {

Transform3D Transform3D::translation(double tx, double ty, double tz)
{
    Transform3D t;
    t.m[3][0] = tx;
    t.m[3][1] = ty;
    t.m[3][2] = tz;
    return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz)
{
    Transform3D t;
    t.m[0][0] = sx;
    t.m[1][1] = sy;
    t.m[2][2] = sz;
    return t;
}

Transform3D Transform3D::rotation(double angle, double x, double y, double z)
{
    double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0)
        return {};
    x /= len;
    y /= len;
    z /= len;
    double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Transform3D t;
    // Row-vector form of the axis-angle rotation (the transpose of the column-vector matrix).
    t.m[0] = {c + x * x * k, x * y * k + z * s, x * z * k - y * s, 0};
    t.m[1] = {x * y * k - z * s, c + y * y * k, y * z * k + x * s, 0};
    t.m[2] = {x * z * k + y * s, y * z * k - x * s, c + z * z * k, 0};
    return t;
}

Transform3D Transform3D::perspective(double distance)
{
    Transform3D t;
    if (distance != 0)
        t.m[2][3] = -1.0 / distance;
    return t;
}

Transform3D Transform3D::concat(const Transform3D& b) const
{
    Transform3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                v += m[i][k] * b.m[k][j];
            r.m[i][j] = v;
        }
    return r;
}

bool Transform3D::isAffine2D() const
{
    return m[0][3] == 0 && m[1][3] == 0 && m[3][3] == 1;
}

Point Transform3D::map(Point p) const
{
    double x = p.x * m[0][0] + p.y * m[1][0] + m[3][0];
    double y = p.x * m[0][1] + p.y * m[1][1] + m[3][1];
    double w = p.x * m[0][3] + p.y * m[1][3] + m[3][3];
    if (w == 0)
        w = 1e-9;
    return {x / w, y / w};
}

std::optional<Point> Transform3D::unmap(Point p) const
{
    // Invert the plane's homography: rows (x, y, 1) → (x', y', w) use m[0], m[1], m[3] and columns 0, 1, 3.
    double a = m[0][0], b = m[0][1], c = m[0][3];
    double d = m[1][0], e = m[1][1], f = m[1][3];
    double g = m[3][0], h = m[3][1], i = m[3][3];
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    // Row vector times the inverse matrix (adjugate / det).
    double inv[3][3] = {{A, -(b * i - c * h), b * f - c * e},
                        {B, a * i - c * g, -(a * f - c * d)},
                        {C, -(a * h - b * g), a * e - b * d}};
    double x = p.x * inv[0][0] + p.y * inv[1][0] + inv[2][0];
    double y = p.x * inv[0][1] + p.y * inv[1][1] + inv[2][1];
    double w = p.x * inv[0][2] + p.y * inv[1][2] + inv[2][2];
    if (std::fabs(w) < 1e-12)
        return std::nullopt;
    return Point{x / w, y / w};
}

Rect Transform3D::mapRect(const Rect& r) const
{
    Point c[4] = {map({r.minX(), r.minY()}), map({r.maxX(), r.minY()}), map({r.minX(), r.maxY()}),
                  map({r.maxX(), r.maxY()})};
    double l = c[0].x, t = c[0].y, rr = c[0].x, b = c[0].y;
    for (auto& p : c) {
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        rr = std::max(rr, p.x);
        b = std::max(b, p.y);
    }
    return {l, t, rr - l, b - t};
}

Transform3D interpolate(const Transform3D& a, const Transform3D& b, double t)
{
    Transform3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * t;
    return r;
}

} // namespace ovra
