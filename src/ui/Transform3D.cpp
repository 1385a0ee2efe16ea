/*
 * Builds 4×4 transforms for row vectors, maps plane points through them and back, and blends two
 * transforms. A point is treated as the row (x, y, 0, 1), so translation sits in row 3, the
 * perspective terms in column 3, and map divides by w. interpolate splits both matrices with
 * decompose, blends the parts, using slerp for the rotation, and rebuilds the matrix with
 * recompose. decompose and recompose must stay exact counterparts.
 */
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
    // The formula below needs a unit axis; an axis of length zero has no direction and yields the
    // default transform.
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

// Adds -z / distance to w: at distance 500, z = 100 lowers w from 1 to 0.8 and so enlarges the
// point 1.25 times. map takes z as 0, so the effect shows there only once a transform that moves
// points in z is concatenated before this one. A distance of 0 means no perspective.
Transform3D Transform3D::perspective(double distance)
{
    Transform3D t;
    if (distance != 0)
        t.m[2][3] = -1.0 / distance;
    return t;
}

// Applies this transform first, then b: translation(10, 0, 0).concat(scale(2, 2, 1)) takes x = 1
// to 11 and then to 22.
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
    // Under these conditions w is 1 for every plane point. Row 2 is not tested because it only
    // multiplies z, which is 0 in the plane.
    return m[0][3] == 0 && m[1][3] == 0 && m[3][3] == 1;
}

Point Transform3D::map(Point p) const
{
    double x = p.x * m[0][0] + p.y * m[1][0] + m[3][0];
    double y = p.x * m[0][1] + p.y * m[1][1] + m[3][1];
    double w = p.x * m[0][3] + p.y * m[1][3] + m[3][3];
    // A point with w = 0 lies at infinity; the tiny divisor gives very large coordinates instead
    // of a division by zero.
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
    // Cofactors of the first row, used for the determinant and again as the first column of the
    // adjugate.
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double det = a * A + b * B + c * C;
    // The plane has collapsed to a line or a point, as with a scale of 0 in x, so there is no
    // single point to return.
    if (std::fabs(det) < 1e-12)
        return std::nullopt;
    // Row vector times the inverse matrix (adjugate / det).
    double inv[3][3] = {{A, -(b * i - c * h), b * f - c * e},
                        {B, a * i - c * g, -(a * f - c * d)},
                        {C, -(a * h - b * g), a * e - b * d}};
    // The adjugate is not divided by det, because that factor cancels in x / w and y / w. For a
    // scale of 2, p.x = 10 gives x = 20 and w = 4, hence 5.
    double x = p.x * inv[0][0] + p.y * inv[1][0] + inv[2][0];
    double y = p.x * inv[0][1] + p.y * inv[1][1] + inv[2][1];
    double w = p.x * inv[0][2] + p.y * inv[1][2] + inv[2][2];
    if (std::fabs(w) < 1e-12)
        return std::nullopt;
    return Point{x / w, y / w};
}

