// The test runtime's spaces, views, swapchains (textures of the application's context) and the
// frame loop, with the checks a compositor makes on what it is given.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/xr_runtime/RuntimeCalls.h"

namespace testxr {
namespace {

// The swapchains whose images the last frame showed to each eye: measured when they go.
Swapchain* lastEyeSwapchain[2] = {nullptr, nullptr};

// The names go into the report through CreateReferenceSpace. The cast to int allows a case for a
// number that need not be an enumerator of XrReferenceSpaceType.
const char* SpaceName(XrReferenceSpaceType t) {
  switch (static_cast<int>(t)) {
    case XR_REFERENCE_SPACE_TYPE_VIEW: return "VIEW";
    case XR_REFERENCE_SPACE_TYPE_LOCAL: return "LOCAL";
    case XR_REFERENCE_SPACE_TYPE_STAGE: return "STAGE";
    case 1000426000: return "LOCAL_FLOOR";
    default: return "OTHER";
  }
}

// Asks the windowing interface the session was bound with; anything but an EGL session, including
// no session, is asked through GLX.
bool GlCurrent() {
  if (live && live->session && live->session->binding == "egl") return eglGetCurrentContext() != EGL_NO_CONTEXT;
  return glXGetCurrentContext() != nullptr;
}

// The mean colour of the last image the application released and submitted for an eye, over the
// submitted rectangle of the layer that eye's view named; the left eye's also as a picture.
void MeasureLastImage(const Swapchain& sc, int eye) {
  // There is nothing to measure without a released image, no way to read one without a context,
  // and no colour in a depth format. The report keeps its earlier mean in these cases.
  if (sc.lastReleased < 0 || !GlCurrent() || sc.format == GL_DEPTH_COMPONENT24) return;
  const size_t layerBytes = static_cast<size_t>(sc.width) * sc.height * 4;
  // glGetTexImage returns every layer of an array texture, so the buffer must hold all of them: 2
  // layers of 1000 by 1000 need 8,000,000 bytes.
  std::vector<uint8_t> all(layerBytes * sc.arraySize);
  const GLenum kind = sc.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  glBindTexture(kind, sc.textures[static_cast<size_t>(sc.lastReleased)]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(kind, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
  glBindTexture(kind, 0);
  // An error left over from earlier GL calls also ends the measuring here, since glGetError
  // reports those too.
  if (glGetError() != GL_NO_ERROR) return;
  // Layers lie one after another, so this is the first byte of the eye's layer, with the index
  // kept within the texture.
  const uint8_t* pixels = &all[layerBytes * std::min(sc.lastLayer[eye], sc.arraySize - 1)];
  const XrRect2Di r = sc.lastRect;
  double sum[3] = {0, 0, 0};
  int64_t n = 0;
  // Sums red, green and blue as bytes from 0 to 255 and skips alpha. In an image 4 wide, pixel (2,
  // 1) starts at byte (1 * 4 + 2) * 4 = 24.
  for (int y = r.offset.y; y < r.offset.y + r.extent.height; ++y)
    for (int x = r.offset.x; x < r.offset.x + r.extent.width; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += pixels[(static_cast<size_t>(y) * sc.width + x) * 4 + c];
  auto& mean = eye == 0 ? live->counts.lastImageMean : live->counts.lastRightImageMean;
  if (n > 0)
    for (int c = 0; c < 3; ++c) mean[c] = sum[c] / static_cast<double>(n);
  // For a look at what the headset got: the rectangle as a binary PPM, top row first.
  if (const char* picture = std::getenv("CROQUET_TEST_XR_PICTURE"); eye == 0 && picture && *picture) {
    if (FILE* f = std::fopen(picture, "wb")) {
      std::fprintf(f, "P6\n%d %d\n255\n", r.extent.width, r.extent.height);
      // GL's first row is the bottom one, so the rows go out from the highest y down. Three of
      // each pixel's four bytes are written, as P6 has no alpha.
      for (int y = r.offset.y + r.extent.height - 1; y >= r.offset.y; --y)
        for (int x = r.offset.x; x < r.offset.x + r.extent.width; ++x)
          std::fwrite(&pixels[(static_cast<size_t>(y) * sc.width + x) * 4], 1, 3, f);
      std::fclose(f);
    }
  }
}

}  // namespace

// ---- spaces ----

XrResult EnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* count, XrReferenceSpaceType* types) {
  if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
  std::vector<XrReferenceSpaceType> list{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL};
  // The conditions for the stage and the local floor are repeated in CreateReferenceSpace; change
  // them together, so that what is listed can be created.
  if (live->script.offerStage) list.push_back(XR_REFERENCE_SPACE_TYPE_STAGE);
  if (live->extensions.count(kLocalFloorExtension)) list.push_back(kReferenceSpaceLocalFloor);
  return Enumerate(list, capacity, count, types);
}

XrResult CreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info, XrSpace* out) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_REFERENCE_SPACE_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  const auto t = info->referenceSpaceType;
  const bool offered = t == XR_REFERENCE_SPACE_TYPE_VIEW || t == XR_REFERENCE_SPACE_TYPE_LOCAL ||
                       (t == XR_REFERENCE_SPACE_TYPE_STAGE && live->script.offerStage) ||
                       (t == kReferenceSpaceLocalFloor && live->extensions.count(kLocalFloorExtension));
  if (!offered) return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
  // The session's set holds the raw pointer until DestroySpace erases and deletes it. With
  // `reference` true, SpacePose does not look at the null action.
  auto* sp = new Space{s, true, t, nullptr, XR_NULL_PATH, FromXr(info->poseInReferenceSpace)};
  s->spaces.insert(sp);
  live->counts.referenceSpaces.push_back(SpaceName(t));
  *out = reinterpret_cast<XrSpace>(sp);
  return XR_SUCCESS;
}

XrResult GetReferenceSpaceBoundsRect(XrSession session, XrReferenceSpaceType, XrExtent2Df* bounds) {
  if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
  if (bounds) *bounds = {2.0f, 2.0f};
  return XR_SUCCESS;
}

XrResult CreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* out) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_ACTION_SPACE_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  Action* a = ActionOf(info->action);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  if (a->type != XR_ACTION_TYPE_POSE_INPUT) return Broke(XR_ERROR_ACTION_TYPE_MISMATCH, "an action space of a non-pose action");
  // A null subaction path is allowed and leaves the choice of hand to SpacePose; a named one must
  // be among the action's own.
  if (info->subactionPath != XR_NULL_PATH &&
      std::find(a->subactions.begin(), a->subactions.end(), info->subactionPath) == a->subactions.end())
    return Broke(XR_ERROR_PATH_UNSUPPORTED, "an action space for a hand its action does not list");
  auto* sp = new Space{s, false, XR_REFERENCE_SPACE_TYPE_LOCAL, a, info->subactionPath, FromXr(info->poseInActionSpace)};
  s->spaces.insert(sp);
  *out = reinterpret_cast<XrSpace>(sp);
  return XR_SUCCESS;
}

