// The OpenGL side of the headset session: the graphics binding of the renderer's context (EGL
// when headless, GLX for the desktop window), the swapchains (one of two layers for both eyes
// where the renderer draws both in one pass, else one per eye), and the images of each frame:
// acquired before the renderer draws, so that it draws (or resolves) straight into them, and
// released after. The X11 and EGL headers stay in the source file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/Result.h"
#include "engine/xr/openxr/OpenXrCommon.h"

namespace engine::openxr {

enum class GlBindingKind { Egl, Xlib };

class OpenXrGraphics {
 public:
  static constexpr int kEyes = 2;

  OpenXrGraphics();
  ~OpenXrGraphics();
  OpenXrGraphics(const OpenXrGraphics&) = delete;
  OpenXrGraphics& operator=(const OpenXrGraphics&) = delete;

  /// Takes the OpenGL context current on this thread (the renderer's) as the session's; fails
  /// when none is current.
  Result<void> CaptureCurrentContext();
  GlBindingKind Kind() const { return kind; }
  /// Makes the captured context current again (before GL work outside the renderer's frame).
  bool MakeCurrent() const;
  /// The context was destroyed with the renderer: never touch it again.
  void ForgetContext();
  /// Asks the runtime for its OpenGL requirements (it insists on the call) and checks the
  /// context's version against them.
  Result<void> CheckRequirements(XrInstance instance, XrSystemId system) const;
  /// The graphics binding to chain into XrSessionCreateInfo::next; valid while this lives.
  const void* SessionBinding() const;

  /// Creates (or re-creates) the swapchains of `width` x `height` pixels: with `layered`, one
  /// of two layers (the left eye's layer 0) for both eyes, else one per eye.
  Result<void> CreateSwapchains(XrSession session, uint32_t width, uint32_t height, bool layered);
  void DestroySwapchains();
  bool Layered() const { return layered; }
  XrSwapchain Swapchain(int eye) const { return eyes[layered ? 0 : static_cast<size_t>(eye)].swapchain; }
  /// The layer of the eye's picture in its swapchain's images.
  uint32_t ArrayIndex(int eye) const { return layered ? static_cast<uint32_t>(eye) : 0u; }
  uint32_t SwapchainWidth() const { return width; }
  uint32_t SwapchainHeight() const { return height; }
  int64_t Format() const { return format; }
  /// The renderer can draw into the images as they are (they store sRGB, as its targets do).
  bool DrawsIntoImages() const { return format == kSrgb8Alpha8; }

  /// Acquires and waits for the next image of every swapchain; false (nothing held) when the
  /// runtime refuses one.
  bool AcquireImages();
  /// The OpenGL texture of the eye's acquired image (a 2D array when layered); 0 before.
  uint32_t Image(int eye) const;
  /// Copies `width` x `height` texels of the renderer's picture `source` (layer `sourceLayer`
  /// of a 2D array when `sourceArray`) into the eye's acquired image: for swapchains the renderer
  /// cannot draw into (no sRGB format).
  void CopyIntoImage(int eye, uint32_t source, bool sourceArray, int sourceLayer, int width, int height);
  /// Releases what AcquireImages holds (every acquired image must go back, or the swapchain runs
  /// dry); false when the runtime refuses.
  bool ReleaseImages();
  /// Draws the left eye's picture `source` (width x height; layer 0 of a 2D array when
  /// `sourceArray`) stretched over the desktop window's framebuffer.
  void Mirror(uint32_t source, bool sourceArray, int width, int height, int windowWidth, int windowHeight);
  /// Hands the copies to the driver (once per frame, before xrEndFrame).
  void Flush() const;

 private:
  struct Eye {
    XrSwapchain swapchain = XR_NULL_HANDLE;
    std::vector<uint32_t> images;  // OpenGL texture names, filled at creation
    int acquired = -1;             // the image held this frame
  };
  struct Native;
  static constexpr int64_t kSrgb8Alpha8 = 0x8C43;

  GlBindingKind kind = GlBindingKind::Egl;
  bool layered = false;
  std::unique_ptr<Native> native;
  std::array<Eye, kEyes> eyes{};
  uint32_t width = 0, height = 0;
  int64_t format = 0;
  uint32_t mirrorFbo = 0;
};

}  // namespace engine::openxr
