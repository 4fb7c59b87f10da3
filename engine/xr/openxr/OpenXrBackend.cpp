/*
 * Runs the headset through an OpenXR session on the renderer's OpenGL context. Init builds
 * everything in order of dependency, and Start registers the backend with the world and the
 * renderer. A frame then passes through ReadFrame, which polls events, begins the frame and
 * locates head, hands and eyes; CollectViews, which acquires the images and describes one view per
 * eye; and OnFrameEnd, which submits them and waits for the next frame. The steps share Impl,
 * whose flags tell each one how far the step before it got.
 */
#include "engine/xr/openxr/OpenXrBackend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/DisplaySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Window.h"
#include "engine/scene/SceneObject.h"
#include "engine/xr/openxr/OpenXrActions.h"
#include "engine/xr/openxr/OpenXrConvert.h"
#include "engine/xr/openxr/OpenXrGraphics.h"

namespace engine {

using namespace openxr;

namespace {

// Words for diagnostics; XR_SESSION_STATE_UNKNOWN and values from newer runtimes fall to the
// default.
const char* StateName(XrSessionState s) {
  switch (s) {
    case XR_SESSION_STATE_IDLE: return "IDLE";
    case XR_SESSION_STATE_READY: return "READY";
    case XR_SESSION_STATE_SYNCHRONIZED: return "SYNCHRONIZED";
    case XR_SESSION_STATE_VISIBLE: return "VISIBLE";
    case XR_SESSION_STATE_FOCUSED: return "FOCUSED";
    case XR_SESSION_STATE_STOPPING: return "STOPPING";
    case XR_SESSION_STATE_LOSS_PENDING: return "LOSS_PENDING";
    case XR_SESSION_STATE_EXITING: return "EXITING";
    default: return "UNKNOWN";
  }
}

// The two states in which the runtime displays the application's frames; input arrives only in
// FOCUSED.
bool Shown(XrSessionState s) { return s == XR_SESSION_STATE_VISIBLE || s == XR_SESSION_STATE_FOCUSED; }

}  // namespace

// Each handle starts as null, so the destructor can also tidy up after an Init that stopped
// halfway.
struct OpenXrBackend::Impl {
  XrInstance instance = XR_NULL_HANDLE;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  XrSession session = XR_NULL_HANDLE;
  // The reference space in which hands, head and eyes are located and the layer is submitted; Init
  // picks its type.
  XrSpace appSpace = XR_NULL_HANDLE;
  // Moves with the head: located in appSpace it gives the head's pose.
  XrSpace viewSpace = XR_NULL_HANDLE;
  const char* spaceName = "LOCAL";
  // Metres added to the y of located poses: 0 with a floor-level space, kStandingEyeHeight with
  // LOCAL.
  float floorOffset = 0.0f;
  XrEnvironmentBlendMode blendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
  bool userPresenceOffered = false;

  openxr::OpenXrGraphics graphics;
  openxr::OpenXrActions actions;

  // Session life.
  XrSessionState state = XR_SESSION_STATE_UNKNOWN;
  bool running = false;  // between xrBeginSession and xrEndSession
  bool lost = false;     // the runtime lost the session or the instance: no headset any more
  // Holds until a presence event says otherwise, so a headset that cannot sense being worn counts
  // as worn.
  bool userPresent = true;
  bool everShown = false;
  // Keeps Pause and Resume in turn: one event per change, not one per frame.
  bool appPaused = false;

  // The next frame, waited for at the end of the one before (OnFrameEnd): its predicted display
  // time gives the frame loop the coming frame's duration before the frame starts.
  bool waitedAhead = false;
  // Holds a wait whose xrBeginFrame is still to come. ReadFrame has to use it up, since a second
  // xrWaitFrame blocks until the frame of the first has begun.
  XrFrameState ahead{XR_TYPE_FRAME_STATE};

  // The frame in flight.
  bool frameBegun = false;
  // The runtime's word on whether drawing is worthwhile; when false the frame is still begun and
  // ended, but without a layer.
  bool shouldRender = false;
  bool viewsValid = false;
  // Set once CollectViews has filled layerViews for this frame; without it OnFrameEnd submits no
  // layer.
  bool viewsDrawn = false;
  // Nanoseconds on the runtime's clock: the moment the frame is predicted to be seen, for which
  // poses are located.
  XrTime displayTime = 0;
  std::array<XrView, 2> views{};
  Vec3 headPosition{0.0f};
  Quat headRotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool headValid = false;

  // Eyes: one layered target for both when the renderer draws them in one pass, else one each.
  uint32_t recommendedWidth = 0, recommendedHeight = 0, maxWidth = 0, maxHeight = 0;
  // Holds the renderer's answer to DrawsTwoEyesInOnePass, kept so that CollectViews can rebuild
  // the swapchains the same way Init made them.
  bool twoEyePasses = false;
  // Set when AcquireImages succeeds and cleared as OnFrameEnd starts to hand the images back.
  bool imagesHeld = false;
  std::array<std::unique_ptr<RenderTarget>, 2> targets;
  std::array<XrCompositionLayerProjectionView, 2> layerViews{};
  // Points at layerViews for its whole life, so an Impl must not be moved or copied; it stays in
  // place behind a unique_ptr.
  XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
  uint64_t framesSubmitted = 0;