// Finds both spaces in the stage's frame and expresses the first in the second. The time is only
// checked for being positive: the poses are those the script has set so far, whatever time is
// asked for.
XrResult LocateSpace(XrSpace space, XrSpace base, XrTime time, XrSpaceLocation* location) {
  Space* sp = SpaceOf(space);
  Space* bs = SpaceOf(base);
  if (!sp || !bs) return XR_ERROR_HANDLE_INVALID;
  if (!location || location->type != XR_TYPE_SPACE_LOCATION) return XR_ERROR_VALIDATION_FAILURE;
  if (time <= 0) return Broke(XR_ERROR_TIME_INVALID, "xrLocateSpace at time 0");
  Pose a, b;
  // Cleared first, so an unbound or disconnected hand gives success with no flags and an untouched
  // pose.
  location->locationFlags = 0;
  if (SpacePose(*sp, a) && SpacePose(*bs, b)) {
    // Inverse(b) leads from the stage into the base: a hand at y = 1.0 in the stage, seen from the
    // local space at y = 1.6, is at y = -0.6.
    location->pose = ToXr(Compose(Inverse(b), a));
    location->locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                              XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  }
  return XR_SUCCESS;
}

XrResult DestroySpace(XrSpace space) {
  Space* sp = SpaceOf(space);
  if (!sp) return XR_ERROR_HANDLE_INVALID;
  // Erased before the delete, so that SpaceOf no longer accepts the handle.
  sp->session->spaces.erase(sp);
  delete sp;
  return XR_SUCCESS;
}

