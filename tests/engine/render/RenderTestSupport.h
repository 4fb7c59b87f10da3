// Small worlds for renderer tests: the assets folder of the source tree, the render loaders, a
// recording or headless renderer, a camera, and objects with a mesh and a material; plus the
// picture comparison of headless renders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/BuiltinMeshes.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/RenderSystem.h"
#include "engine/scene/Assets.h"
#include "engine/scene/World.h"

namespace render_test {

struct RenderWorld {
  engine::World world;
  engine::Assets assets{CROQUET_SOURCE_DIR "/assets"};
  engine::RenderSystem* renderer = nullptr;

  RenderWorld() {
    world.SetAssets(&assets);
    engine::RegisterRenderAssets(assets);
  }

  /// Enables the renderer; returns the message when it cannot be made.
  std::string Enable(engine::RenderDesc desc) {
    auto r = engine::RenderSystem::Enable(world, desc);
    if (!r) return r.ErrorMessage();
    renderer = r.Value();
    return {};
  }

  engine::Camera& AddCamera(engine::Vec3 position = engine::Vec3(0.0f), engine::Quat rotation = engine::Identity()) {
    engine::SceneObject& o = world.CreateObject("Camera");
    o.SetPositionAndRotation(position, rotation);
    o.SetTag("MainCamera");
    auto& cam = o.AddComponent<engine::Camera>();
    cam.ClearColor = engine::Color(0, 0, 0, 1);
    return cam;
  }

  engine::MeshRenderer& AddObject(const std::string& name, const std::string& meshPath, std::shared_ptr<engine::Material> material,
                                  engine::Vec3 position = engine::Vec3(0.0f)) {
    engine::SceneObject& o = world.CreateObject(name);
    o.SetPosition(position);
    auto& filter = o.AddComponent<engine::MeshFilter>();
    filter.SharedMesh.Path = meshPath;
    filter.SharedMesh.Ptr = assets.Load<engine::Mesh>(meshPath).Value();
    auto& r = o.AddComponent<engine::MeshRenderer>();
    r.SetSharedMaterial(std::move(material));
    return r;
  }

  void Frame() { world.RunFrame(1.0 / 90.0); }
};

inline std::shared_ptr<engine::Material> ColorMaterial(engine::Color c, const char* shader = "Unlit") {
  auto m = std::make_shared<engine::Material>(shader);
  m->SetColor(c);
  return m;
}

/// Switches a material to alpha blending the way the game's fade does.
inline void MakeTransparent(engine::Material& m) {
  m.SetFloat("_Surface", 1.0f);
  m.SetInt("_SrcBlend", 5);
  m.SetInt("_DstBlend", 10);
  m.SetInt("_ZWrite", 0);
  m.SetRenderQueue(3000);
  m.SetShaderPassEnabled("ShadowCaster", false);
}

inline engine::Image Filled(int w, int h, engine::Color c) {
  engine::Image img;
  img.Width = w;
  img.Height = h;
  img.Pixels.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < img.Pixels.size(); i += 4)
    for (int k = 0; k < 4; ++k) img.Pixels[i + k] = static_cast<uint8_t>(engine::Clamp01(c[k]) * 255.0f + 0.5f);
  return img;
}

/// Where pictures of failed comparisons go.
inline std::string PictureOutputDir() {
  const std::string dir = testing::TempDir() + "croquet-pictures";
  std::filesystem::create_directories(dir);
  return dir;
}

/// Compares RGB (alpha ignored) per channel with a tolerance; at most `badFraction` of the
/// pixels may be off. On failure both pictures are written beside each other.
inline testing::AssertionResult PicturesMatch(const engine::Image& actual, const engine::Image& expected, const std::string& name,
                                              int tolerance = 10, double badFraction = 0.02) {
  if (actual.Width != expected.Width || actual.Height != expected.Height)
    return testing::AssertionFailure() << name << ": picture is " << actual.Width << "x" << actual.Height << ", expected "
                                       << expected.Width << "x" << expected.Height;
  size_t bad = 0;
  int worst = 0;
  for (size_t i = 0; i < actual.Pixels.size(); i += 4) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(actual.Pixels[i + k]) - int(expected.Pixels[i + k])));
    worst = std::max(worst, d);
    if (d > tolerance) ++bad;
  }
  const size_t pixels = actual.Pixels.size() / 4;
  if (static_cast<double>(bad) <= badFraction * static_cast<double>(pixels)) return testing::AssertionSuccess();
  const std::string base = PictureOutputDir() + "/" + name;
  (void)engine::WritePng(actual, base + ".actual.png");
  (void)engine::WritePng(expected, base + ".expected.png");
  return testing::AssertionFailure() << name << ": " << bad << " of " << pixels << " pixels differ by more than " << tolerance
                                     << " (worst " << worst << "); see " << base << ".actual.png and .expected.png";
}

/// A headless renderer of a small picture; skips the test when this machine cannot make one.
#define REQUIRE_HEADLESS(rw, size)                                                                            \
  do {                                                                                                        \
    engine::RenderDesc desc_;                                                                                 \
    desc_.Output = engine::RenderOutput::Headless;                                                            \
    desc_.Width = desc_.Height = (size);                                                                      \
    desc_.ShadowMapSize = 256;                                                                                \
    if (std::string why_ = (rw).Enable(desc_); !why_.empty()) GTEST_SKIP() << "no headless OpenGL: " << why_; \
  } while (0)

}  // namespace render_test
