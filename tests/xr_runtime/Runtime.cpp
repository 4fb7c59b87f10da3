// A headset runtime for tests: the Debian OpenXR loader loads it through XR_RUNTIME_JSON. It
// serves one instance with one stereo system, an OpenGL session (EGL or Xlib binding) whose
// swapchain images are textures of the application's own context, reference and action spaces,
// actions bound through the application's suggested bindings for the profile the script names,
// and session states, inputs and poses from the script (CROQUET_TEST_XR_SCRIPT). What the
// application did is written to CROQUET_TEST_XR_REPORT when the instance is destroyed (and the
// left eye's last picture to CROQUET_TEST_XR_PICTURE, a PPM file, when that is set).
//
// It checks the rules a real runtime enforces (call order, handles, binding paths, frame timing)
// and lists every breach under "errors" in the report, so a test can insist on none.
//
// Only xrNegotiateLoaderRuntimeInterface is exported; the entry points have names of their own so
// that the loader's exported xr* symbols can never be bound in their place.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/xr_runtime/RuntimeCalls.h"

namespace testxr {
namespace {

// Both the extension listing and the check in CreateInstance use this list, so an extension the
// script does not offer is neither listed nor accepted.
std::vector<std::string> OfferedExtensions(const Script& sc) {
  std::vector<std::string> e;
  if (sc.offerOpenGl) e.push_back(XR_KHR_OPENGL_ENABLE_EXTENSION_NAME);
  if (sc.offerEgl) e.push_back(XR_MNDX_EGL_ENABLE_EXTENSION_NAME);
  if (sc.offerUserPresence) e.push_back(kUserPresenceExtension);
  if (sc.offerLocalFloor) e.push_back(kLocalFloorExtension);
  return e;
}

// An unset or empty variable counts as success and leaves sc at its defaults; a file that cannot
// be opened or parsed fails. The file is read again on each call, because the extension listing
// needs it before an instance exists to hold it.
bool LoadScript(Script& sc) {
  const char* path = std::getenv("CROQUET_TEST_XR_SCRIPT");
  if (!path || !*path) return true;
  std::ifstream f(path);
  if (!f) {
    std::fprintf(stderr, "test runtime: cannot read the script %s\n", path);
    return false;
  }
  std::stringstream text;
  text << f.rdbuf();
  std::string error;
  if (!ParseScript(text.str(), sc, error)) {
    std::fprintf(stderr, "test runtime: %s: %s\n", path, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

// ---- instance ----

XrResult EnumerateApiLayerProperties(uint32_t, uint32_t* count, XrApiLayerProperties*) {
  // Zero layers here agrees with CreateInstance, which refuses a request that enables a layer.
  if (count) *count = 0;
  return XR_SUCCESS;
}

XrResult EnumerateInstanceExtensionProperties(const char* layer, uint32_t capacity, uint32_t* count, XrExtensionProperties* props) {
  if (layer && *layer) return XR_ERROR_API_LAYER_NOT_PRESENT;
  // The application may ask this before it has an instance, so the script goes into a local copy
  // and not into live.
  Script sc;
  if (!LoadScript(sc)) return XR_ERROR_RUNTIME_FAILURE;
  std::vector<XrExtensionProperties> list;
  for (const std::string& name : OfferedExtensions(sc)) {
    XrExtensionProperties p{XR_TYPE_EXTENSION_PROPERTIES};
    std::snprintf(p.extensionName, sizeof p.extensionName, "%s", name.c_str());
    p.extensionVersion = 1;
    list.push_back(p);
  }
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = static_cast<uint32_t>(list.size());
  // The usual two-call pattern: the count is already written, so a capacity of 0 only asks for the
  // size. With three extensions offered and a capacity of 2, count becomes 3, the call fails and
  // props stays untouched.
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < list.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  for (size_t i = 0; i < list.size(); ++i) {
    // Copies just the version and the name, so the type and next fields the caller set in its
    // array survive.
    props[i].extensionVersion = list[i].extensionVersion;
    std::memcpy(props[i].extensionName, list[i].extensionName, sizeof props[i].extensionName);
  }
  return XR_SUCCESS;
}

// The instance is built in a local pointer and moved into live only after all checks pass. A
// failed call therefore leaves live empty, and the application can try again with other
// extensions.
XrResult CreateInstance(const XrInstanceCreateInfo* info, XrInstance* out) {
  if (!info || !out || info->type != XR_TYPE_INSTANCE_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // The runtime keeps its state in the single pointer live, so a second instance has to wait until
  // DestroyInstance has reset it.
  if (live) return XR_ERROR_LIMIT_REACHED;
  auto in = std::make_unique<Instance>();
  if (!LoadScript(in->script)) return XR_ERROR_RUNTIME_FAILURE;
  if (const char* report = std::getenv("CROQUET_TEST_XR_REPORT")) in->reportPath = report;
  const std::vector<std::string> offered = OfferedExtensions(in->script);
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    std::string name = info->enabledExtensionNames[i];
    // One extension that is not offered fails the whole call; the names gathered so far go away
    // with the local instance.
    if (std::find(offered.begin(), offered.end(), name) == offered.end()) return XR_ERROR_EXTENSION_NOT_PRESENT;
    in->extensions.insert(name);
    in->counts.enabledExtensions.push_back(name);
  }
  if (info->enabledApiLayerCount > 0) return XR_ERROR_API_LAYER_NOT_PRESENT;
  in->counts.applicationName = info->applicationInfo.applicationName;
  in->userPresenceEnabled = in->extensions.count(kUserPresenceExtension) > 0;
  live = std::move(in);
  // Left comes before right, the same order as live->hands, where index 0 is the left hand. Intern
  // takes no instance argument, so live is set before it is called.
  live->handPaths = {Intern("/user/hand/left"), Intern("/user/hand/right")};
  *out = reinterpret_cast<XrInstance>(live.get());
  return XR_SUCCESS;
}

// The order matters: destroying a session that is still open can record a breach, which has to
// happen before the report is written, and the report reads *live, so the reset comes last. After
// it a new instance can be created.
XrResult DestroyInstance(XrInstance instance) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (live->session) DestroySession(reinterpret_cast<XrSession>(live->session));
  WriteReport(*live);
  live.reset();
  return XR_SUCCESS;
}

XrResult GetInstanceProperties(XrInstance instance, XrInstanceProperties* props) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!props || props->type != XR_TYPE_INSTANCE_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
  props->runtimeVersion = XR_MAKE_VERSION(0, 1, 0);
  std::snprintf(props->runtimeName, sizeof props->runtimeName, "%s", live->script.runtimeName.c_str());
  return XR_SUCCESS;
}

// Hands out one event per call, oldest first, so the application calls it in a loop until nothing
// is left.
XrResult PollEvent(XrInstance instance, XrEventDataBuffer* buffer) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!buffer) return XR_ERROR_VALIDATION_FAILURE;
  // Steps of frame N take effect once N frames have been waited for: the application's next
  // poll sees their events, and the frame after them their inputs.
  ApplyDueSteps();
  // XR_EVENT_UNAVAILABLE is a success code in OpenXR; the buffer is left as it was.
  if (live->events.empty()) return XR_EVENT_UNAVAILABLE;
  *buffer = live->events.front();
  live->events.pop_front();
  return XR_SUCCESS;
}

// Gives the number instead of the constant's name: a value of -1 becomes "XR_RESULT_-1". The
// instance is not looked at.
XrResult ResultToString(XrInstance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_RESULT_%d", static_cast<int>(value));
  return XR_SUCCESS;
}

XrResult StructureTypeToString(XrInstance, XrStructureType value, char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
  std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_TYPE_%d", static_cast<int>(value));
  return XR_SUCCESS;
}

XrResult GetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* id) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !id || info->type != XR_TYPE_SYSTEM_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // The one system is a head-mounted display, so a request for another form factor, such as a
  // handheld one, is turned down without counting as a breach.
  if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
  live->systemQueried = true;
  *id = kSystem;
  return XR_SUCCESS;
}