// ---- views and swapchains ----

XrResult EnumerateViewConfigurations(XrInstance instance, XrSystemId system, uint32_t capacity, uint32_t* count,
                                     XrViewConfigurationType* types) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
  return Enumerate(std::vector<XrViewConfigurationType>{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO}, capacity, count, types);
}

XrResult GetViewConfigurationProperties(XrInstance instance, XrSystemId system, XrViewConfigurationType type,
                                        XrViewConfigurationProperties* props) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  if (!props) return XR_ERROR_VALIDATION_FAILURE;
  props->viewConfigurationType = type;
  props->fovMutable = XR_FALSE;
  return XR_SUCCESS;
}

XrResult EnumerateViewConfigurationViews(XrInstance instance, XrSystemId system, XrViewConfigurationType type, uint32_t capacity,
                                         uint32_t* count, XrViewConfigurationView* views) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  // Both eyes get the same description, sized from the script. The maximum is twice the
  // recommendation: a script eye of 1000 by 1000 reports 2000 by 2000.
  XrViewConfigurationView v{XR_TYPE_VIEW_CONFIGURATION_VIEW};
  v.recommendedImageRectWidth = live->script.eyeWidth;
  v.recommendedImageRectHeight = live->script.eyeHeight;
  v.maxImageRectWidth = live->script.eyeWidth * 2;
  v.maxImageRectHeight = live->script.eyeHeight * 2;
  v.recommendedSwapchainSampleCount = v.maxSwapchainSampleCount = 1;
  return Enumerate(std::vector<XrViewConfigurationView>{v, v}, capacity, count, views);
}

XrResult EnumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* count, int64_t* formats) {
  if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
  // CreateSwapchain accepts exactly these formats, so a new one has to be added there as well.
  return Enumerate(std::vector<int64_t>{GL_SRGB8_ALPHA8, GL_RGBA8, GL_DEPTH_COMPONENT24}, capacity, count, formats);
}