  bool contextAlive = true;

  ~Impl() {
    // Without the renderer its context is gone, with every name in it: deleting the targets'
    // names now could hit another world's context, so the small target objects are left behind.
    if (!contextAlive) {
      for (auto& t : targets) (void)t.release();
      graphics.ForgetContext();
    } else {
      graphics.MakeCurrent();
    }
    if (session != XR_NULL_HANDLE && running) {
      // A clean end: ask to exit, and end the session once the runtime says it is stopping.
      xrRequestExitSession(session);
      XrEventDataBuffer e{XR_TYPE_EVENT_DATA_BUFFER};
      // Polling does not block, and at most 16 events are looked at, so a runtime that does not
      // report STOPPING cannot hold up the shutdown.
      for (int i = 0; i < 16 && running && xrPollEvent(instance, &e) == XR_SUCCESS; ++i) {
        if (e.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED &&
            reinterpret_cast<XrEventDataSessionStateChanged&>(e).state == XR_SESSION_STATE_STOPPING) {
          xrEndSession(session);
          running = false;
        }
        // Each poll overwrites the header, and xrPollEvent expects the plain buffer type again
        // before the next one.
        e.type = XR_TYPE_EVENT_DATA_BUFFER;
        e.next = nullptr;
      }
    }
    // Children go before parents: destroying a session or instance also ends the handles made from
    // it, and destroying one of those afterwards would use a dead handle.
    targets[0].reset();
    targets[1].reset();
    graphics.DestroySwapchains();
    actions.Destroy();
    if (viewSpace != XR_NULL_HANDLE) xrDestroySpace(viewSpace);
    if (appSpace != XR_NULL_HANDLE) xrDestroySpace(appSpace);
    if (session != XR_NULL_HANDLE) xrDestroySession(session);
    if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
  }
};

OpenXrBackend::OpenXrBackend(World& w) : world(w), impl(std::make_unique<Impl>()) {}

// The renderer lets go of this view provider first, so that it does not ask a half-destroyed
// object for views. contextAlive has to be set before impl is reset, because Impl's destructor
// decides by it whether OpenGL may be used.
OpenXrBackend::~OpenXrBackend() {
  auto* renderer = world.Get<RenderSystem>();
  if (renderer) renderer->SetViewProvider(nullptr);
  // Without the renderer its OpenGL context is gone too: no GL call may touch it then.
  impl->contextAlive = renderer != nullptr;
  world.RemoveSystem(*this);
  impl.reset();
}

// When Init fails, the half-built backend is destroyed on return and its destructor releases
// whatever had been made.
Result<std::unique_ptr<OpenXrBackend>> OpenXrBackend::Create(World& world, const OpenXrDesc& desc) {
  std::unique_ptr<OpenXrBackend> backend(new OpenXrBackend(world));
  if (auto r = backend->Init(desc); !r) return Error{"OpenXR: " + r.ErrorMessage()};
  return backend;
}

// The order is fixed by what each step needs: OpenGL context, extensions, instance, system,
// actions, session, spaces, swapchains. A failure returns one message and leaves the handles made
// so far to Impl's destructor.
Result<void> OpenXrBackend::Init(const OpenXrDesc& desc) {
  Impl& x = *impl;
  auto* renderer = world.Get<RenderSystem>();
  if (!renderer) return Error{"the headset needs the renderer, and this world has none"};
  // A first eye target makes the renderer's context current, so that it can be handed over.
  x.targets[0] = renderer->CreateRenderTarget(1, 1);
  if (!x.targets[0] || x.targets[0]->ColorTextureName() == 0)
    return Error{"the headset needs OpenGL drawing, and this run draws nothing"};
  if (auto r = x.graphics.CaptureCurrentContext(); !r) return r;
  const bool egl = x.graphics.Kind() == GlBindingKind::Egl;

  // The loader reports a missing runtime in ten lines of its own; the caller gets one.
  setenv("XR_LOADER_DEBUG", "none", 0);
  uint32_t count = 0;
  // OpenXR's two-call pattern, used for each list below: a call with capacity 0 gives the count, a
  // second fills the array. Elements that are typed structures need their type set beforehand.
  XrResult r = xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr);
  if (r == XR_ERROR_RUNTIME_UNAVAILABLE)
    return Error{"no headset runtime is installed or active (XR_ERROR_RUNTIME_UNAVAILABLE; XR_LOADER_DEBUG=error shows why)"};
  std::vector<XrExtensionProperties> offered(count, XrExtensionProperties{XR_TYPE_EXTENSION_PROPERTIES});
  if (XR_SUCCEEDED(r)) r = xrEnumerateInstanceExtensionProperties(nullptr, count, &count, offered.data());
  if (XR_FAILED(r)) return Error{Failed("xrEnumerateInstanceExtensionProperties", r)};
  auto has = [&](const char* ext) {
    return std::any_of(offered.begin(), offered.end(),
                       [&](const XrExtensionProperties& p) { return std::strcmp(p.extensionName, ext) == 0; });
  };
  // OpenGL is required, EGL only when the renderer's context is an EGL one; user presence and
  // local floor are optional. What is not enabled here cannot be used on the instance later.
  std::vector<const char*> enabled;
  if (!has(kOpenGlExtension))
    return Error{std::string("the runtime cannot take OpenGL pictures (") + kOpenGlExtension + " is missing)"};
  enabled.push_back(kOpenGlExtension);
  if (egl) {
    if (!has(kEglExtension))
      return Error{std::string("the runtime cannot take pictures from a headless (EGL) context (") + kEglExtension +
                   " is missing); run with a window"};
    enabled.push_back(kEglExtension);
  }
  x.userPresenceOffered = has(kUserPresenceExtension);
  if (x.userPresenceOffered) enabled.push_back(kUserPresenceExtension);
  const bool localFloor = has(kLocalFloorExtension);
  if (localFloor) enabled.push_back(kLocalFloorExtension);