XrResult GetSystemProperties(XrInstance instance, XrSystemId system, XrSystemProperties* props) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
  if (!props || props->type != XR_TYPE_SYSTEM_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
  // With this script setting a structure of whatever type in the chain makes the call fail before
  // a property is written. The same call with a null next succeeds, so an application can recover
  // by asking again without the chain.
  if (props->next && live->script.refuseChainedProperties) return XR_ERROR_VALIDATION_FAILURE;
  props->systemId = kSystem;
  props->vendorId = 0x7e57;
  std::snprintf(props->systemName, sizeof props->systemName, "%s", live->script.systemName.c_str());
  props->graphicsProperties.maxLayerCount = 16;
  props->graphicsProperties.maxSwapchainImageWidth = 4096;
  props->graphicsProperties.maxSwapchainImageHeight = 4096;
  props->trackingProperties.orientationTracking = XR_TRUE;
  props->trackingProperties.positionTracking = XR_TRUE;
  // Walks the whole chain and passes over structure types it does not know, as OpenXR asks of a
  // runtime.
  for (auto* next = static_cast<XrBaseOutStructure*>(props->next); next; next = next->next) {
    if (next->type == kTypeSystemUserPresenceProperties) {
      // The breach is recorded, yet the call goes on and succeeds; the answer is then that user
      // presence is not supported, because the flag is false.
      if (!live->userPresenceEnabled) Fault("user presence properties asked for without enabling the extension");
      reinterpret_cast<SystemUserPresenceProperties*>(next)->supportsUserPresence = live->userPresenceEnabled;
    }
  }
  return XR_SUCCESS;
}