XrResult CreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* out) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_SWAPCHAIN_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->format != GL_SRGB8_ALPHA8 && info->format != GL_RGBA8 && info->format != GL_DEPTH_COMPONENT24)
    return Broke(XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, "a swapchain format the runtime did not offer");
  // Two array layers let an application use one swapchain for both eyes. The size limit is a fixed
  // 4096, whatever EnumerateViewConfigurationViews reported; faces, mips and samples must be 1.
  if (info->width == 0 || info->height == 0 || info->width > 4096 || info->height > 4096 || info->sampleCount != 1 ||
      info->arraySize < 1 || info->arraySize > 2 || info->faceCount != 1 || info->mipCount != 1)
    return Broke(XR_ERROR_VALIDATION_FAILURE, "a swapchain of a size or layout the runtime does not offer");
  if (!GlCurrent())
    return Broke(XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSwapchain without the application's OpenGL context current");
  // Only noted, not refused: creation goes on in the context that is current.
  if (s->binding == "egl" && eglGetCurrentContext() != s->eglContext)
    Fault("xrCreateSwapchain with another OpenGL context current than the session's");
  auto* sc = new Swapchain{};
  sc->session = s;
  sc->width = info->width;
  sc->height = info->height;
  sc->format = info->format;
  sc->arraySize = info->arraySize;
  sc->textures.resize(kImagesPerSwapchain);
  // Reserved now so that AcquireSwapchainImage can append without allocating in the frame loop; at
  // most 2 of the 3 images are held at once.
  sc->acquired.reserve(kImagesPerSwapchain);
  glGenTextures(static_cast<GLsizei>(kImagesPerSwapchain), sc->textures.data());
  const GLenum kind = sc->arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  // glTexStorage fixes each texture's size and format, with one mip level. The target, array or
  // plain, has to be the one MeasureLastImage derives from arraySize.
  for (uint32_t t : sc->textures) {
    glBindTexture(kind, t);
    if (sc->arraySize > 1)
      glTexStorage3D(kind, 1, static_cast<GLenum>(info->format), static_cast<GLsizei>(info->width),
                     static_cast<GLsizei>(info->height), static_cast<GLsizei>(sc->arraySize));
    else
      glTexStorage2D(kind, 1, static_cast<GLenum>(info->format), static_cast<GLsizei>(info->width),
                     static_cast<GLsizei>(info->height));
  }
  glBindTexture(kind, 0);
  s->swapchains.insert(sc);
  ++live->counts.swapchainsCreated;
  live->counts.swapchainWidth = info->width;
  live->counts.swapchainHeight = info->height;
  live->counts.swapchainFormat = info->format;
  live->counts.swapchainArraySize = info->arraySize;
  *out = reinterpret_cast<XrSwapchain>(sc);
  return XR_SUCCESS;
}

XrResult DestroySwapchain(XrSwapchain swapchain) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  // No break on a match, because one swapchain can serve both eyes. The measuring has to come
  // before the textures are deleted, and the pointer is cleared so that it does not outlive the
  // object.
  for (int eye = 0; eye < 2; ++eye) {
    if (sc != lastEyeSwapchain[eye]) continue;
    MeasureLastImage(*sc, eye);
    lastEyeSwapchain[eye] = nullptr;
  }
  if (GlCurrent()) glDeleteTextures(static_cast<GLsizei>(sc->textures.size()), sc->textures.data());
  else Fault("xrDestroySwapchain without an OpenGL context current (its textures leak)");
  sc->session->swapchains.erase(sc);
  delete sc;
  return XR_SUCCESS;
}

// Not done through Enumerate, because the caller's structures already carry their type tags: these
// are checked and only `image` is filled in. A wrong tag stops the copy with the earlier entries
// already written.
XrResult EnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count, XrSwapchainImageBaseHeader* images) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = static_cast<uint32_t>(sc->textures.size());
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < sc->textures.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  auto* gl = reinterpret_cast<XrSwapchainImageOpenGLKHR*>(images);
  for (size_t i = 0; i < sc->textures.size(); ++i) {
    if (gl[i].type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR)
      return Broke(XR_ERROR_VALIDATION_FAILURE, "swapchain images of the wrong structure type");
    gl[i].image = sc->textures[i];
  }
  return XR_SUCCESS;
}

XrResult AcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo*, uint32_t* index) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  if (!index) return XR_ERROR_VALIDATION_FAILURE;
  // Keeps one image back: with 3 textures, the third acquire in a row without a release fails.
  if (sc->acquired.size() >= sc->textures.size() - 1) return Broke(XR_ERROR_CALL_ORDER_INVALID, "every image acquired at once");
  *index = sc->next;
  sc->acquired.push_back(sc->next);
  // Images go round in the order 0, 1, 2, 0, and `acquired` lists them oldest first.
  sc->next = (sc->next + 1) % static_cast<uint32_t>(sc->textures.size());
  ++sc->acquireCount;
  ++live->counts.imagesAcquired;
  return XR_SUCCESS;
}

