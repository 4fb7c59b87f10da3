/*
 * Builds textures from one colour, raw pixels or encoded image bytes, and applies sampling
 * settings from an optional JSON file. LoadTexture reads the bytes, DecodeTexture unpacks them,
 * and FromTopDownPixels flips the rows into the stored bottom-up order. Pixels set here go through
 * SetPixels, which raises the version the renderer watches for uploads.
 */
#include "engine/render/Texture.h"

#include <stb_image.h>

#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/scene/Assets.h"

namespace engine {

uint64_t NextRenderResourceId() {
  // Relaxed order is enough because callers need distinct values, not ordering of other memory.
  // Counting starts at 1.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

Texture::Texture() : id(NextRenderResourceId()) {}

std::shared_ptr<Texture> Texture::Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int size) {
  auto t = std::make_shared<Texture>();
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  t->SetPixels(size, size, std::move(px));
  t->Mipmaps = false;
  return t;
}

std::shared_ptr<Texture> Texture::FromTopDownPixels(int width, int height, const uint8_t* rgba) {
  auto t = std::make_shared<Texture>();
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> px(row * height);
  // Row y lands at height - 1 - y: with width 2 and height 3, row 0 goes to byte offset 16 and row
  // 2 to offset 0.
  for (int y = 0; y < height; ++y) std::memcpy(&px[row * (height - 1 - y)], rgba + row * y, row);
  t->SetPixels(width, height, std::move(px));
  return t;
}

void Texture::SetPixels(int w, int h, std::vector<uint8_t> bottomUpRgba) {
  width = w;
  height = h;
  pixels = std::move(bottomUpRgba);
  MarkChanged();
}

Result<std::shared_ptr<Texture>> DecodeTexture(std::string_view bytes, std::string_view where) {
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA output whatever channels the file has.
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                                        &channels, 4);
  if (!data) {
    const char* why = stbi_failure_reason();
    return Error{std::string(where) + ": is not a readable image (" + (why ? why : "unknown format") + ")"};
  }
  auto t = Texture::FromTopDownPixels(w, h, data);
  // FromTopDownPixels has copied the pixels, so the decoder's buffer can go.
  stbi_image_free(data);
  t->Name = std::string(where);
  return t;
}

namespace {

Result<void> ApplySamplingFile(Texture& t, std::string_view text, const std::string& where) {
  // With exceptions turned off, malformed JSON comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error{where + ": expected a JSON object with filter, wrap, mipmaps"};
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& key = it.key();
    const auto& v = it.value();
    if (key == "filter") {
      // A value of another type, such as a number, equals neither string and reaches the error.
      if (v == "point") t.Filter = TextureFilter::Point;
      else if (v == "bilinear") t.Filter = TextureFilter::Bilinear;
      else return Error{where + ": \"filter\" is " + v.dump() + "; expected \"point\" or \"bilinear\""};
    } else if (key == "wrap") {
      if (v == "repeat") t.Wrap = TextureWrap::Repeat;
      else if (v == "clamp") t.Wrap = TextureWrap::Clamp;
      else return Error{where + ": \"wrap\" is " + v.dump() + "; expected \"repeat\" or \"clamp\""};
    } else if (key == "mipmaps") {
      if (!v.is_boolean()) return Error{where + ": \"mipmaps\" is " + v.dump() + "; expected true or false"};
      t.Mipmaps = v.get<bool>();
    } else {
      return Error{where + ": unknown key \"" + key + "\"; expected filter, wrap or mipmaps"};
    }
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<Texture>> LoadTexture(Assets& assets, const std::string& assetPath) {
  auto bytes = assets.ReadFile(assetPath);
  if (!bytes) return Error{bytes.ErrorMessage()};
  auto t = DecodeTexture(bytes.Value(), assetPath);
  if (!t) return t;
  const std::string sidecar = assetPath + ".json";
  // An unreadable sidecar leaves the default sampling; one that reads but does not apply fails the
  // whole load, so half-applied settings are not returned.
  if (auto settings = assets.ReadFile(sidecar)) {
    if (auto r = ApplySamplingFile(*t.Value(), settings.Value(), sidecar); !r) return Error{r.ErrorMessage()};
  }
  return t;
}

}  // namespace engine
