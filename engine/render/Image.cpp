/*
 * Writes pictures as PNG with four bytes per pixel and reads picture files back into that same
 * tightly packed layout.
 */
#include <stb_image.h>
#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/render/RenderTypes.h"

namespace engine {

Result<void> WritePng(const Image& image, const std::string& path) {
  // A pixel vector of the wrong length is refused too, since the encoder reads Width * 4 bytes for
  // each row.
  if (image.Width <= 0 || image.Height <= 0 || image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height * 4)
    return Error{"the picture is empty"};
  // Written through our own file so that a failure can say why (a missing folder, a full disk).
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Error{path + ": " + std::strerror(errno)};
  struct Sink {
    std::FILE* file;
    int error = 0;
  } sink{file};
  auto write = [](void* context, void* data, int size) {
    auto* s = static_cast<Sink*>(context);
    // After the first failure the remaining chunks are dropped, so the first error is the one
    // reported.
    if (s->error == 0 && std::fwrite(data, 1, static_cast<size_t>(size), s->file) != static_cast<size_t>(size))
      s->error = errno ? errno : EIO;
  };
  const bool encoded = stbi_write_png_to_func(write, &sink, image.Width, image.Height, 4, image.Pixels.data(), image.Width * 4) !=
                       0;
  // fclose flushes what is still buffered, so a full disk may show up only here.
  if (std::fclose(file) != 0 && sink.error == 0) sink.error = errno ? errno : EIO;
  if (!encoded) return Error{path + ": the picture cannot be encoded as PNG"};
  if (sink.error != 0) return Error{path + ": " + std::strerror(sink.error)};
  return {};
}

Result<Image> ReadPng(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds, which is why the copy below
  // takes w * h * 4 bytes.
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