// Returns at once and does not look at the timeout. One wait covers the oldest acquired image, and
// a second is refused until that image is released.
XrResult WaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (sc->acquired.empty() || sc->waited)
    return Broke(XR_ERROR_CALL_ORDER_INVALID, "xrWaitSwapchainImage without an acquired image");
  sc->waited = true;
  return XR_SUCCESS;
}

XrResult ReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo*) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  // `waited` is set only while `acquired` holds an image, so this check also guarantees that
  // front() below has something to return.
  if (!sc->waited) return Broke(XR_ERROR_CALL_ORDER_INVALID, "xrReleaseSwapchainImage before xrWaitSwapchainImage");
  // The oldest image is released first. A value of 0 or more here is what lets EndFrame accept the
  // swapchain, and MeasureLastImage reads this texture.
  sc->lastReleased = sc->acquired.front();
  sc->acquired.erase(sc->acquired.begin());
  sc->waited = false;
  ++sc->releaseCount;
  ++live->counts.imagesReleased;
  return XR_SUCCESS;
}

// ---- frames ----

XrResult WaitFrame(XrSession session, const XrFrameWaitInfo*, XrFrameState* state) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!state || state->type != XR_TYPE_FRAME_STATE) return XR_ERROR_VALIDATION_FAILURE;
  if (!s->running) return Broke(XR_ERROR_SESSION_NOT_RUNNING, "xrWaitFrame on a session that does not run");
  Instance& in = *live;
  // The script runs before the time and shouldRender are worked out, so a change of state counts
  // for this very frame; its event still carries the previous predicted time.
  ApplyDueSteps();
  // Counted from 0: the third call gives 1,000,000,000 + 2 * 11,111,111 = 1,022,222,222.
  s->predictedTime = kFirstDisplayTime + in.counts.waitFrames * kFramePeriod;
  ++in.counts.waitFrames;
  s->frameWaited = true;
  state->predictedDisplayTime = s->predictedTime;
  state->predictedDisplayPeriod = kFramePeriod;
  state->shouldRender = s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_FOCUSED;
  return XR_SUCCESS;
}

XrResult BeginFrame(XrSession session, const XrFrameBeginInfo*) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!s->running) return Broke(XR_ERROR_SESSION_NOT_RUNNING, "xrBeginFrame on a session that does not run");
  if (!s->frameWaited) return Broke(XR_ERROR_CALL_ORDER_INVALID, "xrBeginFrame without xrWaitFrame");
  s->frameWaited = false;
  ++live->counts.beginFrames;
  // An earlier frame was begun but not ended. It is counted as discarded and the new one takes its
  // place: frameBegun stays true, so one EndFrame is still owed.
  if (s->frameBegun) {
    ++live->counts.discardedFrames;
    return XR_FRAME_DISCARDED;
  }
  s->frameBegun = true;
  return XR_SUCCESS;
}

