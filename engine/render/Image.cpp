#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>

#include "engine/render/RenderTypes.h"

namespace engine {

Result<void> WritePng(const Image& image, const std::string& path) {
  if (image.Width <= 0 || image.Height <= 0 || image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height * 4)
    return Error{"the picture is empty"};
  if (!stbi_write_png(path.c_str(), image.Width, image.Height, 4, image.Pixels.data(), image.Width * 4))
    return Error{path + ": cannot be written"};
  return {};
}

Result<Image> ReadPng(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) {
    const char* why = stbi_failure_reason();
    return Error{path + ": cannot be read as a picture (" + (why ? why : "unknown") + ")"};
  }
  Image img;
  img.Width = w;
  img.Height = h;
  img.Pixels.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return img;
}

}  // namespace engine