XrResult EnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId system, XrViewConfigurationType type, uint32_t capacity,
                                        uint32_t* count, XrEnvironmentBlendMode* modes) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
  if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  // Opaque is the single blend mode, as for a headset that shows nothing of the room behind the
  // picture.
  return Enumerate(std::vector<XrEnvironmentBlendMode>{XR_ENVIRONMENT_BLEND_MODE_OPAQUE}, capacity, count, modes);
}

XrResult GetOpenGLGraphicsRequirements(XrInstance instance, XrSystemId system, XrGraphicsRequirementsOpenGLKHR* req) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
  if (!req || req->type != XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR) return XR_ERROR_VALIDATION_FAILURE;
  req->minApiVersionSupported = XR_MAKE_VERSION(3, 3, 0);
  req->maxApiVersionSupported = XR_MAKE_VERSION(4, 6, 0);
  // CreateSession refuses to work until this flag is set, for an EGL binding as well as for an
  // Xlib one. It belongs to the instance and DestroySession leaves it alone, so a later session of
  // the same instance need not ask again.
  live->requirementsQueried = true;
  return XR_SUCCESS;
}

// ---- session ----

XrResult CreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* out) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_SESSION_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->systemId != kSystem) return XR_ERROR_SYSTEM_INVALID;
  // Checked before the binding is read: one instance has at most one session, and the old one must
  // be destroyed before the next is made.
  if (live->session) return Broke(XR_ERROR_LIMIT_REACHED, "a second session while one exists");
  if (!live->requirementsQueried)
    return Broke(XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING, "xrCreateSession before the graphics requirements");
  // Held by a unique_ptr until the binding is accepted, so the early returns below free the
  // unfinished session.
  auto s = std::make_unique<Session>();
  // The graphics binding arrives in the next chain. Structures of other types are skipped, and an
  // empty chain leaves s->binding empty, which the check after the loop turns into an error.
  for (auto* next = static_cast<const XrBaseInStructure*>(info->next); next; next = next->next) {
    if (next->type == XR_TYPE_GRAPHICS_BINDING_EGL_MNDX) {
      if (!live->extensions.count(XR_MNDX_EGL_ENABLE_EXTENSION_NAME))
        return Broke(XR_ERROR_VALIDATION_FAILURE, "an EGL binding without its extension");
      auto* b = reinterpret_cast<const XrGraphicsBindingEGLMNDX*>(next);
      // Only null handles are rejected here; nothing is called through them at this point.
      if (!b->display || !b->context || !b->getProcAddress)
        return Broke(XR_ERROR_GRAPHICS_DEVICE_INVALID, "an EGL binding with empty handles");
      s->binding = "egl";
      s->eglContext = b->context;
    } else if (next->type == XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR) {
      auto* b = reinterpret_cast<const XrGraphicsBindingOpenGLXlibKHR*>(next);
      if (!b->xDisplay || !b->glxContext || !b->glxDrawable)
        return Broke(XR_ERROR_GRAPHICS_DEVICE_INVALID, "an Xlib binding with empty handles");
      s->binding = "xlib";
    }
  }
  if (s->binding.empty()) return Broke(XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSession without a graphics binding");
  live->counts.binding = s->binding;
  ++live->counts.sessionsCreated;
  // Ownership passes to the raw pointer in live; DestroySession is where it is deleted. The
  // application's handle is this same address.
  live->session = s.release();
  live->session->predictedTime = kFirstDisplayTime;
  // The session goes through IDLE to READY without waiting for a frame or a script step, in the
  // order OpenXR prescribes, and BeginSession insists on READY.
  EnterState(*live->session, XR_SESSION_STATE_IDLE);
  EnterState(*live->session, XR_SESSION_STATE_READY);
  *out = reinterpret_cast<XrSession>(live->session);
  return XR_SUCCESS;
}