XrResult EndFrame(XrSession session, const XrFrameEndInfo* info) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_FRAME_END_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (!s->frameBegun) return Broke(XR_ERROR_CALL_ORDER_INVALID, "xrEndFrame without xrBeginFrame");
  // Cleared before the checks below, so a frame they refuse is over as well and the next needs a
  // new wait and begin.
  s->frameBegun = false;
  ++live->counts.endFrames;
  if (info->displayTime != s->predictedTime)
    return Broke(XR_ERROR_TIME_INVALID, "xrEndFrame with another display time than predicted");
  if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE)
    return Broke(XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED, "a blend mode the system does not offer");
  if (info->layerCount == 0) ++live->counts.emptyFrames;
  for (uint32_t i = 0; i < info->layerCount; ++i) {
    const XrCompositionLayerBaseHeader* layer = info->layers[i];
    if (!layer) return Broke(XR_ERROR_LAYER_INVALID, "a null layer");
    if (layer->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) continue;
    auto* p = reinterpret_cast<const XrCompositionLayerProjection*>(layer);
    if (!SpaceOf(p->space)) return Broke(XR_ERROR_HANDLE_INVALID, "a projection layer in an unknown space");
    // `v` indexes lastLayer and lastEyeSwapchain, which are kept per eye, so a larger count must
    // not get through.
    if (p->viewCount != 2) return Broke(XR_ERROR_VALIDATION_FAILURE, "a projection layer without exactly two views");
    for (uint32_t v = 0; v < p->viewCount; ++v) {
      const XrCompositionLayerProjectionView& view = p->views[v];
      if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW)
        return Broke(XR_ERROR_VALIDATION_FAILURE, "a projection view of the wrong type");
      Swapchain* sc = SwapchainOf(view.subImage.swapchain);
      if (!sc) return Broke(XR_ERROR_HANDLE_INVALID, "a projection view of an unknown swapchain");
      if (sc->lastReleased < 0) return Broke(XR_ERROR_LAYER_INVALID, "a projection view of a swapchain with no released image");
      // The far edges may touch the swapchain's border: in one 2000 wide, offset 1000 with extent
      // 1000 passes and offset 1001 does not.
      const XrRect2Di& r = view.subImage.imageRect;
      if (r.offset.x < 0 || r.offset.y < 0 || r.extent.width <= 0 || r.extent.height <= 0 ||
          static_cast<uint32_t>(r.offset.x + r.extent.width) > sc->width ||
          static_cast<uint32_t>(r.offset.y + r.extent.height) > sc->height)
        return Broke(XR_ERROR_SWAPCHAIN_RECT_INVALID, "a projection view's rectangle outside its swapchain");
      if (view.subImage.imageArrayIndex >= sc->arraySize)
        return Broke(XR_ERROR_VALIDATION_FAILURE, "a projection view of a layer its swapchain does not have");
      if (view.fov.angleLeft >= view.fov.angleRight || view.fov.angleDown >= view.fov.angleUp)
        return Broke(XR_ERROR_VALIDATION_FAILURE, "a projection view with an empty field of view");
      // Recorded view by view, so if the second view fails the first stays noted, while
      // projectionLayers grows only after both have passed.
      sc->lastRect = r;
      sc->lastLayer[v] = view.subImage.imageArrayIndex;
      if (v == 0) live->counts.lastRect = r;
      lastEyeSwapchain[v] = sc;
      ++live->counts.projectionViews;
    }
    ++live->counts.projectionLayers;
  }
  return XR_SUCCESS;
}

XrResult LocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* state, uint32_t capacity, uint32_t* count,
                     XrView* views) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !state || !count || info->type != XR_TYPE_VIEW_LOCATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  Space* base = SpaceOf(info->space);
  if (!base) return XR_ERROR_HANDLE_INVALID;
  if (info->displayTime <= 0) return Broke(XR_ERROR_TIME_INVALID, "xrLocateViews at time 0");
  *count = 2;
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < 2) return XR_ERROR_SIZE_INSUFFICIENT;
  Pose b;
  SpacePose(*base, b);
  const Pose toBase = Inverse(b);
  for (int eye = 0; eye < 2; ++eye) {
    const float side = eye == 0 ? -1.0f : 1.0f;
    // The eye is placed in the head's frame, the head in the stage, and the stage in the base.
    // Located in a VIEW space without an offset, the eyes come out at x = -0.032 and x = 0.032.
    Pose e = Compose(toBase, Compose(live->head, Pose{{0, 0, 0, 1}, {side * kHalfIpd, 0, 0}}));
    views[eye].pose = ToXr(e);
    // Each eye sees a little more to its own side.
    views[eye].fov = eye == 0 ? XrFovf{-0.85f, 0.75f, 0.8f, -0.8f} : XrFovf{-0.75f, 0.85f, 0.8f, -0.8f};
  }
  state->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                          XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
  return XR_SUCCESS;
}

}  // namespace testxr
