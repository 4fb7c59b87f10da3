/*
 * Solves ray hits in closed form and finds closest points by clamping or by region tests. The ray
 * tests return the first entry into the surface and write distance and normal only on a hit, so
 * callers must check the result before reading them. RayCapsule builds on the other functions:
 * ClosestOnSegment rejects a start inside, and RaySphere handles the end caps.
 */
#include "engine/physics/ShapeQueries.h"

#include <cmath>
#include <utility>

namespace engine::shapes {

// Clips the ray against three pairs of planes; the box is hit if the latest entry comes no later
// than the earliest exit. From (0, 0, -5) along +z with half extents 1, z gives entry 4 and exit
// 6, so distance is 4 and the normal (0, 0, -1).
bool RayBox(Vec3 o, Vec3 d, Vec3 h, float maxDistance, float& distance, Vec3& normal) {
  if (std::abs(o.x) <= h.x && std::abs(o.y) <= h.y && std::abs(o.z) <= h.z) return false;
  float tEnter = -kFloatMax;
  float tExit = kFloatMax;
  int enterAxis = -1;
  float enterSign = 0.0f;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(d[i]) < 1e-12f) {
      if (std::abs(o[i]) > h[i]) return false;  // parallel to this slab and outside it
      continue;
    }
    const float inv = 1.0f / d[i];
    float t0 = (-h[i] - o[i]) * inv;
    float t1 = (h[i] - o[i]) * inv;
    float sign = -1.0f;  // entering through the face at -h
    // A ray running towards the negative side meets the +h plane first, so the times swap and the
    // normal points to +.
    if (t0 > t1) {
      std::swap(t0, t1);
      sign = 1.0f;
    }
    if (t0 > tEnter) {
      tEnter = t0;
      enterAxis = i;
      enterSign = sign;
    }
    if (t1 < tExit) tExit = t1;
  }
  // The origin is outside, so a box ahead is entered at tEnter >= 0.
  if (enterAxis < 0 || tEnter > tExit || tEnter < 0.0f || tEnter > maxDistance) return false;
  distance = tEnter;
  normal = Vec3(0.0f);
  normal[enterAxis] = enterSign;
  return true;
}

// The quadratic has no leading coefficient because d is a unit vector; another length gives wrong
// distances. From (0, 0, -5) along +z with r = 1: c = 24, b = -5, disc = 1, so t = 4.
bool RaySphere(Vec3 o, Vec3 d, float r, float maxDistance, float& distance, Vec3& normal) {
  const float c = glm::dot(o, o) - r * r;
  if (c <= 0.0f) return false;  // starts inside (or on) the sphere
  const float b = glm::dot(o, d);
  if (b >= 0.0f) return false;  // points away
  const float disc = b * b - c;
  if (disc < 0.0f) return false;
  const float t = -b - std::sqrt(disc);
  if (t > maxDistance) return false;
  // With c > 0 and b < 0 the root is positive, and only rounding can bring it below zero.
  distance = t < 0.0f ? 0.0f : t;
  normal = glm::normalize(o + d * distance);
  return true;
}

bool RayCapsule(Vec3 o, Vec3 d, int axis, float halfSegment, float r, float maxDistance, float& distance, Vec3& normal) {
  Vec3 a(0.0f), b(0.0f);
  a[axis] = -halfSegment;
  b[axis] = halfSegment;
  const Vec3 inside = ClosestOnSegment(o, a, b);
  if (glm::dot(o - inside, o - inside) <= r * r) return false;

  float best = maxDistance;
  bool hit = false;
  // The cylinder part: solve in the plane across the axis.
  const int u = (axis + 1) % 3;
  const int v = (axis + 2) % 3;
  const float qa = d[u] * d[u] + d[v] * d[v];
  // A ray almost parallel to the axis has no usable root here and can only enter through a cap.
  if (qa > 1e-12f) {
    const float qb = o[u] * d[u] + o[v] * d[v];
    const float qc = o[u] * o[u] + o[v] * o[v] - r * r;
    const float disc = qb * qb - qa * qc;
    if (disc >= 0.0f) {
      const float t = (-qb - std::sqrt(disc)) / qa;
      if (t >= 0.0f && t <= best) {
        const float along = o[axis] + d[axis] * t;
        // The roots belong to an endless cylinder, so hits beyond the segment's ends are dropped.
        if (along >= -halfSegment && along <= halfSegment) {
          best = t;
          Vec3 p = o + d * t;
          p[axis] = 0.0f;
          normal = glm::normalize(p);
          hit = true;
        }
      }
    }
  }
  // The two end caps.
  for (const Vec3& cap : {a, b}) {
    float t;
    Vec3 n;
    // Passing best as the limit makes a cap count only when it is no farther than the hit found so
    // far.
    if (RaySphere(o - cap, d, r, best, t, n)) {
      const float along = o[axis] + d[axis] * t;
      const bool onCapSide = cap[axis] < 0.0f ? along <= -halfSegment : along >= halfSegment;
      if (onCapSide && t <= best) {
        best = t;
        normal = n;
        hit = true;
      }
    }
  }
  if (hit) distance = best;
  return hit;
}

bool SphereOverlapsBox(Vec3 c, float r, Vec3 h) {
  // Clamping gives the box point nearest the centre; a centre inside the box is its own nearest
  // point, so it overlaps even with radius 0.
  const Vec3 q = glm::clamp(c, -h, h);
  const Vec3 e = c - q;
  return glm::dot(e, e) <= r * r;
}

Vec3 ClosestOnSegment(Vec3 p, Vec3 a, Vec3 b) {
  const Vec3 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  // Both ends coincide, and the division below would be by zero.
  if (len2 <= 0.0f) return a;
  const float t = Clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f);
  return a + ab * t;
}

Vec3 ClosestOnTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
  // Voronoi regions of the triangle (Ericson, Real-Time Collision Detection 5.1.5).
  const Vec3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return a;
  const Vec3 bp = p - b;
  const float d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
  const Vec3 cp = p - c;
  const float d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // Inside the face, va, vb and vc are the unscaled weights of a, b and c. For a = (0, 0, 0), b =
  // (1, 0, 0), c = (0, 1, 0) and p = (0.25, 0.25, 1) they are 0.5, 0.25 and 0.25, giving (0.25,
  // 0.25, 0).
  const float denom = 1.0f / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

}  // namespace engine::shapes