  XrInstanceCreateInfo create{XR_TYPE_INSTANCE_CREATE_INFO};
  std::snprintf(create.applicationInfo.applicationName, sizeof create.applicationInfo.applicationName, "%s",
                desc.ApplicationName.c_str());
  std::snprintf(create.applicationInfo.engineName, sizeof create.applicationInfo.engineName, "%s", "croquet engine");
  create.applicationInfo.applicationVersion = 1;
  create.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
  create.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
  create.enabledExtensionNames = enabled.data();
  if (r = xrCreateInstance(&create, &x.instance); XR_FAILED(r)) {
    // Keeps the destructor from destroying an instance that was not made; the session gets the
    // same treatment below.
    x.instance = XR_NULL_HANDLE;
    if (r == XR_ERROR_RUNTIME_UNAVAILABLE) return Error{"no headset runtime is installed or active (XR_ERROR_RUNTIME_UNAVAILABLE)"};
    return Error{Failed("xrCreateInstance", r)};
  }
  XrInstanceProperties instanceProps{XR_TYPE_INSTANCE_PROPERTIES};
  if (r = xrGetInstanceProperties(x.instance, &instanceProps); XR_FAILED(r)) return Error{Failed("xrGetInstanceProperties", r)};
  runtimeName = instanceProps.runtimeName;

  XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
  systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  if (r = xrGetSystem(x.instance, &systemInfo, &x.system); XR_FAILED(r)) {
    if (r == XR_ERROR_FORM_FACTOR_UNAVAILABLE)
      return Error{"the runtime \"" + runtimeName + "\" sees no headset (XR_ERROR_FORM_FACTOR_UNAVAILABLE)"};
    return Error{Failed("xrGetSystem", r)};
  }
  SystemUserPresenceProperties presence{kTypeSystemUserPresenceProperties, nullptr, XR_FALSE};
  XrSystemProperties systemProps{XR_TYPE_SYSTEM_PROPERTIES};
  // The presence structure may be chained only when its extension was enabled; otherwise its value
  // stays at XR_FALSE.
  if (x.userPresenceOffered) systemProps.next = &presence;
  r = xrGetSystemProperties(x.instance, x.system, &systemProps);
  if (r == XR_ERROR_VALIDATION_FAILURE && systemProps.next) {
    // A layer (or runtime) older than the user-presence structure refuses it: ask again without
    // it, and assume the headset worn.
    Log::Warning("OpenXR: the system properties were refused with the user-presence structure chained; asked again without it");
    systemProps = XrSystemProperties{XR_TYPE_SYSTEM_PROPERTIES};
    presence.supportsUserPresence = XR_FALSE;
    r = xrGetSystemProperties(x.instance, x.system, &systemProps);
  }
  if (XR_FAILED(r)) return Error{Failed("xrGetSystemProperties", r)};
  systemName = systemProps.systemName;
  // A runtime that offers the extension but cannot sense the headset worn keeps presence assumed.
  x.userPresenceOffered = x.userPresenceOffered && presence.supportsUserPresence;

