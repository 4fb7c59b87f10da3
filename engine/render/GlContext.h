// OpenGL contexts: headless through EGL's surfaceless platform (no default framebuffer: the
// backend draws into its own), and the desktop window (Window.h).
#pragma once

#include <memory>

#include "engine/base/Result.h"

namespace engine {

class GlContext {
 public:
  virtual ~GlContext() = default;
  /// Makes the context current on the calling thread; false when that fails.
  virtual bool MakeCurrent() = 0;
  /// The context shows a default framebuffer (a window) rather than drawing offscreen only.
  virtual bool HasDefaultFramebuffer() const = 0;
  /// Pixels of the default framebuffer (0 for headless contexts).
  virtual void FramebufferSize(int& width, int& height) const = 0;
  virtual void SwapBuffers() {}
};

/// An OpenGL 4.5 core context (4.3 at least) without any surface, on Mesa's EGL surfaceless
/// platform; fails with a message when EGL or the driver cannot make one.
Result<std::unique_ptr<GlContext>> CreateHeadlessContext();

}  // namespace engine
