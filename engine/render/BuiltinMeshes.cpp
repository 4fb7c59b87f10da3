/*
 * Generates simple meshes in code and registers one of each kind as an asset. The round shapes are
 * made by revolving a profile about the y axis, with discs closing the flat ends, and the flat
 * ones from rectangles or a grid. Each maker fills positions, normals and texture coordinates and
 * then calls Finish, which settles the winding from the normals, so the helpers need not all emit
 * triangles in the same direction.
 */
#include "engine/render/BuiltinMeshes.h"

#include <cmath>

#include "engine/scene/Assets.h"

namespace engine {
namespace {

constexpr float kPi = 3.14159265358979f;

// Call this last: the submesh takes its index count from the finished list, and the triangles are
// turned before MarkChanged announces the data.
void Finish(Mesh& m, const char* name) {
  m.Name = name;
  OrientTriangles(m);
  m.SubMeshes = {SubMesh{0, static_cast<uint32_t>(m.Indices.size()), 0}};
  m.MarkChanged();
}

/// One rectangle: outward normal n, `up` on the face; right = cross(n, up) as seen from outside.
void AddFace(Mesh& m, Vec3 center, Vec3 n, Vec3 up, Vec2 half) {
  // For n = (0, 0, -1) and up = (0, 1, 0) this is (1, 0, 0), so u grows along +x on that face.
  const Vec3 right = glm::cross(n, up);
  const uint32_t base = static_cast<uint32_t>(m.Positions.size());
  const Vec3 corners[4] = {center - right * half.x - up * half.y, center + right * half.x - up * half.y,
                           center - right * half.x + up * half.y, center + right * half.x + up * half.y};
  const Vec2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    m.Positions.push_back(corners[i]);
    m.Normals.push_back(n);
    m.UV.push_back(uvs[i]);
  }
  for (uint32_t i : {0u, 3u, 1u, 3u, 0u, 2u}) m.Indices.push_back(base + i);
}

// One ring of a revolved shape: its distance from the axis, its height, the normal split into
// outward and upward parts, and the v coordinate. The normal need not have unit length, as Revolve
// normalises it.
struct ProfilePoint {
  float radius, y, normalRadius, normalY, v;
};

/// Revolves a profile (bottom to top) about +y.
void Revolve(Mesh& m, const std::vector<ProfilePoint>& profile, int segments) {
  const uint32_t base = static_cast<uint32_t>(m.Positions.size());
  // The first column is repeated at the end with u = 1; sharing it would squeeze the whole texture
  // backwards into the last segment. Two profile points with 4 segments give 10 vertices.
  const uint32_t cols = static_cast<uint32_t>(segments + 1);
  for (const ProfilePoint& p : profile) {
    for (int j = 0; j <= segments; ++j) {
      const float a = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
      const Vec3 dir(std::sin(a), 0.0f, std::cos(a));
      m.Positions.push_back(dir * p.radius + Vec3(0.0f, p.y, 0.0f));
      m.Normals.push_back(glm::normalize(dir * p.normalRadius + Vec3(0.0f, p.normalY, 0.0f)));
      m.UV.push_back({static_cast<float>(j) / static_cast<float>(segments), p.v});
    }
  }
  for (uint32_t i = 0; i + 1 < profile.size(); ++i) {
    for (uint32_t j = 0; j < static_cast<uint32_t>(segments); ++j) {
      const uint32_t a = base + i * cols + j, b = a + 1, c = a + cols, d = c + 1;
      // A ring of radius 0 is a single point, so the triangle with its edge on that ring has no
      // area and is left out. A cone therefore gets one side triangle per segment, a cylinder two.
      if (profile[i].radius > 0.0f) m.Indices.insert(m.Indices.end(), {a, b, d});
      if (profile[i + 1].radius > 0.0f) m.Indices.insert(m.Indices.end(), {a, d, c});
    }
  }
}

// The rim gets vertices of its own instead of sharing those of the side wall, because its normals
// point along y; sharing would smooth the sharp edge.
void AddDisc(Mesh& m, float radius, float y, bool facingUp, int segments) {
  const uint32_t center = static_cast<uint32_t>(m.Positions.size());
  const Vec3 n(0.0f, facingUp ? 1.0f : -1.0f, 0.0f);
  m.Positions.push_back({0.0f, y, 0.0f});
  m.Normals.push_back(n);
  m.UV.push_back({0.5f, 0.5f});
  for (int j = 0; j <= segments; ++j) {
    const float a = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(segments);
    m.Positions.push_back({std::sin(a) * radius, y, std::cos(a) * radius});
    m.Normals.push_back(n);
    m.UV.push_back({0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)});
  }
  // The fan runs the same way for both facings. It suits the upward disc, and OrientTriangles
  // turns the downward one over.
  for (uint32_t j = 0; j < static_cast<uint32_t>(segments); ++j)
    m.Indices.insert(m.Indices.end(), {center, center + 1 + j, center + 2 + j});
}

