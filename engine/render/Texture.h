// A 2D texture: RGBA8 pixels on the CPU (rows bottom-up, so that V = 0 is the bottom of the
// picture) and how to sample them. The renderer uploads it (again whenever Version changes).
// Loaded from PNG (and the other formats stb_image reads) as asset type "Texture"; also the
// pictures and sprites of the menus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Result.h"

namespace engine {

class Assets;

enum class TextureFilter : int32_t { Point = 0, Bilinear = 1 };
enum class TextureWrap : int32_t { Repeat = 0, Clamp = 1 };

class Texture {
 public:
  static constexpr std::string_view AssetTypeName = "Texture";

  Texture();
  /// A texture of one colour (RGBA bytes), for defaults and tests.
  static std::shared_ptr<Texture> Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int size = 1);
  /// Wraps decoded pixels given top row first (the order of image files); they are stored bottom-up.
  static std::shared_ptr<Texture> FromTopDownPixels(int width, int height, const uint8_t* rgba);

  int Width() const { return width; }
  int Height() const { return height; }
  /// width * height * 4 bytes, bottom row first.
  const std::vector<uint8_t>& Pixels() const { return pixels; }
  /// Replaces the pixels (bottom row first) and marks the texture for upload.
  void SetPixels(int w, int h, std::vector<uint8_t> bottomUpRgba);

  TextureFilter Filter = TextureFilter::Bilinear;
  TextureWrap Wrap = TextureWrap::Repeat;
  bool Mipmaps = true;
  std::string Name;

  /// Process-unique, never reused: the renderer's upload cache is keyed by it.
  uint64_t Id() const { return id; }
  uint64_t Version() const { return version; }
  void MarkChanged() { ++version; }

 private:
  uint64_t id;
  uint64_t version = 1;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

/// Decodes an image file's bytes. `where` names the file in messages.
Result<std::shared_ptr<Texture>> DecodeTexture(std::string_view bytes, std::string_view where);
/// Loads a texture by asset path, with the optional sampling settings beside it ("<path>.json":
/// {"filter": "point"|"bilinear", "wrap": "repeat"|"clamp", "mipmaps": true|false}).
Result<std::shared_ptr<Texture>> LoadTexture(Assets& assets, const std::string& assetPath);

/// Next value of the process-wide counter behind the renderer's resource ids.
uint64_t NextRenderResourceId();

}  // namespace engine