// Swapchains and spaces are destroyed before the session that lists them. Both loops take the
// first entry afresh each time instead of iterating, because the destroy calls change the very
// container being emptied.
XrResult DestroySession(XrSession session) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  // A session that is being lost may be destroyed without xrEndSession, hence the exception for
  // LOSS_PENDING. In other states the breach is recorded and the destruction still goes through.
  if (s->running && s->state != XR_SESSION_STATE_LOSS_PENDING)
    Fault("xrDestroySession while the session runs (xrEndSession missing)");
  while (!s->swapchains.empty()) DestroySwapchain(reinterpret_cast<XrSwapchain>(*s->swapchains.begin()));
  while (!s->spaces.empty()) DestroySpace(reinterpret_cast<XrSpace>(*s->spaces.begin()));
  delete s;
  live->session = nullptr;
  // Events still queued may carry the handle of the session just deleted, so none of them may
  // reach a later poll.
  live->events.clear();
  return XR_SUCCESS;
}

XrResult BeginSession(XrSession session, const XrSessionBeginInfo* info) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SESSION_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
    return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  // Tested before the state, so a second begin is reported as a running session and not as one
  // that is not ready.
  if (s->running) return Broke(XR_ERROR_SESSION_RUNNING, "xrBeginSession on a running session");
  if (s->state != XR_SESSION_STATE_READY) return Broke(XR_ERROR_SESSION_NOT_READY, "xrBeginSession before READY");
  s->running = true;
  ++live->counts.sessionsBegun;
  // The running flag is set first, then the session enters SYNCHRONIZED, and Settle goes on from
  // there; RequestExitSession uses the same Settle after setting its own flag.
  EnterState(*s, XR_SESSION_STATE_SYNCHRONIZED);
  Settle(*s);
  return XR_SUCCESS;
}

XrResult EndSession(XrSession session) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!s->running) return Broke(XR_ERROR_SESSION_NOT_RUNNING, "xrEndSession on a session that does not run");
  // The application may not end a session by its own choice: it has to wait for STOPPING, which it
  // can bring about through xrRequestExitSession.
  if (s->state != XR_SESSION_STATE_STOPPING) return Broke(XR_ERROR_SESSION_NOT_STOPPING, "xrEndSession before STOPPING");
  s->running = false;
  // A frame that was waited for or begun but not ended must not count as open when the session is
  // begun again.
  s->frameWaited = s->frameBegun = false;
  ++live->counts.sessionsEnded;
  EnterState(*s, XR_SESSION_STATE_IDLE);
  // Without an exit request the session rests in IDLE, and BeginSession refuses it until it is
  // READY again. With one, EXITING follows IDLE at once, so the application gets both states in
  // this order.
  if (s->exitRequested) EnterState(*s, XR_SESSION_STATE_EXITING);
  return XR_SUCCESS;
}

// Only notes the wish and lets Settle act on it. The session keeps running until the application
// calls xrEndSession, and the flag stays set because EndSession reads it to choose between IDLE
// and EXITING.
XrResult RequestExitSession(XrSession session) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  // Returned without Broke, so asking too early gives an error code but no entry among the
  // breaches.
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  s->exitRequested = true;
  Settle(*s);
  return XR_SUCCESS;
}