  uint32_t viewCount = 0;
  r = xrEnumerateViewConfigurationViews(x.instance, x.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &viewCount, nullptr);
  std::vector<XrViewConfigurationView> configViews(viewCount, XrViewConfigurationView{XR_TYPE_VIEW_CONFIGURATION_VIEW});
  if (XR_SUCCEEDED(r))
    r = xrEnumerateViewConfigurationViews(x.instance, x.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, viewCount, &viewCount,
                                          configViews.data());
  // views, layerViews and targets all have room for two eyes, so another count cannot be served.
  if (XR_FAILED(r) || viewCount != 2) return Error{"the headset has no stereo view configuration (" + ResultName(r) + ")"};
  // The left eye's sizes are used for both eyes.
  x.recommendedWidth = configViews[0].recommendedImageRectWidth;
  x.recommendedHeight = configViews[0].recommendedImageRectHeight;
  // At least the recommended size, so that the clamps in CollectViews cannot end up with a limit
  // below it.
  x.maxWidth = std::max(x.recommendedWidth, configViews[0].maxImageRectWidth);
  x.maxHeight = std::max(x.recommendedHeight, configViews[0].maxImageRectHeight);

  uint32_t modeCount = 0;
  r = xrEnumerateEnvironmentBlendModes(x.instance, x.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 0, &modeCount, nullptr);
  std::vector<XrEnvironmentBlendMode> modes(modeCount);
  if (XR_SUCCEEDED(r))
    r = xrEnumerateEnvironmentBlendModes(x.instance, x.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, modeCount, &modeCount,
                                         modes.data());
  if (XR_FAILED(r) || modes.empty()) return Error{Failed("xrEnumerateEnvironmentBlendModes", r)};
  // Modes are listed in the runtime's order of preference, so the first is the best choice where
  // opaque is missing, as on see-through displays.
  x.blendMode = std::find(modes.begin(), modes.end(), XR_ENVIRONMENT_BLEND_MODE_OPAQUE) != modes.end()
                    ? XR_ENVIRONMENT_BLEND_MODE_OPAQUE
                    : modes[0];

  // Has to come before xrCreateSession, which OpenXR refuses until the graphics requirements have
  // been asked for.
  if (auto req = x.graphics.CheckRequirements(x.instance, x.system); !req) return req;
  if (auto a = x.actions.Create(x.instance); !a) return a;

  XrSessionCreateInfo sessionInfo{XR_TYPE_SESSION_CREATE_INFO};
  sessionInfo.next = x.graphics.SessionBinding();
  sessionInfo.systemId = x.system;
  if (r = xrCreateSession(x.instance, &sessionInfo, &x.session); XR_FAILED(r)) {
    x.session = XR_NULL_HANDLE;
    return Error{Failed("xrCreateSession", r)};
  }

