/*
 * Ties an OpenXR session to the renderer's OpenGL context and copies finished eye pictures into
 * the runtime's swapchain images. CaptureCurrentContext records whichever EGL or GLX context is
 * current; SessionBinding then hands that record to session creation, and MakeCurrent uses it to
 * return to the same context later. Swapchain images go through AcquireImages, CopyIntoImage and
 * ReleaseImages in that order, with each eye's acquired index telling which image is held
 * (negative for none). In the layered layout both eyes share the first entry's swapchain.
 */
#include "engine/xr/openxr/OpenXrGraphics.h"

// libepoxy serves OpenGL, EGL and GLX alike, whichever kind of context the renderer made.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

#define XR_USE_GRAPHICS_API_OPENGL
#define XR_USE_PLATFORM_EGL
#define XR_USE_PLATFORM_XLIB
#include <openxr/openxr_platform.h>

#include <algorithm>
#include <string>

namespace engine::openxr {

// The context, display and surface handles are borrowed from the renderer, and nothing here
// destroys them. Both binding structs carry their type tag from the start, because the runtime
// tells them apart by it.
struct OpenXrGraphics::Native {
  // EGL (headless)
  EGLDisplay eglDisplay = EGL_NO_DISPLAY;
  EGLContext eglContext = EGL_NO_CONTEXT;
  EGLSurface eglDraw = EGL_NO_SURFACE, eglRead = EGL_NO_SURFACE;
  XrGraphicsBindingEGLMNDX egl{XR_TYPE_GRAPHICS_BINDING_EGL_MNDX};
  // GLX (the desktop window)
  Display* xDisplay = nullptr;
  GLXContext glxContext = nullptr;
  GLXDrawable glxDrawable = 0;
  XrGraphicsBindingOpenGLXlibKHR xlib{XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR};
};

OpenXrGraphics::OpenXrGraphics() : native(std::make_unique<Native>()) {}

OpenXrGraphics::~OpenXrGraphics() {
  DestroySwapchains();
  // Deleting the framebuffer needs its own context, so it is skipped when that context cannot be
  // made current. After ForgetContext the name is 0 and no GL call is made here.
  if (mirrorFbo && MakeCurrent()) glDeleteFramebuffers(1, &mirrorFbo);
}

// Call it on the thread where the renderer's context is current: everything is read from that
// thread's current state.
Result<void> OpenXrGraphics::CaptureCurrentContext() {
  Native& n = *native;
  if (EGLContext ctx = eglGetCurrentContext(); ctx != EGL_NO_CONTEXT) {
    kind = GlBindingKind::Egl;
    n.eglDisplay = eglGetCurrentDisplay();
    n.eglContext = ctx;
    n.eglDraw = eglGetCurrentSurface(EGL_DRAW);
    n.eglRead = eglGetCurrentSurface(EGL_READ);
    EGLint configId = 0, count = 0;
    // The binding wants an EGLConfig, but a context reports only its configuration's id. Given
    // EGL_CONFIG_ID, eglChooseConfig ignores other criteria, so the search yields that one
    // configuration.
    eglQueryContext(n.eglDisplay, ctx, EGL_CONFIG_ID, &configId);
    const EGLint attribs[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    EGLConfig config = nullptr;
    if (!eglChooseConfig(n.eglDisplay, attribs, &config, 1, &count) || count == 0)
      return Error{"the EGL configuration of the renderer's context cannot be found"};
    n.egl.getProcAddress = eglGetProcAddress;  // epoxy's resolved pointer
    n.egl.display = n.eglDisplay;
    n.egl.config = config;
    n.egl.context = ctx;
    return {};
  }
  // Only asked when no EGL context is current: a headless process need not have GLX at all.
  if (GLXContext ctx = glXGetCurrentContext()) {
    kind = GlBindingKind::Xlib;
    n.xDisplay = glXGetCurrentDisplay();
    n.glxContext = ctx;
    n.glxDrawable = glXGetCurrentDrawable();
    int configId = 0, screen = 0, count = 0;
    glXQueryContext(n.xDisplay, ctx, GLX_FBCONFIG_ID, &configId);
    // Configurations are listed per screen, so the context's screen is needed before its id can be
    // looked up.
    glXQueryContext(n.xDisplay, ctx, GLX_SCREEN, &screen);
    const int attribs[] = {GLX_FBCONFIG_ID, configId, 0};
    GLXFBConfig* configs = glXChooseFBConfig(n.xDisplay, screen, attribs, &count);
    if (!configs || count == 0) return Error{"the GLX configuration of the window's context cannot be found"};
    int visual = 0;
    glXGetFBConfigAttrib(n.xDisplay, configs[0], GLX_VISUAL_ID, &visual);
    n.xlib.xDisplay = n.xDisplay;
    n.xlib.visualid = static_cast<uint32_t>(visual);
    n.xlib.glxFBConfig = configs[0];
    n.xlib.glxDrawable = n.glxDrawable;
    n.xlib.glxContext = ctx;
    // This frees only the array; the configuration handle copied into the binding stays valid.
    XFree(configs);
    return {};
  }
  return Error{"the headset needs the renderer's OpenGL context, and none is current"};
}

// For a context that is already gone: it drops the handles without any GL call, and MakeCurrent
// returns false from then on.
void OpenXrGraphics::ForgetContext() {
  *native = Native{};
  mirrorFbo = 0;
}

bool OpenXrGraphics::MakeCurrent() const {
  const Native& n = *native;
  if (kind == GlBindingKind::Egl) {
    if (n.eglContext == EGL_NO_CONTEXT) return false;
    if (eglGetCurrentContext() == n.eglContext) return true;
    return eglMakeCurrent(n.eglDisplay, n.eglDraw, n.eglRead, n.eglContext) == EGL_TRUE;
  }
  if (!n.glxContext) return false;
  if (glXGetCurrentContext() == n.glxContext) return true;
  return glXMakeCurrent(n.xDisplay, n.glxDrawable, n.glxContext) == True;
}

// OpenXR demands this query before xrCreateSession, which otherwise fails. The renderer's context
// must be current, since its version is read here too.
Result<void> OpenXrGraphics::CheckRequirements(XrInstance instance, XrSystemId system) const {
  PFN_xrGetOpenGLGraphicsRequirementsKHR get = nullptr;
  XrResult r = xrGetInstanceProcAddr(instance, "xrGetOpenGLGraphicsRequirementsKHR", reinterpret_cast<PFN_xrVoidFunction*>(&get));
  if (XR_FAILED(r) || !get) return Error{Failed("xrGetInstanceProcAddr(xrGetOpenGLGraphicsRequirementsKHR)", r)};
  XrGraphicsRequirementsOpenGLKHR req{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
  if (r = get(instance, system, &req); XR_FAILED(r)) return Error{Failed("xrGetOpenGLGraphicsRequirementsKHR", r)};
  const int version = epoxy_gl_version();  // major * 10 + minor
  // An epoxy version of 45 becomes 4.5.0. XrVersion keeps the major number in its highest bits, so
  // a plain integer comparison orders versions correctly.
  const XrVersion have = XR_MAKE_VERSION(version / 10, version % 10, 0);
  if (have < req.minApiVersionSupported)
    return Error{"the runtime needs OpenGL " + std::to_string(XR_VERSION_MAJOR(req.minApiVersionSupported)) + "." +
                 std::to_string(XR_VERSION_MINOR(req.minApiVersionSupported)) + " and the context offers " +
                 std::to_string(version / 10) + "." + std::to_string(version % 10)};
  return {};
}

// The pointer leads into this object, so it must not be used after the object is destroyed.
const void* OpenXrGraphics::SessionBinding() const {
  return kind == GlBindingKind::Egl ? static_cast<const void*>(&native->egl) : static_cast<const void*>(&native->xlib);
}

// Replaces any earlier swapchains. On an error return none are left, whichever step failed.
Result<void> OpenXrGraphics::CreateSwapchains(XrSession session, uint32_t w, uint32_t h, bool twoLayers) {
  DestroySwapchains();
  uint32_t count = 0;
  XrResult r = xrEnumerateSwapchainFormats(session, 0, &count, nullptr);
  std::vector<int64_t> formats(count);
  if (XR_SUCCEEDED(r)) r = xrEnumerateSwapchainFormats(session, count, &count, formats.data());
  if (XR_FAILED(r)) return Error{Failed("xrEnumerateSwapchainFormats", r)};
  // The renderer's pictures are already sRGB-encoded bytes, so an sRGB swapchain (which the
  // compositor decodes) shows them as drawn; a linear one would wash them out, and is second.
  format = 0;
  for (int64_t wanted : {static_cast<int64_t>(GL_SRGB8_ALPHA8), static_cast<int64_t>(GL_RGBA8)}) {
    if (std::find(formats.begin(), formats.end(), wanted) != formats.end()) {
      format = wanted;
      break;
    }
  }
  if (format == 0) return Error{"the runtime offers no RGBA8 swapchain format"};
  width = w;
  height = h;
  layered = twoLayers;
  // Layered, only the first entry gets a swapchain; the second stays null, and the acquire and
  // release loops skip it.
  for (size_t e = 0; e < (layered ? 1u : eyes.size()); ++e) {
    Eye& eye = eyes[e];
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    // The transfer bit is there because CopyIntoImage writes the images by a copy, not by drawing.
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT;
    info.format = format;
    info.sampleCount = 1;
    info.width = w;
    info.height = h;
    info.faceCount = 1;
    info.arraySize = layered ? 2 : 1;
    info.mipCount = 1;
    if (r = xrCreateSwapchain(session, &info, &eye.swapchain); XR_FAILED(r)) {
      DestroySwapchains();
      // Recurses once at most, since the second attempt asks for separate swapchains.
      if (layered) return CreateSwapchains(session, w, h, false);  // a runtime without layered swapchains
      return Error{Failed("xrCreateSwapchain", r)};
    }
    uint32_t images = 0;
    r = xrEnumerateSwapchainImages(eye.swapchain, 0, &images, nullptr);
    std::vector<XrSwapchainImageOpenGLKHR> gl(images, XrSwapchainImageOpenGLKHR{XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
    if (XR_SUCCEEDED(r))
      r = xrEnumerateSwapchainImages(eye.swapchain, images, &images, reinterpret_cast<XrSwapchainImageBaseHeader*>(gl.data()));
    if (XR_FAILED(r) || images == 0) {
      DestroySwapchains();
      return Error{Failed("xrEnumerateSwapchainImages", r)};
    }
    eye.images.clear();
    for (const auto& image : gl) eye.images.push_back(image.image);
  }
  return {};
}

// Held images are released first. Handles are nulled, so a repeated call does nothing.
void OpenXrGraphics::DestroySwapchains() {
  ReleaseImages();
  for (Eye& eye : eyes) {
    if (eye.swapchain != XR_NULL_HANDLE) xrDestroySwapchain(eye.swapchain);
    eye.swapchain = XR_NULL_HANDLE;
    eye.images.clear();
  }
}

// All or nothing: if one eye fails, the images already held are released. An eye that already
// holds an image is skipped, so calling twice does not acquire twice.
bool OpenXrGraphics::AcquireImages() {
  bool ok = true;
  for (Eye& eye : eyes) {
    if (eye.swapchain == XR_NULL_HANDLE || eye.acquired >= 0) continue;
    uint32_t image = 0;
    XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    if (XR_FAILED(xrAcquireSwapchainImage(eye.swapchain, &acquire, &image)) || image >= eye.images.size()) {
      ok = false;
      break;
    }
    eye.acquired = static_cast<int>(image);
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    // A finite wait could end in XR_TIMEOUT_EXPIRED, which is a success code and would slip past
    // the XR_FAILED check below.
    wait.timeout = XR_INFINITE_DURATION;
    if (XR_FAILED(xrWaitSwapchainImage(eye.swapchain, &wait))) {
      ok = false;
      break;
    }
  }
  if (!ok) ReleaseImages();
  return ok;
}

// Returns 0, never a texture's name, while no image is held; CopyIntoImage then does nothing.
uint32_t OpenXrGraphics::Image(int index) const {
  const Eye& eye = eyes[layered ? 0 : static_cast<size_t>(index)];
  return eye.acquired >= 0 ? eye.images[static_cast<size_t>(eye.acquired)] : 0u;
}

// Copies from the origin without scaling, clipped to the swapchain: a 2000-wide source into an
// 1800-wide image loses its last 200 columns.
void OpenXrGraphics::CopyIntoImage(int index, uint32_t source, bool sourceArray, int sourceLayer, int w, int h) {
  const uint32_t image = Image(index);
  if (!image) return;
  // Same texel size (RGBA8 into RGBA8 or sRGB8_A8): a raw copy, no format conversion.
  glCopyImageSubData(source, sourceArray ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, 0, 0, 0, sourceArray ? sourceLayer : 0, image,
                     layered ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, 0, 0, 0, static_cast<GLint>(ArrayIndex(index)),
                     std::min<int>(w, static_cast<int>(width)), std::min<int>(h, static_cast<int>(height)), 1);
}

bool OpenXrGraphics::ReleaseImages() {
  bool ok = true;
  for (Eye& eye : eyes) {
    if (eye.swapchain == XR_NULL_HANDLE || eye.acquired < 0) continue;
    eye.acquired = -1;
    XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    // The call stands before "&& ok" so that one eye's failure does not keep the other from being
    // released.
    ok = XR_SUCCEEDED(xrReleaseSwapchainImage(eye.swapchain, &release)) && ok;
  }
  return ok;
}

// Stretches the picture over the whole window without keeping its proportions; an array source
// shows layer 0.
void OpenXrGraphics::Mirror(uint32_t source, bool sourceArray, int w, int h, int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0 || !source) return;
  if (!mirrorFbo) glGenFramebuffers(1, &mirrorFbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, mirrorFbo);
  if (sourceArray) glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source, 0, 0);
  else glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, w, h, 0, 0, windowWidth, windowHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Detached while mirrorFbo is still bound for reading; left attached, a source texture deleted
  // later would keep its storage.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // Both framebuffer bindings end at the window, so later drawing elsewhere must bind its own
  // target.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Submits queued GL commands without waiting for them to finish.
void OpenXrGraphics::Flush() const { glFlush(); }

}  // namespace engine::openxr
