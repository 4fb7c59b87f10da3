/*
 * Creates OpenGL core contexts without a window or surface through EGL, for drawing into
 * framebuffer objects. The contexts share one display, counted under a mutex:
 * CreateHeadlessContext takes a place before it builds the context, and the destructor or the
 * failure path gives it back. A context is returned already current on the calling thread.
 */
#include "engine/render/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace engine {
namespace {

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

// One EGL display serves every headless context of the process; eglTerminate would pull it from
// under the others, so it is terminated only when the last context goes.
std::mutex displayMutex;
// Guarded by displayMutex, as is the count below.
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;
// Counts live contexts and also creations still under way.
int displayUsers = 0;

// eglGetError reports the calling thread's latest EGL call, so this must run before any other EGL
// call.
std::string EglError(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

class HeadlessContext : public GlContext {
 public:
  HeadlessContext(EGLDisplay d, EGLContext c) : display(d), context(c) {}
  ~HeadlessContext() override {
    // EGL puts off destroying a context that is still current, so it is released first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    std::lock_guard lock(displayMutex);
    if (--displayUsers == 0) {
#ifndef CROQUET_SANITIZER_BUILD
      // Under the sanitizers the unloaded driver reports leaks after eglTerminate; skip it there.
      eglTerminate(sharedDisplay);
      // Lets the next creation initialise the display again instead of using a terminated one.
      sharedDisplay = EGL_NO_DISPLAY;
#endif
    }
  }
  bool MakeCurrent() override { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE; }
  bool HasDefaultFramebuffer() const override { return false; }
  void FramebufferSize(int& w, int& h) const override { w = h = 0; }

 private:
  EGLDisplay display;
  EGLContext context;
};

}  // namespace

Result<std::unique_ptr<GlContext>> CreateHeadlessContext() {
  std::unique_lock lock(displayMutex);
  if (sharedDisplay == EGL_NO_DISPLAY) {
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return Error{"headless OpenGL: EGL offers no surfaceless display (Mesa's EGL is needed)"};
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return Error{"headless OpenGL: " + EglError("eglInitialize")};
    sharedDisplay = d;
  }
  EGLDisplay display = sharedDisplay;
  // Counted before unlocking, so another context's destructor cannot terminate the display during
  // the steps below.
  ++displayUsers;
  lock.unlock();
  // For failures before a HeadlessContext exists: returns the place taken above.
  auto fail = [&](std::string message) -> Result<std::unique_ptr<GlContext>> {
    std::lock_guard relock(displayMutex);
    --displayUsers;
    return Error{"headless OpenGL: " + message};
  };

  // The binding is per thread and decides which kind of context eglCreateContext makes.
  if (!eglBindAPI(EGL_OPENGL_API)) return fail(EglError("eglBindAPI(OpenGL)"));
  // Surfaceless contexts still need a config, and Mesa lists none unless a pbuffer is asked for.
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_ALPHA_SIZE,
                                  8,
                                  EGL_DEPTH_SIZE,
                                  24,
                                  EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0)
    return fail("no EGL configuration for OpenGL rendering");
  EGLContext context = EGL_NO_CONTEXT;
  // Tries 4.5 first, then settles for 4.3, the least the backend accepts.
  for (int minorVersion : {5, 3}) {
    const EGLint ctxAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, minorVersion, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, ctxAttribs);
    if (context != EGL_NO_CONTEXT) break;
  }
  if (context == EGL_NO_CONTEXT) return fail("the driver offers no OpenGL 4.3 core context; " + EglError("eglCreateContext"));
  auto ctx = std::make_unique<HeadlessContext>(display, context);
  // Not fail(): `ctx` now holds the place, and its destructor counts down, so fail() would do it
  // twice.
  if (!ctx->MakeCurrent()) return Error{"headless OpenGL: " + EglError("eglMakeCurrent")};
  return std::unique_ptr<GlContext>(std::move(ctx));
}

}  // namespace engine