  // Tracking space: the stage (floor level, the play area's centre), else the local floor, else
  // the local space raised by an eye height.
  uint32_t spaceCount = 0;
  r = xrEnumerateReferenceSpaces(x.session, 0, &spaceCount, nullptr);
  std::vector<XrReferenceSpaceType> spaces(spaceCount);
  if (XR_SUCCEEDED(r)) r = xrEnumerateReferenceSpaces(x.session, spaceCount, &spaceCount, spaces.data());
  if (XR_FAILED(r)) return Error{Failed("xrEnumerateReferenceSpaces", r)};
  auto offers = [&](XrReferenceSpaceType t) { return std::find(spaces.begin(), spaces.end(), t) != spaces.end(); };
  XrReferenceSpaceCreateInfo spaceInfo{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
  // Identity rotation; four zeros would be refused as an invalid pose. Both reference spaces below
  // use it.
  spaceInfo.poseInReferenceSpace.orientation.w = 1.0f;
  if (offers(XR_REFERENCE_SPACE_TYPE_STAGE)) {
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
    x.spaceName = "STAGE";
  } else if (localFloor && offers(kReferenceSpaceLocalFloor)) {
    spaceInfo.referenceSpaceType = kReferenceSpaceLocalFloor;
    x.spaceName = "LOCAL_FLOOR";
  } else {
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    x.spaceName = "LOCAL";
    // Without a floor-level space the local space's origin is where the head was at start:
    // tracking space is raised by a standing player's eye height.
    x.floorOffset = kStandingEyeHeight;
  }
  if (r = xrCreateReferenceSpace(x.session, &spaceInfo, &x.appSpace); XR_FAILED(r))
    return Error{Failed("xrCreateReferenceSpace", r)};
  // Only the type changes here; the identity pose is the same as for appSpace.
  spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
  if (r = xrCreateReferenceSpace(x.session, &spaceInfo, &x.viewSpace); XR_FAILED(r))
    return Error{Failed("xrCreateReferenceSpace(VIEW)", r)};

  // Possible only now that the session exists, and only after Create has suggested the bindings.
  if (auto a = x.actions.Attach(x.session); !a) return a;

  // Swapchains at the recommended size (or larger when the resolution scale asks for more).
  auto* display = world.Get<DisplaySettings>();
  // A scale below 1 does not shrink the swapchains, since CollectViews then fills just a part of
  // them. A scale of 1.5 on a recommended width of 1440 gives 2160, or maxWidth if that is less.
  const float scale = std::max(1.0f, display ? display->EyeTextureResolutionScale : 1.0f);
  const uint32_t w = std::min(x.maxWidth, static_cast<uint32_t>(std::ceil(static_cast<float>(x.recommendedWidth) * scale)));
  const uint32_t h = std::min(x.maxHeight, static_cast<uint32_t>(std::ceil(static_cast<float>(x.recommendedHeight) * scale)));
  if (!x.graphics.MakeCurrent()) return Error{"the renderer's OpenGL context cannot be made current"};
  x.twoEyePasses = renderer->Backend().DrawsTwoEyesInOnePass();
  if (auto s = x.graphics.CreateSwapchains(x.session, w, h, x.twoEyePasses); !s) return s;

  // These links hold for all frames. CollectViews renews only pose, fov and subImage of the layer
  // views and relies on the type set here.
  x.layer.space = x.appSpace;
  x.layer.viewCount = 2;
  x.layer.views = x.layerViews.data();
  for (auto& v : x.views) v = XrView{XR_TYPE_VIEW};
  for (auto& v : x.layerViews) v = XrCompositionLayerProjectionView{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};

  name = "OpenXR runtime \"" + runtimeName + "\"";
  displayName = DisplayNameFor(runtimeName, systemName);
  Log::Info("OpenXR: runtime \"" + runtimeName + "\", headset \"" + systemName + "\", tracking space " + x.spaceName + ", eyes " +
            std::to_string(x.recommendedWidth) + "x" + std::to_string(x.recommendedHeight) + ", " + (egl ? "EGL" : "GLX") +
            " context; display name \"" + displayName + "\"");
  return {};
}

// The destructor undoes these two steps in reverse order.
void OpenXrBackend::Start(World& w) {
  w.AddSystem(*this);
  if (auto* renderer = w.Get<RenderSystem>()) renderer->SetViewProvider(this);
}

const char* OpenXrBackend::SessionState() const { return StateName(impl->state); }
const char* OpenXrBackend::TrackingSpace() const { return impl->spaceName; }
uint64_t OpenXrBackend::FramesSubmitted() const { return impl->framesSubmitted; }
// While the session runs, xrWaitFrame holds each frame to the display's rhythm, so the frame loop
// needs no pacing of its own.
bool OpenXrBackend::PacesFrames() const { return impl->running; }

// Follows the runtime's session states. READY and STOPPING start and stop the frame loop through
// running, and the session may go through them again. States without a case here are just stored,
// for ReadFrame to turn into focus and pause.
void OpenXrBackend::OnSessionState(World& w, int s) {
  Impl& x = *impl;
  x.state = static_cast<XrSessionState>(s);
  switch (x.state) {
    case XR_SESSION_STATE_READY: {
      XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
      begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
      // xrBeginSession is allowed only in READY. On failure running stays false and no frame is
      // waited for.
      if (XrResult r = xrBeginSession(x.session, &begin); XR_SUCCEEDED(r)) x.running = true;
      else Log::Error("OpenXR: " + Failed("xrBeginSession", r));
      break;
    }
    case XR_SESSION_STATE_STOPPING:
      // xrEndSession is allowed only in STOPPING, and the runtime waits for it before it lets the
      // session go idle.
      if (x.running) xrEndSession(x.session);
      x.running = false;
      break;
    case XR_SESSION_STATE_EXITING:
      // The player left through the runtime's own menu.
      Log::Info("OpenXR: the runtime ends the session; the game quits");
      x.running = false;
      w.RequestQuit();
      break;
    case XR_SESSION_STATE_LOSS_PENDING:
      // The session cannot be ended any more, only destroyed (with the backend).
      Log::Warning("OpenXR: the runtime lost the headset");
      x.running = false;
      x.lost = true;
      break;
    default: break;
  }
}

void OpenXrBackend::PollEvents(World& w) {
  Impl& x = *impl;
  XrEventDataBuffer e{XR_TYPE_EVENT_DATA_BUFFER};
  // An empty queue answers XR_EVENT_UNAVAILABLE, which counts as a success code, so the loop must
  // compare with XR_SUCCESS; XR_SUCCEEDED would keep it going forever.
  while (xrPollEvent(x.instance, &e) == XR_SUCCESS) {
    switch (e.type) {
      case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED:
        OnSessionState(w, reinterpret_cast<const XrEventDataSessionStateChanged&>(e).state);
        break;
      case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED: x.actions.RefreshProfiles(); break;
      case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
        Log::Warning("OpenXR: the runtime is going away");
        // lost is final, as nothing sets it back: ReadFrame stops polling, and the headset reads
        // as absent from then on.
        x.running = false;
        x.lost = true;
        break;
      case XR_TYPE_EVENT_DATA_EVENTS_LOST: Log::Warning("OpenXR: the runtime dropped events"); break;
      default:
        if (e.type == kTypeEventUserPresenceChanged)
          x.userPresent = reinterpret_cast<const EventDataUserPresenceChanged&>(e).isUserPresent;
        break;
    }
    e.type = XR_TYPE_EVENT_DATA_BUFFER;
    e.next = nullptr;
  }
}

// Events come first, because they may start or stop the session for this very frame. While it
// runs, the frame is begun and everything is read for its display time; focus, presence and pause
// events are filled in either way.
void OpenXrBackend::ReadFrame(World& w, XRFrameInput& frame) {
  Impl& x = *impl;
  // With frameBegun false, CollectViews and OnFrameEnd return at once, so a frame that stops early
  // below leaves them nothing to act on.
  x.frameBegun = x.viewsDrawn = x.viewsValid = x.headValid = false;
  if (!x.lost) PollEvents(w);

  XRDeviceState& head = frame.Device(XRNode::Head);
  head.Characteristics = XRCharacteristic::HeadMounted | XRCharacteristic::TrackedDevice;
  if (head.Name != systemName) head.Name = systemName;
  head.Features = 0;
  if (x.running) {
    XrFrameState fs{XR_TYPE_FRAME_STATE};
    // Uses up the wait OnFrameEnd made. The first frame of a running session has none and waits
    // here, as does one whose wait ahead failed. The comma expression copies the state and yields
    // true.
    const bool waited = x.waitedAhead ? (fs = x.ahead, true) : XR_SUCCEEDED(xrWaitFrame(x.session, nullptr, &fs));
    x.waitedAhead = false;
    if (waited) {
      x.displayTime = fs.predictedDisplayTime;
      x.shouldRender = fs.shouldRender;
      x.frameBegun = XR_SUCCEEDED(xrBeginFrame(x.session, nullptr));  // XR_FRAME_DISCARDED succeeds too
      // ReadHands reads what Sync has just sampled. Hands, head and eyes are all located for the
      // same displayTime, so that they agree with each other in the picture.
      x.actions.Sync();
      x.actions.ReadHands(x.appSpace, x.displayTime, x.floorOffset, frame);

      XrSpaceLocation loc{XR_TYPE_SPACE_LOCATION};
      constexpr XrSpaceLocationFlags valid = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
      if (XR_SUCCEEDED(xrLocateSpace(x.viewSpace, x.appSpace, x.displayTime, &loc)) && (loc.locationFlags & valid) == valid) {
        x.headPosition = ToGame(loc.pose.position) + Vec3(0.0f, x.floorOffset, 0.0f);
        x.headRotation = ToGame(loc.pose.orientation);
        x.headValid = true;
        head.Position = x.headPosition;
        head.Rotation = x.headRotation;
        head.Features = XRFeature::Pose;
      }
      XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO};
      locate.viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
      locate.displayTime = x.displayTime;
      locate.space = x.appSpace;
      XrViewState viewState{XR_TYPE_VIEW_STATE};
      uint32_t located = 0;
      constexpr XrViewStateFlags viewValid = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
      // Flagged invalid, or not exactly two, the views cannot be drawn from, and CollectViews then
      // adds none.
      x.viewsValid = XR_SUCCEEDED(xrLocateViews(x.session, &locate, &viewState, 2, &located, x.views.data())) && located == 2 &&
                     (viewState.viewStateFlags & viewValid) == viewValid;
    }
  } else {
    // A wait from a session that has stopped must not be taken for the first frame of the next
    // one.
    x.waitedAhead = false;
    // Without features each read of the hands fails, although Connected keeps its last value.
    for (XRNode hand : {XRNode::LeftHand, XRNode::RightHand}) frame.Device(hand).Features = 0;
  }
  // The headset counts as connected even while its session is not running; only a loss ends that.
  head.Connected = x.session != XR_NULL_HANDLE && !x.lost;