// Appends rings + 1 points from bottom to top, the order Revolve expects, with v going from v0 to
// v1. With rings = 2 the lower half has points at -90, -45 and 0 degrees. rings must be at least
// 1, since it is a divisor.
void AddHemisphere(std::vector<ProfilePoint>& profile, float radius, float centerY, bool upper, int rings, float v0, float v1) {
  for (int i = 0; i <= rings; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(rings);
    // Angle from the equator: lower runs -90..0 degrees, upper 0..90.
    const float a = (upper ? t : t - 1.0f) * 0.5f * kPi;
    profile.push_back({std::cos(a) * radius, centerY + std::sin(a) * radius, std::cos(a), std::sin(a), v0 + (v1 - v0) * t});
  }
  // The cosine at the pole is not exactly zero in floating point. Setting the radius puts the pole
  // on the axis and lets Revolve leave out the flat triangles there.
  if (!upper) profile.front().radius = 0.0f;
  else profile.back().radius = 0.0f;
}

}  // namespace

// Makes each triangle's cross product (b - a) x (c - a) point to the side of its summed vertex
// normals by swapping the last two indices where it does not. Triangles with no area give 0 and
// stay as they are, and a mesh without one normal per position is left alone.
void OrientTriangles(Mesh& m) {
  const bool hasNormals = m.Normals.size() == m.Positions.size();
  if (!hasNormals) return;
  for (size_t t = 0; t + 2 < m.Indices.size(); t += 3) {
    const uint32_t a = m.Indices[t], b = m.Indices[t + 1], c = m.Indices[t + 2];
    const Vec3 cross = glm::cross(m.Positions[b] - m.Positions[a], m.Positions[c] - m.Positions[a]);
    if (glm::dot(cross, m.Normals[a] + m.Normals[b] + m.Normals[c]) < 0.0f) std::swap(m.Indices[t + 1], m.Indices[t + 2]);
  }
}

