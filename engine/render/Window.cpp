/*
 * Opens a GLFW window with an OpenGL core context and turns its callbacks into changes of a
 * WindowInput. PollEvents chooses the input that receives events, and the callbacks find it
 * through the window's user pointer. GLFW itself is shared: the first window starts it and the
 * last one destroyed shuts it down.
 */
#include "engine/render/Window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "engine/render/WindowInput.h"

namespace engine {
namespace {

// Counts Window objects, including one whose GLFW window failed to open, because the destructor
// lowers it in either case.
int windowCount = 0;
std::string lastGlfwError;

// GLFW calls report failure only by their return value, so the text is kept here for Create's
// messages.
void OnGlfwError(int, const char* text) { lastGlfwError = text ? text : "unknown error"; }

// The window's user pointer is the address of its `target`: the input being filled. An input
// that a replay or a bot fills takes no events from the window.
WindowInput* InputOf(GLFWwindow* w) {
  // The slot holds null until the first PollEvents, so earlier events are dropped.
  auto** slot = static_cast<WindowInput**>(glfwGetWindowUserPointer(w));
  WindowInput* in = slot ? *slot : nullptr;
  return in && !in->External ? in : nullptr;
}

}  // namespace

Result<std::unique_ptr<Window>> Window::Create(const WindowDesc& desc) {
  glfwSetErrorCallback(OnGlfwError);
  if (windowCount == 0 && !glfwInit()) return Error{"the window cannot be opened: " + lastGlfwError};
  std::unique_ptr<Window> w(new Window());
  ++windowCount;
  // Tries a 4.5 context first, then settles for 4.3.
  for (int minor : {5, 3}) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    w->handle = glfwCreateWindow(desc.Width, desc.Height, desc.Title.c_str(), nullptr, nullptr);
    if (w->handle) break;
  }
  if (!w->handle) return Error{"the window cannot be opened with OpenGL 4.3 core: " + lastGlfwError};
  // The address of the member is stored, not its value, so PollEvents can switch inputs by
  // assigning target.
  glfwSetWindowUserPointer(w->handle, &w->target);
  glfwMakeContextCurrent(w->handle);
  // Interval 0 keeps SwapBuffers from waiting for the display's refresh.
  glfwSwapInterval(0);

  glfwSetKeyCallback(w->handle, [](GLFWwindow* h, int key, int, int action, int) {
    // A repeat is not GLFW_PRESS, so without this filter a held key would be recorded as released.
    if (WindowInput* in = InputOf(h); in && action != GLFW_REPEAT) in->SetKey(key, action == GLFW_PRESS);
  });
  glfwSetMouseButtonCallback(w->handle, [](GLFWwindow* h, int button, int action, int) {
    if (WindowInput* in = InputOf(h)) in->SetMouseButton(button, action == GLFW_PRESS);
  });
  glfwSetCursorPosCallback(w->handle, [](GLFWwindow* h, double x, double y) {
    if (WindowInput* in = InputOf(h)) in->SetCursorPosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
  });
  glfwSetScrollCallback(w->handle, [](GLFWwindow* h, double x, double y) {
    // Summed, since several wheel events can arrive in one poll; BeginFrame resets it.
    if (WindowInput* in = InputOf(h)) in->Scroll += Vec2(static_cast<float>(x), static_cast<float>(y));
  });
  glfwSetWindowFocusCallback(w->handle, [](GLFWwindow* h, int focused) {
    if (WindowInput* in = InputOf(h)) in->Focused = focused == GLFW_TRUE;
  });
  return w;
}

Window::~Window() {
  // The handle is null when Create could not open the window.
  if (handle) glfwDestroyWindow(handle);
  if (--windowCount == 0) glfwTerminate();
}

bool Window::MakeCurrent() {
  glfwMakeContextCurrent(handle);
  return true;
}

void Window::FramebufferSize(int& width, int& height) const { glfwGetFramebufferSize(handle, &width, &height); }

void Window::SwapBuffers() { glfwSwapBuffers(handle); }

void Window::PollEvents(WindowInput& input) {
  // Set before polling, because the callbacks run inside glfwPollEvents.
  target = &input;
  if (input.External) {
    glfwPollEvents();  // the window stays responsive; its events go nowhere
    return;
  }
  // Must precede the events: it clears the previous frame's changes and notes the starting cursor
  // position that EndFrame subtracts.
  input.BeginFrame();
  // Compared before SetCursorLocked overwrites cursorLocked; the result is needed again after the
  // poll.
  const bool relock = input.CursorLockWanted != cursorLocked;
  if (relock) SetCursorLocked(input.CursorLockWanted);
  glfwPollEvents();
  if (relock) {
    // Let go, the pointer is put back where it was when it was held, and no event says so.
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(handle, &x, &y);
    input.SetCursorPosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
  }
  glfwGetFramebufferSize(handle, &input.FramebufferWidth, &input.FramebufferHeight);
  input.EndFrame();
}

bool Window::CloseRequested() const { return glfwWindowShouldClose(handle) == GLFW_TRUE; }

void Window::SetCursorLocked(bool locked) {
  cursorLocked = locked;
  glfwSetInputMode(handle, GLFW_CURSOR, locked ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

void Window::SetTitle(const std::string& title) { glfwSetWindowTitle(handle, title.c_str()); }

}  // namespace engine