  HeadsetState& hs = frame.Headset;
  hs.InputFocus = x.state == XR_SESSION_STATE_FOCUSED;
  hs.VRFocus = Shown(x.state);
  hs.UserPresent = x.userPresent;
  hs.HeadsetPresent = !x.lost;
  // Leaving the visible states (the runtime's own menu, the headset asleep) pauses the whole
  // application; coming back resumes it. The states before the first showing are start-up.
  if (Shown(x.state)) {
    // Example: VISIBLE, SYNCHRONIZED, SYNCHRONIZED, FOCUSED over four frames gives nothing, Pause,
    // nothing, Resume.
    x.everShown = true;
    if (x.appPaused) frame.AddEvent(ApplicationEvent::Resume);
    x.appPaused = false;
  } else if (x.everShown && !x.appPaused) {
    frame.AddEvent(ApplicationEvent::Pause);
    x.appPaused = true;
  }
}

// An impulse outside the focused state is dropped, not kept for later.
void OpenXrBackend::SendHapticImpulse(XRNode node, float amplitude, float seconds) {
  if (impl->running && impl->state == XR_SESSION_STATE_FOCUSED) impl->actions.Haptic(node, amplitude, seconds);
}

// Layered drawing uses a single target with two layers and frees the second; otherwise each eye
// has its own target with one layer. The 1x1 target Init made to get at the context is replaced
// here once the real size is known.
bool OpenXrBackend::EnsureEyeTargets(int width, int height) {
  Impl& x = *impl;
  auto* renderer = world.Get<RenderSystem>();
  if (!renderer) return false;
  const bool layered = x.graphics.Layered();
  for (int eye = 0; eye < 2; ++eye) {
    auto& t = x.targets[static_cast<size_t>(eye)];
    if (layered && eye == 1) {
      t.reset();
      continue;
    }
    const int layers = layered ? 2 : 1;
    if (t && t->Width() == width && t->Height() == height && t->Layers() == layers) continue;
    t = renderer->CreateRenderTarget(RenderTargetDesc{width, height, layers});  // only when the size changes
    if (!t) return false;
  }
  return true;
}