namespace {

// ---- dispatch ----

struct Entry {
  const char* name;
  // Stored as the generic function type; the application casts it back to the type of the call it
  // asked for.
  PFN_xrVoidFunction function;
};
// The first argument becomes the string that is searched for, the second the function behind it.
// The compiler checks neither the spelling of the name nor the signature, so a slip in either
// shows only when an application looks up or makes the call.
#define TESTXR_ENTRY(api, fn) \
  { #api, reinterpret_cast < PFN_xrVoidFunction>(&fn) }
// GetInstanceProcAddr searches this table, so a new core call has to be added here to be
// reachable. GetOpenGLGraphicsRequirements is absent on purpose: its lookup depends on an enabled
// extension.
const Entry kEntries[] = {
    TESTXR_ENTRY(xrGetInstanceProcAddr, GetInstanceProcAddr),
    TESTXR_ENTRY(xrEnumerateApiLayerProperties, EnumerateApiLayerProperties),
    TESTXR_ENTRY(xrEnumerateInstanceExtensionProperties, EnumerateInstanceExtensionProperties),
    TESTXR_ENTRY(xrCreateInstance, CreateInstance),
    TESTXR_ENTRY(xrDestroyInstance, DestroyInstance),
    TESTXR_ENTRY(xrGetInstanceProperties, GetInstanceProperties),
    TESTXR_ENTRY(xrPollEvent, PollEvent),
    TESTXR_ENTRY(xrResultToString, ResultToString),
    TESTXR_ENTRY(xrStructureTypeToString, StructureTypeToString),
    TESTXR_ENTRY(xrGetSystem, GetSystem),
    TESTXR_ENTRY(xrGetSystemProperties, GetSystemProperties),
    TESTXR_ENTRY(xrEnumerateEnvironmentBlendModes, EnumerateEnvironmentBlendModes),
    TESTXR_ENTRY(xrCreateSession, CreateSession),
    TESTXR_ENTRY(xrDestroySession, DestroySession),
    TESTXR_ENTRY(xrEnumerateReferenceSpaces, EnumerateReferenceSpaces),
    TESTXR_ENTRY(xrCreateReferenceSpace, CreateReferenceSpace),
    TESTXR_ENTRY(xrGetReferenceSpaceBoundsRect, GetReferenceSpaceBoundsRect),
    TESTXR_ENTRY(xrCreateActionSpace, CreateActionSpace),
    TESTXR_ENTRY(xrLocateSpace, LocateSpace),
    TESTXR_ENTRY(xrDestroySpace, DestroySpace),
    TESTXR_ENTRY(xrEnumerateViewConfigurations, EnumerateViewConfigurations),
    TESTXR_ENTRY(xrGetViewConfigurationProperties, GetViewConfigurationProperties),
    TESTXR_ENTRY(xrEnumerateViewConfigurationViews, EnumerateViewConfigurationViews),
    TESTXR_ENTRY(xrEnumerateSwapchainFormats, EnumerateSwapchainFormats),
    TESTXR_ENTRY(xrCreateSwapchain, CreateSwapchain),
    TESTXR_ENTRY(xrDestroySwapchain, DestroySwapchain),
    TESTXR_ENTRY(xrEnumerateSwapchainImages, EnumerateSwapchainImages),
    TESTXR_ENTRY(xrAcquireSwapchainImage, AcquireSwapchainImage),
    TESTXR_ENTRY(xrWaitSwapchainImage, WaitSwapchainImage),
    TESTXR_ENTRY(xrReleaseSwapchainImage, ReleaseSwapchainImage),
    TESTXR_ENTRY(xrBeginSession, BeginSession),
    TESTXR_ENTRY(xrEndSession, EndSession),
    TESTXR_ENTRY(xrRequestExitSession, RequestExitSession),
    TESTXR_ENTRY(xrWaitFrame, WaitFrame),
    TESTXR_ENTRY(xrBeginFrame, BeginFrame),
    TESTXR_ENTRY(xrEndFrame, EndFrame),
    TESTXR_ENTRY(xrLocateViews, LocateViews),
    TESTXR_ENTRY(xrStringToPath, StringToPath),
    TESTXR_ENTRY(xrPathToString, PathToString),
    TESTXR_ENTRY(xrCreateActionSet, CreateActionSet),
    TESTXR_ENTRY(xrDestroyActionSet, DestroyActionSet),
    TESTXR_ENTRY(xrCreateAction, CreateAction),
    TESTXR_ENTRY(xrDestroyAction, DestroyAction),
    TESTXR_ENTRY(xrSuggestInteractionProfileBindings, SuggestInteractionProfileBindings),
    TESTXR_ENTRY(xrAttachSessionActionSets, AttachSessionActionSets),
    TESTXR_ENTRY(xrGetCurrentInteractionProfile, GetCurrentInteractionProfile),
    TESTXR_ENTRY(xrGetActionStateBoolean, GetActionStateBoolean),
    TESTXR_ENTRY(xrGetActionStateFloat, GetActionStateFloat),
    TESTXR_ENTRY(xrGetActionStateVector2f, GetActionStateVector2f),
    TESTXR_ENTRY(xrGetActionStatePose, GetActionStatePose),
    TESTXR_ENTRY(xrSyncActions, SyncActions),
    TESTXR_ENTRY(xrEnumerateBoundSourcesForAction, EnumerateBoundSourcesForAction),
    TESTXR_ENTRY(xrGetInputSourceLocalizedName, GetInputSourceLocalizedName),
    TESTXR_ENTRY(xrApplyHapticFeedback, ApplyHapticFeedback),
    TESTXR_ENTRY(xrStopHapticFeedback, StopHapticFeedback),
};
#undef TESTXR_ENTRY

}  // namespace

// Sets the result to null before the search, so a failed lookup does not leave an old pointer
// behind. A null instance with "xrCreateSession" gives XR_ERROR_HANDLE_INVALID, while a valid
// instance with an unknown name gives XR_ERROR_FUNCTION_UNSUPPORTED.
XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  if (!name || !function) return XR_ERROR_VALIDATION_FAILURE;
  *function = nullptr;
  // These calls are needed before an instance exists, so they can be looked up with a null handle;
  // the next test grants the same to xrGetInstanceProcAddr.
  const bool global = std::strcmp(name, "xrEnumerateInstanceExtensionProperties") == 0 ||
                      std::strcmp(name, "xrCreateInstance") == 0 || std::strcmp(name, "xrEnumerateApiLayerProperties") == 0;
  if (instance == XR_NULL_HANDLE && !global && std::strcmp(name, "xrGetInstanceProcAddr") != 0) return XR_ERROR_HANDLE_INVALID;
  if (instance != XR_NULL_HANDLE && !Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  for (const Entry& e : kEntries) {
    if (std::strcmp(e.name, name) == 0) {
      *function = e.function;
      return XR_SUCCESS;
    }
  }
  // An extension's function is found only when that extension was enabled at creation; otherwise
  // the lookup ends as unsupported. Since CreateSession needs the requirements call, an
  // application with an EGL binding must enable the OpenGL extension too.
  if (std::strcmp(name, "xrGetOpenGLGraphicsRequirementsKHR") == 0 && live &&
      live->extensions.count(XR_KHR_OPENGL_ENABLE_EXTENSION_NAME)) {
    *function = reinterpret_cast<PFN_xrVoidFunction>(&GetOpenGLGraphicsRequirements);
    return XR_SUCCESS;
  }
  return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace testxr

// The loader's negotiation structures (loader interface version 1); Debian's headers lack them.
extern "C" {
// The values count up from 0, so the loader info is 1 and the runtime request 3. They are shared
// with the loader as plain numbers, so the order must stay.
enum XrLoaderInterfaceStructs {
  XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
  XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
  XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST,
};
// Filled in by the loader and read here. The loader is built separately, so the order and types of
// the fields have to match its own definition exactly.
struct XrNegotiateLoaderInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t minInterfaceVersion;
  uint32_t maxInterfaceVersion;
  XrVersion minApiVersion;
  XrVersion maxApiVersion;
};
// The loader sets the first three fields; the runtime answers in the last three.
struct XrNegotiateRuntimeRequest {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t runtimeInterfaceVersion;
  XrVersion runtimeApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};

// C linkage keeps the name unmangled and the attribute exports it, so the loader can find it by
// name in the library.
__attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                                                                  XrNegotiateRuntimeRequest* request) {
  // Accepts a loader whose version range includes 1: a range of 1 to 1 passes, while a minimum of
  // 2 or a maximum of 0 fails. On failure the request is left unwritten.
  if (!loaderInfo || !request || loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
      request->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST || loaderInfo->minInterfaceVersion > 1 ||
      loaderInfo->maxInterfaceVersion < 1)
    return XR_ERROR_INITIALIZATION_FAILED;
  request->runtimeInterfaceVersion = 1;
  request->runtimeApiVersion = XR_CURRENT_API_VERSION;
  // The loader gets its way into the runtime from this pointer and asks it for the other calls by
  // name.
  request->getInstanceProcAddr = &testxr::GetInstanceProcAddr;
  return XR_SUCCESS;
}
}
