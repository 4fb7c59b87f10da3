// A material: the shader to draw with and a bag of named properties — numbers (floats and
// integers share one table, as the lit shader stores them), colours, textures, GPU buffers —
// plus shader keywords, override tags, a render queue and shader passes switched on or off by
// name. The renderer reads these names:
//   "_BaseColor" (colour), "_BaseMap" (texture), "_Cutoff" (alpha-test threshold),
//   "_Surface" (0 opaque, 1 transparent), "_Blend", "_AlphaClip",
//   "_SrcBlend", "_DstBlend" (blend factors, BlendFactor numbers), "_ZWrite" (0 or 1),
//   keywords "_ALPHATEST_ON", "_ALPHAPREMULTIPLY_ON", the tag "RenderType", the pass "ShadowCaster",
//   and storage buffers by their shader names ("VisibleShaderDataBuffer").
// Asset type "Material", loaded from a JSON file (docs/rendering.md).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Math.h"
#include "engine/base/Result.h"

namespace engine {

class Assets;
class Texture;
class GpuBuffer;

/// Blend factors by the numbers materials carry.
enum class BlendFactor : int32_t {
  Zero = 0,
  One = 1,
  DstColor = 2,
  SrcColor = 3,
  OneMinusDstColor = 4,
  SrcAlpha = 5,
  OneMinusSrcColor = 6,
  DstAlpha = 7,
  OneMinusDstAlpha = 8,
  SrcAlphaSaturate = 9,
  OneMinusSrcAlpha = 10
};

/// Render queues: lower draws first; above kTransparentQueueStart objects are sorted back to front.
namespace RenderQueue {
inline constexpr int Geometry = 2000;
inline constexpr int AlphaTest = 2450;
inline constexpr int Transparent = 3000;
inline constexpr int TransparentStart = 2501;
}  // namespace RenderQueue

class Material {
 public:
  static constexpr std::string_view AssetTypeName = "Material";
  /// The shaders the renderer knows: "Lit" (sun, ambient and shadows) and "Unlit".
  static bool IsKnownShader(std::string_view name);

  /// A material with the lit shader's defaults: white "_BaseColor", opaque, blend 1/0, depth writes.
  explicit Material(std::string shader = "Lit");
  /// A copy with its own identity (a renderer's own material instance).
  Material(const Material& other);
  Material& operator=(const Material&) = delete;

  std::string Name;
  const std::string& Shader() const { return shader; }
  void SetShader(std::string name);

  void SetFloat(std::string_view name, float value);
  /// 0 when the material has no such property.
  float GetFloat(std::string_view name) const;
  void SetInt(std::string_view name, int32_t value);
  /// The number cut toward zero; 0 when missing.
  int32_t GetInt(std::string_view name) const;
  bool HasProperty(std::string_view name) const;

  void SetColor(std::string_view name, Color value);
  /// Transparent black when missing.
  Color GetColor(std::string_view name) const;
  /// "_BaseColor".
  Color GetColor() const { return GetColor("_BaseColor"); }
  void SetColor(Color value) { SetColor("_BaseColor", value); }

  void SetTexture(std::string_view name, std::shared_ptr<Texture> texture);
  Texture* GetTexture(std::string_view name) const;
  const std::shared_ptr<Texture>& MainTexture() const;

  /// Binds a storage buffer under its shader name; null unbinds.
  void SetBuffer(std::string_view name, std::shared_ptr<GpuBuffer> buffer);
  GpuBuffer* GetBuffer(std::string_view name) const;
  /// The bound buffers by position, for backends.
  size_t BufferCount() const { return buffers.size(); }
  std::string_view BufferName(size_t i) const { return buffers[i].name; }
  GpuBuffer* BufferAt(size_t i) const { return buffers[i].value.get(); }

  void EnableKeyword(std::string_view keyword);
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const;

  void SetOverrideTag(std::string_view tag, std::string_view value);
  /// "" when the tag is not set.
  const std::string& GetTag(std::string_view tag) const;

  /// The queue as set: -1 means the shader's own queue (see EffectiveRenderQueue).
  int GetRenderQueue() const { return renderQueue; }
  void SetRenderQueue(int queue);
  /// The queue drawn in: the set one, or for -1: 3000 when "_Surface" is 1, 2450 with
  /// "_ALPHATEST_ON", else 2000.
  int EffectiveRenderQueue() const;
  bool IsTransparentQueue() const { return EffectiveRenderQueue() >= RenderQueue::TransparentStart; }

  /// Passes are on unless switched off ("ShadowCaster").
  void SetShaderPassEnabled(std::string_view pass, bool enabled);
  bool GetShaderPassEnabled(std::string_view pass) const;

  /// Process-unique, never reused.
  uint64_t Id() const { return id; }
  /// Increases with every change.
  uint64_t Version() const { return version; }

 private:
  template <class T>
  struct Prop {
    std::string name;
    T value;
  };
  template <class T>
  static const Prop<T>* Find(const std::vector<Prop<T>>& props, std::string_view name);
  template <class T>
  void Put(std::vector<Prop<T>>& props, std::string_view name, T value);

  uint64_t id;
  uint64_t version = 1;
  std::string shader;
  std::vector<Prop<float>> numbers;
  std::vector<Prop<Color>> colors;
  std::vector<Prop<std::shared_ptr<Texture>>> textures;
  std::vector<Prop<std::shared_ptr<GpuBuffer>>> buffers;
  std::vector<std::string> keywords;
  std::vector<Prop<std::string>> tags;
  std::vector<std::string> disabledPasses;
  int renderQueue = -1;
};

/// Parses a material file; textures named in it are loaded through `assets` (may be null when
/// the file names none). `where` names the file in messages.
Result<std::shared_ptr<Material>> ParseMaterial(std::string_view text, std::string_view where, Assets* assets);
Result<std::shared_ptr<Material>> LoadMaterial(Assets& assets, const std::string& assetPath);

}  // namespace engine