// Adds both eyes' views to out or none at all. Each early return leaves viewsDrawn false, and
// OnFrameEnd then still ends the frame, without a layer.
void OpenXrBackend::CollectViews(World& w, Camera* mainCamera, std::vector<ViewDesc>& out) {
  Impl& x = *impl;
  if (!x.frameBegun || !x.shouldRender || !x.viewsValid || !mainCamera) return;
  auto* display = w.Get<DisplaySettings>();
  const float scale = Clamp(display ? display->EyeTextureResolutionScale : 1.0f, 0.1f, 2.0f);
  // Rounds to nearest where Init rounds up, so a picture fits the swapchain made for the same
  // scale: 1001 at 1.25 is 1251.25, drawn at 1251 and held in 1252.
  const int width = std::clamp(static_cast<int>(std::lround(static_cast<float>(x.recommendedWidth) * scale)), 1,
                               static_cast<int>(x.maxWidth));
  const int height = std::clamp(static_cast<int>(std::lround(static_cast<float>(x.recommendedHeight) * scale)), 1,
                                static_cast<int>(x.maxHeight));
  // Each side takes the larger of its old and new size, so growing in one direction does not
  // shrink the other.
  if (static_cast<uint32_t>(width) > x.graphics.SwapchainWidth() || static_cast<uint32_t>(height) > x.graphics.SwapchainHeight()) {
    // The resolution scale went above what the swapchains hold: make them as large (rare).
    auto r = x.graphics.CreateSwapchains(x.session, std::max<uint32_t>(width, x.graphics.SwapchainWidth()),
                                         std::max<uint32_t>(height, x.graphics.SwapchainHeight()), x.twoEyePasses);
    if (!r) {
      Log::Error("OpenXR: " + r.ErrorMessage());
      return;
    }
  }
  if (!EnsureEyeTargets(width, height)) return;
  // This frame's images, held while the renderer draws into them (or, for swapchains it cannot
  // draw into, until its pictures are copied over at the frame's end).
  if (!x.graphics.AcquireImages()) return;
  x.imagesHeld = true;
  const bool layered = x.graphics.Layered();
  const bool direct = x.graphics.DrawsIntoImages();
  // A layered target takes one image holding both eyes, so the loop then runs once.
  for (int eye = 0; eye < (layered ? 1 : 2); ++eye)
    x.targets[static_cast<size_t>(eye)]->SetOutputTexture(direct ? x.graphics.Image(eye) : 0u);

  // Each eye is placed relative to the head camera as the runtime places it relative to the
  // head, so the rig's moves and turns carry the eyes along.
  const SceneObject& cam = mainCamera->Object();
  const Vec3 camPos = cam.Position();
  const Quat camRot = cam.Rotation();
  Vec3 headPos = x.headPosition;
  Quat headRot = x.headRotation;
  // Without a head pose the point midway between the eyes stands in, with the left eye's rotation:
  // eyes at x -0.03 and 0.03 put the head at x 0.
  if (!x.headValid) {
    headPos = (ToGame(x.views[0].pose.position) + ToGame(x.views[1].pose.position)) * 0.5f + Vec3(0.0f, x.floorOffset, 0.0f);
    headRot = ToGame(x.views[0].pose.orientation);
  }
  // Turns a direction in tracking space into the head's own axes; camRot then takes it from there
  // into the world.
  const Quat toHead = glm::inverse(headRot);
  for (int eye = 0; eye < 2; ++eye) {
    const XrView& v = x.views[static_cast<size_t>(eye)];
    // headPos contains the same floor offset, so it cancels in the difference below; leaving it
    // out on one side would shift the eyes by that height.
    const Vec3 eyePos = ToGame(v.pose.position) + Vec3(0.0f, x.floorOffset, 0.0f);
    const Quat eyeRot = ToGame(v.pose.orientation);
    // With no rotations, a head at (0, 1.6, 0), an eye at (0.03, 1.6, 0) and a camera at (5, 2, 0)
    // put the eye at (5.03, 2, 0).
    const Vec3 position = camPos + camRot * (toHead * (eyePos - headPos));
    // Normalized because rounding in the products slowly takes a quaternion off unit length.
    const Quat rotation = glm::normalize(camRot * toHead * eyeRot);
    ViewDesc d;
    d.View = ViewMatrixOf(position, rotation);
    // The four angles come from the runtime and usually differ between the eyes, so the camera
    // contributes only its clip planes.
    d.Projection = ProjectionFromFov(v.fov, mainCamera->NearClipPlane, mainCamera->FarClipPlane);
    d.Position = position;
    d.Forward = rotation * kForward;
    d.ClearColor = mainCamera->ClearColor;
    d.CullingMask = mainCamera->CullingMask;
    d.Target = x.targets[layered ? 0 : static_cast<size_t>(eye)].get();
    d.Layer = layered ? eye : 0;
    out.push_back(d);

    XrCompositionLayerProjectionView& lv = x.layerViews[static_cast<size_t>(eye)];
    // Pose and fov go back exactly as located, unconverted and without the floor offset: the layer
    // lies in appSpace, and the runtime corrects for late head movement from these values.
    lv.pose = v.pose;
    lv.fov = v.fov;
    lv.subImage.swapchain = x.graphics.Swapchain(eye);
    // Only the part drawn at the current scale, which may be smaller than the swapchain image.
    lv.subImage.imageRect = {{0, 0}, {width, height}};
    lv.subImage.imageArrayIndex = x.graphics.ArrayIndex(eye);
  }
  x.viewsDrawn = true;
}