// size is the full edge length on each axis. The faces share no vertices, so each corner has three
// normals and the edges stay sharp: 24 vertices and 36 indices.
std::shared_ptr<Mesh> MakeBox(Vec3 size) {
  auto m = std::make_shared<Mesh>();
  const Vec3 h = size * 0.5f;
  AddFace(*m, {0, 0, h.z}, {0, 0, 1}, {0, 1, 0}, {h.x, h.y});
  AddFace(*m, {0, 0, -h.z}, {0, 0, -1}, {0, 1, 0}, {h.x, h.y});
  AddFace(*m, {h.x, 0, 0}, {1, 0, 0}, {0, 1, 0}, {h.z, h.y});
  AddFace(*m, {-h.x, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {h.z, h.y});
  AddFace(*m, {0, h.y, 0}, {0, 1, 0}, {0, 0, 1}, {h.x, h.z});
  AddFace(*m, {0, -h.y, 0}, {0, -1, 0}, {0, 0, 1}, {h.x, h.z});
  Finish(*m, "Box");
  return m;
}

// The profile climbs from the south pole at -90 degrees to the north pole at +90, so v is 0 at the
// bottom and 1 at the top. segments and rings are divisors and must be at least 1.
std::shared_ptr<Mesh> MakeSphere(float radius, int segments, int rings) {
  auto m = std::make_shared<Mesh>();
  std::vector<ProfilePoint> profile;
  for (int i = 0; i <= rings; ++i) {
    const float a = (static_cast<float>(i) / static_cast<float>(rings) - 0.5f) * kPi;
    profile.push_back(
        {std::cos(a) * radius, std::sin(a) * radius, std::cos(a), std::sin(a), static_cast<float>(i) / static_cast<float>(rings)});
  }
  profile.front().radius = profile.back().radius = 0.0f;
  Revolve(*m, profile, segments);
  Finish(*m, "Sphere");
  return m;
}

std::shared_ptr<Mesh> MakeCylinder(float radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  const float h = height * 0.5f;
  Revolve(*m, {{radius, -h, 1, 0, 0}, {radius, h, 1, 0, 1}}, segments);
  AddDisc(*m, radius, h, true, segments);
  AddDisc(*m, radius, -h, false, segments);
  Finish(*m, "Cylinder");
  return m;
}

std::shared_ptr<Mesh> MakeCapsule(float radius, float height, int segments, int capRings) {
  auto m = std::make_shared<Mesh>();
  // height includes both caps: radius 0.5 and height 2 put the cap centres at y = -0.5 and 0.5. A
  // height below twice the radius gives a plain sphere instead of overlapping caps.
  const float body = std::max(0.0f, height * 0.5f - radius);
  std::vector<ProfilePoint> profile;
  AddHemisphere(profile, radius, -body, false, capRings, 0.0f, 0.25f);
  std::vector<ProfilePoint> upper;
  AddHemisphere(upper, radius, body, true, capRings, 0.75f, 1.0f);
  // No wall is added separately: Revolve joins the lower cap's last ring to the upper cap's first,
  // and that band takes v from 0.25 to 0.75.
  profile.insert(profile.end(), upper.begin(), upper.end());
  Revolve(*m, profile, segments);
  Finish(*m, "Capsule");
  return m;
}

std::shared_ptr<Mesh> MakePlane(float size, int divisions) {
  auto m = std::make_shared<Mesh>();
  // At least one cell, which also keeps the divisions below from being by zero. n cells a side
  // give (n + 1)² vertices and 2n² triangles.
  const int n = std::max(1, divisions);
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const float u = static_cast<float>(j) / static_cast<float>(n), v = static_cast<float>(i) / static_cast<float>(n);
      m->Positions.push_back({(u - 0.5f) * size, 0.0f, (v - 0.5f) * size});
      m->Normals.push_back(kUp);
      m->UV.push_back({u, v});
    }
  }
  const uint32_t cols = static_cast<uint32_t>(n + 1);
  for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
    for (uint32_t j = 0; j < static_cast<uint32_t>(n); ++j) {
      const uint32_t a = i * cols + j;
      // In this order the triangles face down; Finish turns them to match the upward normals.
      m->Indices.insert(m->Indices.end(), {a, a + 1, a + cols + 1, a, a + cols + 1, a + cols});
    }
  }
  Finish(*m, "Plane");
  return m;
}

// One-sided: its only face looks along -z.
std::shared_ptr<Mesh> MakeQuad(Vec2 size) {
  auto m = std::make_shared<Mesh>();
  AddFace(*m, Vec3(0.0f), {0, 0, -1}, {0, 1, 0}, size * 0.5f);
  Finish(*m, "Quad");
  return m;
}

std::shared_ptr<Mesh> MakeCone(float radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  const float h = height * 0.5f;
  // Side normals lean up by the slope; the tip is one ring of zero radius so each side
  // triangle keeps its own normal.
  const Vec2 n = glm::normalize(Vec2(height, radius));
  Revolve(*m, {{radius, -h, n.x, n.y, 0}, {0.0f, h, n.x, n.y, 1}}, segments);
  AddDisc(*m, radius, -h, false, segments);
  Finish(*m, "Cone");
  return m;
}

void RegisterBuiltinMeshes(Assets& assets) {
  assets.Add<Mesh>("builtin/box", MakeBox());
  assets.Add<Mesh>("builtin/sphere", MakeSphere());
  assets.Add<Mesh>("builtin/cylinder", MakeCylinder());
  assets.Add<Mesh>("builtin/capsule", MakeCapsule());
  assets.Add<Mesh>("builtin/plane", MakePlane());
  assets.Add<Mesh>("builtin/quad", MakeQuad());
  assets.Add<Mesh>("builtin/cone", MakeCone());
}

SubMesh SubMeshOf(const Mesh& mesh, int index) {
  // A mesh without submeshes counts as one covering all its indices, which matches SubMeshCount
  // returning 1. Any other index out of range gives a default SubMesh, not an error.
  if (mesh.SubMeshes.empty()) return index == 0 ? SubMesh{0, static_cast<uint32_t>(mesh.Indices.size()), 0} : SubMesh{};
  if (index < 0 || index >= static_cast<int>(mesh.SubMeshes.size())) return SubMesh{};
  return mesh.SubMeshes[static_cast<size_t>(index)];
}

int SubMeshCount(const Mesh& mesh) { return mesh.SubMeshes.empty() ? 1 : static_cast<int>(mesh.SubMeshes.size()); }

}  // namespace engine
