// The OpenGL side of the headset session: the graphics binding of the renderer's context (EGL
// when headless, GLX for the desktop window), one swapchain per eye, and the copy of each eye's
// picture from the renderer's target into the swapchain image. The X11 and EGL headers stay in
// the source file.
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

  /// Creates (or re-creates) both eyes' swapchains of `width` x `height` pixels.
  Result<void> CreateSwapchains(XrSession session, uint32_t width, uint32_t height);
  void DestroySwapchains();
  XrSwapchain Swapchain(int eye) const { return eyes[static_cast<size_t>(eye)].swapchain; }
  uint32_t SwapchainWidth() const { return width; }
  uint32_t SwapchainHeight() const { return height; }
  int64_t Format() const { return format; }

  /// Acquires the eye's next image, copies `width` x `height` texels of the texture `source` into
  /// its lower-left corner and releases it. False (nothing held) when the runtime refuses.
  bool CopyEye(int eye, uint32_t source, int width, int height);
  /// Draws `source` (width x height) stretched over the desktop window's framebuffer.
  void Mirror(uint32_t source, int width, int height, int windowWidth, int windowHeight);
  /// Hands the copies to the driver (once per frame, before xrEndFrame).
  void Flush() const;

 private:
  struct Eye {
    XrSwapchain swapchain = XR_NULL_HANDLE;
    std::vector<uint32_t> images;  // OpenGL texture names, filled at creation
  };
  struct Native;

  GlBindingKind kind = GlBindingKind::Egl;
  std::unique_ptr<Native> native;
  std::array<Eye, kEyes> eyes{};
  uint32_t width = 0, height = 0;
  int64_t format = 0;
  uint32_t mirrorFbo = 0;
};

}  // namespace engine::openxr