// OpenXR wants xrEndFrame for each begun frame, drawn or not, so a failure on the way leaves
// layerCount at 0 instead of returning.
void OpenXrBackend::OnFrameEnd(World& w) {
  Impl& x = *impl;
  if (!x.frameBegun) return;
  x.frameBegun = false;
  uint32_t layerCount = 0;
  if (x.imagesHeld && x.graphics.MakeCurrent()) {
    x.imagesHeld = false;
    const bool layered = x.graphics.Layered();
    const int width = x.targets[0]->Width(), height = x.targets[0]->Height();
    if (!x.graphics.DrawsIntoImages()) {
      for (int eye = 0; eye < 2; ++eye) {
        const RenderTarget& t = *x.targets[layered ? 0 : static_cast<size_t>(eye)];
        x.graphics.CopyIntoImage(eye, t.ColorTextureName(), layered, layered ? eye : 0, width, height);
      }
    }
    if (auto* renderer = w.Get<RenderSystem>(); renderer && renderer->GetWindow()) {
      int ww = 0, wh = 0;
      renderer->GetWindow()->FramebufferSize(ww, wh);
      // The left eye is mirrored to the window while the images are still held: once released they
      // belong to the runtime and may not be read.
      const uint32_t left = x.graphics.DrawsIntoImages() ? x.graphics.Image(0) : x.targets[0]->ColorTextureName();
      x.graphics.Mirror(left, layered, width, height, ww, wh);  // shown at the next swap
    }
    // xrEndFrame shows the image released last, so the release has to come before it; if it fails,
    // the frame goes out without the layer.
    const bool released = x.graphics.ReleaseImages();
    x.graphics.Flush();
    if (released && x.viewsDrawn) layerCount = 1;
  }
  const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&x.layer)};
  XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
  end.displayTime = x.displayTime;
  end.environmentBlendMode = x.blendMode;
  end.layerCount = layerCount;
  // A frame with no layers is valid; the headset shows nothing of the application for it.
  end.layers = layerCount ? layers : nullptr;
  if (XrResult r = xrEndFrame(x.session, &end); XR_SUCCEEDED(r)) {
    // Counts only frames that carried a picture.
    if (layerCount) ++x.framesSubmitted;
  }
  // The wait for the next frame, here rather than as it begins: the loop learns its duration
  // (NextFrameDuration), so that game time, physics steps and the poses' times all run on the
  // headset's display clock.
  XrFrameState fs{XR_TYPE_FRAME_STATE};
  // Blocks until the runtime wants the next frame started. If the wait fails, waitedAhead stays
  // false, ReadFrame waits for itself, and NextFrameDuration has no value to give.
  if (x.running && !x.lost && XR_SUCCEEDED(xrWaitFrame(x.session, nullptr, &fs))) {
    x.ahead = fs;
    x.waitedAhead = true;
  }
}

// Has a value only between OnFrameEnd and the next ReadFrame, which uses up the wait. The times
// are nanoseconds: display times 11111111 apart give about 0.0111 s, one frame at 90 Hz. Without a
// wait ahead, without an earlier display time or when time does not advance there is no value.
std::optional<double> OpenXrBackend::NextFrameDuration() const {
  const Impl& x = *impl;
  if (!x.waitedAhead || x.displayTime <= 0 || x.ahead.predictedDisplayTime <= x.displayTime) return std::nullopt;
  return static_cast<double>(x.ahead.predictedDisplayTime - x.displayTime) * 1e-9;
}

}  // namespace engine