Rect Transform3D::mapRect(const Rect& r) const
{
    // All four corners are needed: after a rotation or perspective, any of them can be the extreme
    // one.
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

namespace {

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>; // x, y, z, w

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// translation · shear · scale · rotation of an affine transform (rows are the images of x, y, z).
struct Decomposed {
    Vec3 translation{}, scale{}, shear{}; // shear: xy, xz, yz
    Quat rotation{0, 0, 0, 1};
};

// Works by Gram-Schmidt on the rows: each row loses its parts along the earlier axes, and the
// length left over is its scale. Gives nothing for a matrix with perspective terms, or when a row
// has almost no length left, since its axis would then be undefined.
std::optional<Decomposed> decompose(const Transform3D& t)
{
    const auto& m = t.m;
    if (m[0][3] != 0 || m[1][3] != 0 || m[2][3] != 0 || m[3][3] != 1)
        return std::nullopt;
    Decomposed d;
    d.translation = {m[3][0], m[3][1], m[3][2]};
    Vec3 r0{m[0][0], m[0][1], m[0][2]}, r1{m[1][0], m[1][1], m[1][2]}, r2{m[2][0], m[2][1], m[2][2]};
    d.scale[0] = length(r0);
    if (d.scale[0] < 1e-12)
        return std::nullopt;
    Vec3 n0{r0[0] / d.scale[0], r0[1] / d.scale[0], r0[2] / d.scale[0]};
    double xy = dot(n0, r1);
    Vec3 u1{r1[0] - xy * n0[0], r1[1] - xy * n0[1], r1[2] - xy * n0[2]};
    d.scale[1] = length(u1);
    if (d.scale[1] < 1e-12)
        return std::nullopt;
    Vec3 n1{u1[0] / d.scale[1], u1[1] / d.scale[1], u1[2] / d.scale[1]};
    double xz = dot(n0, r2), yz = dot(n1, r2);
    Vec3 u2{r2[0] - xz * n0[0] - yz * n1[0], r2[1] - xz * n0[1] - yz * n1[1], r2[2] - xz * n0[2] - yz * n1[2]};
    d.scale[2] = length(u2);
    if (d.scale[2] < 1e-12)
        return std::nullopt;
    Vec3 n2{u2[0] / d.scale[2], u2[1] / d.scale[2], u2[2] / d.scale[2]};
    // Shear is stored relative to the scale because recompose multiplies the whole row by it. Rows
    // (1, 0, 0) and (3, 2, 0) give xy = 3, scale 2 and shear 1.5, and 2 · ((0, 1, 0) + 1.5 · (1,
    // 0, 0)) restores (3, 2, 0).
    d.shear = {xy / d.scale[1], xz / d.scale[2], yz / d.scale[2]};
    // A mirrored basis: flip it so the rest is a rotation.
    Vec3 cross{n0[1] * n1[2] - n0[2] * n1[1], n0[2] * n1[0] - n0[0] * n1[2], n0[0] * n1[1] - n0[1] * n1[0]};
    // Negating scales and axes together leaves their products unchanged, and the shears need no
    // change either. scale(-1, 1, 1) becomes scales of -1 on all three axes with a half turn about
    // x.
    if (dot(cross, n2) < 0) {
        for (int i = 0; i < 3; ++i) {
            d.scale[i] = -d.scale[i];
            n0[i] = -n0[i];
            n1[i] = -n1[i];
            n2[i] = -n2[i];
        }
    }
    // Quaternion of the rotation whose rows are n0, n1, n2.
    double R[3][3] = {{n0[0], n0[1], n0[2]}, {n1[0], n1[1], n1[2]}, {n2[0], n2[1], n2[2]}};
    double trace = R[0][0] + R[1][1] + R[2][2];
    Quat q;
    // Each branch divides by a component that is not near zero. The identity has trace 3, so s =
    // 0.25 and w = 1; a half turn has trace -1, where the first formula would divide by zero, so
    // the largest diagonal element picks the component to start from.
    if (trace > 0) {
        double s = 0.5 / std::sqrt(trace + 1);
        q = {(R[1][2] - R[2][1]) * s, (R[2][0] - R[0][2]) * s, (R[0][1] - R[1][0]) * s, 0.25 / s};
    } else if (R[0][0] > R[1][1] && R[0][0] > R[2][2]) {
        double s = 2 * std::sqrt(1 + R[0][0] - R[1][1] - R[2][2]);
        q = {0.25 * s, (R[1][0] + R[0][1]) / s, (R[2][0] + R[0][2]) / s, (R[1][2] - R[2][1]) / s};
    } else if (R[1][1] > R[2][2]) {
        double s = 2 * std::sqrt(1 + R[1][1] - R[0][0] - R[2][2]);
        q = {(R[1][0] + R[0][1]) / s, 0.25 * s, (R[2][1] + R[1][2]) / s, (R[2][0] - R[0][2]) / s};
    } else {
        double s = 2 * std::sqrt(1 + R[2][2] - R[0][0] - R[1][1]);
        q = {(R[2][0] + R[0][2]) / s, (R[2][1] + R[1][2]) / s, 0.25 * s, (R[0][1] - R[1][0]) / s};
    }
    d.rotation = q;
    return d;
}

// Expects a unit quaternion; another length would distort the rows.
Transform3D recompose(const Decomposed& d)
{
    const auto& [x, y, z, w] = d.rotation;
    // Rows of the rotation (the inverse of the conversion above).
    Vec3 n0{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)};
    Vec3 n1{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)};
    Vec3 n2{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
    Transform3D t;
    // Each row adds the shear along the earlier axes before scaling, which undoes decompose in
    // reverse order.
    for (int i = 0; i < 3; ++i) {
        t.m[0][i] = d.scale[0] * n0[i];
        t.m[1][i] = d.scale[1] * (n1[i] + d.shear[0] * n0[i]);
        t.m[2][i] = d.scale[2] * (n2[i] + d.shear[1] * n0[i] + d.shear[2] * n1[i]);
        t.m[3][i] = d.translation[i];
    }
    return t;
}

Quat slerp(Quat a, const Quat& b, double t)
{
    double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (c < 0) { // the shorter way round
        // q and -q are the same rotation, so negating a changes only the path taken.
        for (double& v : a)
            v = -v;
        c = -c;
    }
    double wa, wb;
    // At a small angle sin(angle) nears 0 and the division loses precision, so the weights become
    // linear; the normalisation below brings the result back to unit length.
    if (c > 0.9995) {
        wa = 1 - t;
        wb = t;
    } else {
        double angle = std::acos(std::min(c, 1.0));
        wa = std::sin((1 - t) * angle) / std::sin(angle);
        wb = std::sin(t * angle) / std::sin(angle);
    }
    Quat q;
    double norm = 0;
    for (int i = 0; i < 4; ++i) {
        q[i] = a[i] * wa + b[i] * wb;
        norm += q[i] * q[i];
    }
    norm = std::sqrt(norm);
    for (double& v : q)
        v /= norm;
    return q;
}

} // namespace

// Blending the parts keeps a rotation rigid: halfway from no turn to a half turn about z gives a
// quarter turn, where mixing the elements would flatten x and y to 0.
Transform3D interpolate(const Transform3D& a, const Transform3D& b, double t)
{
    auto da = decompose(a), db = decompose(b);
    if (da && db) {
        Decomposed d;
        for (int i = 0; i < 3; ++i) {
            d.translation[i] = da->translation[i] + (db->translation[i] - da->translation[i]) * t;
            d.scale[i] = da->scale[i] + (db->scale[i] - da->scale[i]) * t;
            d.shear[i] = da->shear[i] + (db->shear[i] - da->shear[i]) * t;
        }
        d.rotation = slerp(da->rotation, db->rotation, t);
        return recompose(d);
    }
    // With perspective in either, the elements mix directly.
    Transform3D r;
    // A scale of 0 also ends up here, as decompose rejects it: from scale(0, 0, 0) to scale(1, 1,
    // 1), t = 0.25 gives scales of 0.25.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * t;
    return r;
}

} // namespace ovra
