// The desktop window (GLFW) with its OpenGL 4.5 core context. It reports keyboard and mouse
// input into a WindowInput and close requests; it does not pace frames (the main loop does).
#pragma once

#include <memory>
#include <string>

#include "engine/base/Result.h"
#include "engine/render/GlContext.h"

struct GLFWwindow;

namespace engine {

struct WindowInput;

struct WindowDesc {
  int Width = 1280;
  int Height = 720;
  std::string Title = "Croquet";
};

class Window : public GlContext {
 public:
  /// Fails with a message when there is no display or no OpenGL 4.3 core context.
  static Result<std::unique_ptr<Window>> Create(const WindowDesc& desc);
  ~Window() override;

  bool MakeCurrent() override;
  bool HasDefaultFramebuffer() const override { return true; }
  void FramebufferSize(int& width, int& height) const override;
  void SwapBuffers() override;

  /// Reads the window's events into `input` (once per frame).
  void PollEvents(WindowInput& input);
  bool CloseRequested() const;
  /// Hides the cursor and reports unbounded movement (mouse look).
  void SetCursorLocked(bool locked);
  void SetTitle(const std::string& title);

 private:
  Window() = default;
  GLFWwindow* handle = nullptr;
  WindowInput* target = nullptr;
  bool cursorLocked = false;
};

}  // namespace engine
