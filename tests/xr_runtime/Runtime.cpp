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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/xr_runtime/RuntimeState.h"

namespace testxr {
namespace {

constexpr XrTime kFirstDisplayTime = 1'000'000'000;
constexpr XrDuration kFramePeriod = 11'111'111;  // 90 Hz
constexpr float kLocalHeight = 1.6f;              // the local space's origin above the stage floor
constexpr float kHalfIpd = 0.032f;
constexpr uint32_t kImagesPerSwapchain = 3;

std::unique_ptr<Instance> live;

// ---- small helpers ----

XrQuaternionf Mul(XrQuaternionf a, XrQuaternionf b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
XrQuaternionf Conj(XrQuaternionf q) { return {-q.x, -q.y, -q.z, q.w}; }
XrVector3f Rotate(XrQuaternionf q, XrVector3f v) {
  XrQuaternionf p{v.x, v.y, v.z, 0};
  XrQuaternionf r = Mul(Mul(q, p), Conj(q));
  return {r.x, r.y, r.z};
}
Pose Compose(const Pose& a, const Pose& b) {
  XrVector3f t = Rotate(a.orientation, b.position);
  return {Mul(a.orientation, b.orientation), {a.position.x + t.x, a.position.y + t.y, a.position.z + t.z}};
}
Pose Inverse(const Pose& a) {
  XrQuaternionf c = Conj(a.orientation);
  XrVector3f t = Rotate(c, a.position);
  return {c, {-t.x, -t.y, -t.z}};
}
Pose FromXr(const XrPosef& p) { return {p.orientation, p.position}; }
XrPosef ToXr(const Pose& p) { return {p.orientation, p.position}; }

void Fault(const std::string& what) {
  if (live) live->counts.errors.push_back(what);
}

XrResult Broke(XrResult result, const std::string& what) {
  Fault(what);
  return result;
}

template <class T>
XrResult Enumerate(const std::vector<T>& items, uint32_t capacity, uint32_t* count, T* out) {
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = static_cast<uint32_t>(items.size());
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < items.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  std::copy(items.begin(), items.end(), out);
  return XR_SUCCESS;
}

XrResult CopyString(const std::string& s, uint32_t capacity, uint32_t* count, char* out) {
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = static_cast<uint32_t>(s.size() + 1);
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < s.size() + 1) return XR_ERROR_SIZE_INSUFFICIENT;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return XR_SUCCESS;
}

bool Valid(XrInstance i) { return live && reinterpret_cast<Instance*>(i) == live.get(); }
Session* SessionOf(XrSession s) {
  return live && live->session && reinterpret_cast<Session*>(s) == live->session ? live->session : nullptr;
}
Space* SpaceOf(XrSpace s) {
  if (!live || !live->session) return nullptr;
  auto* p = reinterpret_cast<Space*>(s);
  return live->session->spaces.count(p) ? p : nullptr;
}
Swapchain* SwapchainOf(XrSwapchain s) {
  if (!live || !live->session) return nullptr;
  auto* p = reinterpret_cast<Swapchain*>(s);
  return live->session->swapchains.count(p) ? p : nullptr;
}
ActionSet* SetOf(XrActionSet s) {
  if (!live) return nullptr;
  for (auto& set : live->actionSets)
    if (set.get() == reinterpret_cast<ActionSet*>(s)) return set.get();
  return nullptr;
}
Action* ActionOf(XrAction a) {
  if (!live) return nullptr;
  for (auto& set : live->actionSets)
    for (auto& action : set->actions)
      if (action.get() == reinterpret_cast<Action*>(a)) return action.get();
  return nullptr;
}

const std::string& PathName(XrPath p) {
  static const std::string none;
  if (!live || p == XR_NULL_PATH || p > live->paths.size()) return none;
  return live->paths[p - 1];
}
XrPath Intern(const std::string& s) {
  auto [it, fresh] = live->pathIds.try_emplace(s, 0);
  if (fresh) {
    live->paths.push_back(s);
    it->second = live->paths.size();
  }
  return it->second;
}
XrPath HandPath(Hand h) { return Intern(h == Hand::Left ? "/user/hand/left" : "/user/hand/right"); }

bool ValidName(const char* name) {
  if (!name || !*name) return false;
  for (const char* c = name; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_' || *c == '.')) return false;
  return true;
}

// ---- session states and the script ----

void PushEvent(const void* data, size_t size) {
  XrEventDataBuffer buffer{};
  std::memcpy(&buffer, data, size);
  live->events.push_back(buffer);
}

void EnterState(Session& s, XrSessionState state) {
  s.state = state;
  live->counts.states.push_back(StateName(state));
  XrEventDataSessionStateChanged e{XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED};
  e.session = reinterpret_cast<XrSession>(&s);
  e.state = state;
  e.time = s.predictedTime;
  PushEvent(&e, sizeof e);
}

int Rank(XrSessionState s) {
  switch (s) {
    case XR_SESSION_STATE_SYNCHRONIZED: return 1;
    case XR_SESSION_STATE_VISIBLE: return 2;
    case XR_SESSION_STATE_FOCUSED: return 3;
    default: return 0;
  }
}

// Moves a running session through the states between where it is and where the script wants it.
void Settle(Session& s) {
  if (!s.running) return;
  if (s.exitRequested) {
    while (Rank(s.state) > 1) EnterState(s, s.state == XR_SESSION_STATE_FOCUSED ? XR_SESSION_STATE_VISIBLE : XR_SESSION_STATE_SYNCHRONIZED);
    if (s.state == XR_SESSION_STATE_SYNCHRONIZED) EnterState(s, XR_SESSION_STATE_STOPPING);
    return;
  }
  const int want = Rank(live->targetState);
  while (Rank(s.state) < want)
    EnterState(s, Rank(s.state) == 1 ? XR_SESSION_STATE_VISIBLE : XR_SESSION_STATE_FOCUSED);
  while (Rank(s.state) > want)
    EnterState(s, s.state == XR_SESSION_STATE_FOCUSED ? XR_SESSION_STATE_VISIBLE : XR_SESSION_STATE_SYNCHRONIZED);
}

bool ReadFloats(const std::vector<std::string>& words, size_t from, float* out, size_t n) {
  if (words.size() < from + n) return false;
  for (size_t i = 0; i < n; ++i) out[i] = std::strtof(words[from + i].c_str(), nullptr);
  return true;
}

void ApplyStep(const ScriptStep& step) {
  Instance& in = *live;
  Session* s = in.session;
  const auto& w = step.words;
  if (step.target == "session" && !w.empty()) {
    in.targetState = w[0] == "visible" ? XR_SESSION_STATE_VISIBLE
                   : w[0] == "synchronized" ? XR_SESSION_STATE_SYNCHRONIZED
                                            : XR_SESSION_STATE_FOCUSED;
    if (s) Settle(*s);
  } else if (step.target == "user" && !w.empty()) {
    in.userPresent = w[0] == "present";
    if (s && in.userPresenceEnabled) {
      EventDataUserPresenceChanged e{kTypeEventUserPresenceChanged, nullptr, reinterpret_cast<XrSession>(s), in.userPresent};
      PushEvent(&e, sizeof e);
    }
  } else if (step.target == "exit") {
    if (s) {
      s->exitRequested = true;
      Settle(*s);
    }
  } else if (step.target == "lose") {
    if (s) EnterState(*s, XR_SESSION_STATE_LOSS_PENDING);
  } else if (step.target == "head" && !w.empty() && w[0] == "pose") {
    float v[7] = {0, 0, 0, 0, 0, 0, 1};
    if (ReadFloats(w, 1, v, 3)) ReadFloats(w, 4, v + 3, 4);
    in.head = {{v[3], v[4], v[5], v[6]}, {v[0], v[1], v[2]}};
  } else if ((step.target == "left" || step.target == "right") && !w.empty()) {
    HandState& h = in.hands[step.target == "left" ? 0 : 1];
    float v[7] = {0, 0, 0, 0, 0, 0, 1};
    if (w[0] == "pose") {
      if (ReadFloats(w, 1, v, 3)) ReadFloats(w, 4, v + 3, 4);
      h.pose = {{v[3], v[4], v[5], v[6]}, {v[0], v[1], v[2]}};
    } else if (w[0] == "connected") {
      h.connected = w.size() > 1 && w[1] != "0";
      if (s && !s->attachedSets.empty()) {
        XrEventDataInteractionProfileChanged e{XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED};
        e.session = reinterpret_cast<XrSession>(s);
        PushEvent(&e, sizeof e);
      }
    } else if (w.size() == 3 && ReadFloats(w, 1, v, 2)) {
      h.vectors[w[0]] = {v[0], v[1]};
    } else if (ReadFloats(w, 1, v, 1)) {
      h.values[w[0]] = v[0];
    }
  }
}

void ApplyDueSteps() {
  Instance& in = *live;
  while (in.nextStep < in.script.steps.size() && in.script.steps[in.nextStep].frame <= in.counts.waitFrames)
    ApplyStep(in.script.steps[in.nextStep++]);
}

// ---- poses ----

Pose ReferencePose(XrReferenceSpaceType type) {
  if (type == XR_REFERENCE_SPACE_TYPE_VIEW) return live->head;
  if (type == XR_REFERENCE_SPACE_TYPE_LOCAL) return {{0, 0, 0, 1}, {0, kLocalHeight, 0}};
  return {};  // stage and local floor: the floor below the play area's centre
}

// The binding of `action` for one hand in the current profile, when there is one.
bool BoundComponent(const Session& s, const Action& a, Hand hand, std::vector<std::string>* components) {
  const std::string& profile = PathName(s.currentProfile);
  auto it = live->suggested.find(profile);
  if (it == live->suggested.end()) return false;
  const std::string prefix = hand == Hand::Left ? "/user/hand/left/" : "/user/hand/right/";
  bool any = false;
  for (const auto& [action, binding] : it->second) {
    if (action != &a) continue;
    const std::string& path = PathName(binding);
    if (path.rfind(prefix, 0) != 0) continue;
    any = true;
    if (components) components->push_back(path.substr(prefix.size()));
  }
  return any;
}

bool SpacePose(const Space& sp, Pose& out) {
  if (sp.reference) {
    out = Compose(ReferencePose(sp.referenceType), sp.offset);
    return true;
  }
  const Session& s = *sp.session;
  for (Hand h : {Hand::Left, Hand::Right}) {
    if (sp.subaction != XR_NULL_PATH && sp.subaction != HandPath(h)) continue;
    std::vector<std::string> components;
    const HandState& hs = live->hands[static_cast<size_t>(h)];
    if (!hs.connected || !BoundComponent(s, *sp.action, h, &components)) continue;
    Pose hand = hs.pose;
    // The aim pose sits 5 cm ahead of the grip pose, so that a test can tell them apart.
    if (std::find(components.begin(), components.end(), "input/aim/pose") != components.end())
      hand = Compose(hand, Pose{{0, 0, 0, 1}, {0, 0, -0.05f}});
    out = Compose(hand, sp.offset);
    return true;
  }
  return false;
}

// ---- instance ----

XrResult EnumerateInstanceExtensionProperties(const char* layer, uint32_t capacity, uint32_t* count, XrExtensionProperties* props);

std::vector<std::string> OfferedExtensions(const Script& sc) {
  std::vector<std::string> e;
  if (sc.offerOpenGl) e.push_back(XR_KHR_OPENGL_ENABLE_EXTENSION_NAME);
  if (sc.offerEgl) e.push_back(XR_MNDX_EGL_ENABLE_EXTENSION_NAME);
  if (sc.offerUserPresence) e.push_back(kUserPresenceExtension);
  if (sc.offerLocalFloor) e.push_back(kLocalFloorExtension);
  return e;
}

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

XrResult EnumerateApiLayerProperties(uint32_t, uint32_t* count, XrApiLayerProperties*) {
  if (count) *count = 0;
  return XR_SUCCESS;
}

XrResult EnumerateInstanceExtensionProperties(const char* layer, uint32_t capacity, uint32_t* count, XrExtensionProperties* props) {
  if (layer && *layer) return XR_ERROR_API_LAYER_NOT_PRESENT;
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
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < list.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  for (size_t i = 0; i < list.size(); ++i) {
    props[i].extensionVersion = list[i].extensionVersion;
    std::memcpy(props[i].extensionName, list[i].extensionName, sizeof props[i].extensionName);
  }
  return XR_SUCCESS;
}

XrResult CreateInstance(const XrInstanceCreateInfo* info, XrInstance* out) {
  if (!info || !out || info->type != XR_TYPE_INSTANCE_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (live) return XR_ERROR_LIMIT_REACHED;
  auto in = std::make_unique<Instance>();
  if (!LoadScript(in->script)) return XR_ERROR_RUNTIME_FAILURE;
  if (const char* report = std::getenv("CROQUET_TEST_XR_REPORT")) in->reportPath = report;
  const std::vector<std::string> offered = OfferedExtensions(in->script);
  for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
    std::string name = info->enabledExtensionNames[i];
    if (std::find(offered.begin(), offered.end(), name) == offered.end()) return XR_ERROR_EXTENSION_NOT_PRESENT;
    in->extensions.insert(name);
    in->counts.enabledExtensions.push_back(name);
  }
  if (info->enabledApiLayerCount > 0) return XR_ERROR_API_LAYER_NOT_PRESENT;
  in->counts.applicationName = info->applicationInfo.applicationName;
  in->userPresenceEnabled = in->extensions.count(kUserPresenceExtension) > 0;
  live = std::move(in);
  *out = reinterpret_cast<XrInstance>(live.get());
  return XR_SUCCESS;
}

XrResult DestroySession(XrSession);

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

XrResult PollEvent(XrInstance instance, XrEventDataBuffer* buffer) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!buffer) return XR_ERROR_VALIDATION_FAILURE;
  // Steps of frame N take effect once N frames have been waited for: the application's next
  // poll sees their events, and the frame after them their inputs.
  ApplyDueSteps();
  if (live->events.empty()) return XR_EVENT_UNAVAILABLE;
  *buffer = live->events.front();
  live->events.pop_front();
  return XR_SUCCESS;
}

XrResult ResultToString(XrInstance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]) {
  std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_RESULT_%d", static_cast<int>(value));
  return XR_SUCCESS;
}

XrResult StructureTypeToString(XrInstance, XrStructureType value, char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
  std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "XR_TYPE_%d", static_cast<int>(value));
  return XR_SUCCESS;
}

constexpr XrSystemId kSystem = 1;

XrResult GetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* id) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !id || info->type != XR_TYPE_SYSTEM_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY) return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
  live->systemQueried = true;
  *id = kSystem;
  return XR_SUCCESS;
}

XrResult GetSystemProperties(XrInstance instance, XrSystemId system, XrSystemProperties* props) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
  if (!props || props->type != XR_TYPE_SYSTEM_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
  props->systemId = kSystem;
  props->vendorId = 0x7e57;
  std::snprintf(props->systemName, sizeof props->systemName, "%s", live->script.systemName.c_str());
  props->graphicsProperties.maxLayerCount = 16;
  props->graphicsProperties.maxSwapchainImageWidth = 4096;
  props->graphicsProperties.maxSwapchainImageHeight = 4096;
  props->trackingProperties.orientationTracking = XR_TRUE;
  props->trackingProperties.positionTracking = XR_TRUE;
  for (auto* next = static_cast<XrBaseOutStructure*>(props->next); next; next = next->next) {
    if (next->type == kTypeSystemUserPresenceProperties) {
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
  return Enumerate(std::vector<XrEnvironmentBlendMode>{XR_ENVIRONMENT_BLEND_MODE_OPAQUE}, capacity, count, modes);
}

XrResult GetOpenGLGraphicsRequirements(XrInstance instance, XrSystemId system, XrGraphicsRequirementsOpenGLKHR* req) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (system != kSystem) return XR_ERROR_SYSTEM_INVALID;
  if (!req || req->type != XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR) return XR_ERROR_VALIDATION_FAILURE;
  req->minApiVersionSupported = XR_MAKE_VERSION(3, 3, 0);
  req->maxApiVersionSupported = XR_MAKE_VERSION(4, 6, 0);
  live->requirementsQueried = true;
  return XR_SUCCESS;
}

// ---- session ----

XrResult CreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* out) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_SESSION_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->systemId != kSystem) return XR_ERROR_SYSTEM_INVALID;
  if (live->session) return Broke(XR_ERROR_LIMIT_REACHED, "a second session while one exists");
  if (!live->requirementsQueried) return Broke(XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING, "xrCreateSession before the graphics requirements");
  auto s = std::make_unique<Session>();
  for (auto* next = static_cast<const XrBaseInStructure*>(info->next); next; next = next->next) {
    if (next->type == XR_TYPE_GRAPHICS_BINDING_EGL_MNDX) {
      if (!live->extensions.count(XR_MNDX_EGL_ENABLE_EXTENSION_NAME)) return Broke(XR_ERROR_VALIDATION_FAILURE, "an EGL binding without its extension");
      auto* b = reinterpret_cast<const XrGraphicsBindingEGLMNDX*>(next);
      if (!b->display || !b->context || !b->getProcAddress) return Broke(XR_ERROR_GRAPHICS_DEVICE_INVALID, "an EGL binding with empty handles");
      s->binding = "egl";
      s->eglContext = b->context;
    } else if (next->type == XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR) {
      auto* b = reinterpret_cast<const XrGraphicsBindingOpenGLXlibKHR*>(next);
      if (!b->xDisplay || !b->glxContext || !b->glxDrawable) return Broke(XR_ERROR_GRAPHICS_DEVICE_INVALID, "an Xlib binding with empty handles");
      s->binding = "xlib";
    }
  }
  if (s->binding.empty()) return Broke(XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSession without a graphics binding");
  live->counts.binding = s->binding;
  ++live->counts.sessionsCreated;
  live->session = s.release();
  live->session->predictedTime = kFirstDisplayTime;
  EnterState(*live->session, XR_SESSION_STATE_IDLE);
  EnterState(*live->session, XR_SESSION_STATE_READY);
  *out = reinterpret_cast<XrSession>(live->session);
  return XR_SUCCESS;
}

XrResult DestroySwapchain(XrSwapchain);
XrResult DestroySpace(XrSpace);

XrResult DestroySession(XrSession session) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (s->running && s->state != XR_SESSION_STATE_LOSS_PENDING) Fault("xrDestroySession while the session runs (xrEndSession missing)");
  while (!s->swapchains.empty()) DestroySwapchain(reinterpret_cast<XrSwapchain>(*s->swapchains.begin()));
  while (!s->spaces.empty()) DestroySpace(reinterpret_cast<XrSpace>(*s->spaces.begin()));
  delete s;
  live->session = nullptr;
  live->events.clear();
  return XR_SUCCESS;
}

XrResult BeginSession(XrSession session, const XrSessionBeginInfo* info) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SESSION_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
  if (s->running) return Broke(XR_ERROR_SESSION_RUNNING, "xrBeginSession on a running session");
  if (s->state != XR_SESSION_STATE_READY) return Broke(XR_ERROR_SESSION_NOT_READY, "xrBeginSession before READY");
  s->running = true;
  ++live->counts.sessionsBegun;
  EnterState(*s, XR_SESSION_STATE_SYNCHRONIZED);
  Settle(*s);
  return XR_SUCCESS;
}

XrResult EndSession(XrSession session) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!s->running) return Broke(XR_ERROR_SESSION_NOT_RUNNING, "xrEndSession on a session that does not run");
  if (s->state != XR_SESSION_STATE_STOPPING) return Broke(XR_ERROR_SESSION_NOT_STOPPING, "xrEndSession before STOPPING");
  s->running = false;
  s->frameWaited = s->frameBegun = false;
  ++live->counts.sessionsEnded;
  EnterState(*s, XR_SESSION_STATE_IDLE);
  if (s->exitRequested) EnterState(*s, XR_SESSION_STATE_EXITING);
  return XR_SUCCESS;
}

XrResult RequestExitSession(XrSession session) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
  s->exitRequested = true;
  Settle(*s);
  return XR_SUCCESS;
}

// ---- spaces ----

XrResult EnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* count, XrReferenceSpaceType* types) {
  if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
  std::vector<XrReferenceSpaceType> list{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL};
  if (live->script.offerStage) list.push_back(XR_REFERENCE_SPACE_TYPE_STAGE);
  if (live->extensions.count(kLocalFloorExtension)) list.push_back(kReferenceSpaceLocalFloor);
  return Enumerate(list, capacity, count, types);
}

const char* SpaceName(XrReferenceSpaceType t) {
  switch (static_cast<int>(t)) {
    case XR_REFERENCE_SPACE_TYPE_VIEW: return "VIEW";
    case XR_REFERENCE_SPACE_TYPE_LOCAL: return "LOCAL";
    case XR_REFERENCE_SPACE_TYPE_STAGE: return "STAGE";
    case 1000426000: return "LOCAL_FLOOR";
    default: return "OTHER";
  }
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
  if (info->subactionPath != XR_NULL_PATH &&
      std::find(a->subactions.begin(), a->subactions.end(), info->subactionPath) == a->subactions.end())
    return Broke(XR_ERROR_PATH_UNSUPPORTED, "an action space for a hand its action does not list");
  auto* sp = new Space{s, false, XR_REFERENCE_SPACE_TYPE_LOCAL, a, info->subactionPath, FromXr(info->poseInActionSpace)};
  s->spaces.insert(sp);
  *out = reinterpret_cast<XrSpace>(sp);
  return XR_SUCCESS;
}

XrResult LocateSpace(XrSpace space, XrSpace base, XrTime time, XrSpaceLocation* location) {
  Space* sp = SpaceOf(space);
  Space* bs = SpaceOf(base);
  if (!sp || !bs) return XR_ERROR_HANDLE_INVALID;
  if (!location || location->type != XR_TYPE_SPACE_LOCATION) return XR_ERROR_VALIDATION_FAILURE;
  if (time <= 0) return Broke(XR_ERROR_TIME_INVALID, "xrLocateSpace at time 0");
  Pose a, b;
  location->locationFlags = 0;
  if (SpacePose(*sp, a) && SpacePose(*bs, b)) {
    location->pose = ToXr(Compose(Inverse(b), a));
    location->locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                              XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
  }
  return XR_SUCCESS;
}

XrResult DestroySpace(XrSpace space) {
  Space* sp = SpaceOf(space);
  if (!sp) return XR_ERROR_HANDLE_INVALID;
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
  return Enumerate(std::vector<int64_t>{GL_SRGB8_ALPHA8, GL_RGBA8, GL_DEPTH_COMPONENT24}, capacity, count, formats);
}

bool GlCurrent() {
  if (live && live->session && live->session->binding == "egl") return eglGetCurrentContext() != EGL_NO_CONTEXT;
  return glXGetCurrentContext() != nullptr;
}

XrResult CreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* out) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_SWAPCHAIN_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (info->format != GL_SRGB8_ALPHA8 && info->format != GL_RGBA8 && info->format != GL_DEPTH_COMPONENT24)
    return Broke(XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, "a swapchain format the runtime did not offer");
  if (info->width == 0 || info->height == 0 || info->width > 4096 || info->height > 4096 || info->sampleCount != 1 ||
      info->arraySize != 1 || info->faceCount != 1 || info->mipCount != 1)
    return Broke(XR_ERROR_VALIDATION_FAILURE, "a swapchain of a size or layout the runtime does not offer");
  if (!GlCurrent()) return Broke(XR_ERROR_GRAPHICS_DEVICE_INVALID, "xrCreateSwapchain without the application's OpenGL context current");
  if (s->binding == "egl" && eglGetCurrentContext() != s->eglContext)
    Fault("xrCreateSwapchain with another OpenGL context current than the session's");
  auto* sc = new Swapchain{};
  sc->session = s;
  sc->width = info->width;
  sc->height = info->height;
  sc->format = info->format;
  sc->textures.resize(kImagesPerSwapchain);
  glGenTextures(static_cast<GLsizei>(kImagesPerSwapchain), sc->textures.data());
  for (uint32_t t : sc->textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexStorage2D(GL_TEXTURE_2D, 1, static_cast<GLenum>(info->format), static_cast<GLsizei>(info->width), static_cast<GLsizei>(info->height));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  s->swapchains.insert(sc);
  ++live->counts.swapchainsCreated;
  live->counts.swapchainWidth = info->width;
  live->counts.swapchainHeight = info->height;
  live->counts.swapchainFormat = info->format;
  *out = reinterpret_cast<XrSwapchain>(sc);
  return XR_SUCCESS;
}

Swapchain* lastLeftSwapchain = nullptr;

// The mean colour of the last image the application released and submitted, over the submitted
// rectangle.
void MeasureLastImage(const Swapchain& sc) {
  if (sc.lastReleased < 0 || !GlCurrent() || sc.format == GL_DEPTH_COMPONENT24) return;
  std::vector<uint8_t> pixels(static_cast<size_t>(sc.width) * sc.height * 4);
  glBindTexture(GL_TEXTURE_2D, sc.textures[static_cast<size_t>(sc.lastReleased)]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glGetError() != GL_NO_ERROR) return;
  const XrRect2Di r = sc.lastRect;
  double sum[3] = {0, 0, 0};
  int64_t n = 0;
  for (int y = r.offset.y; y < r.offset.y + r.extent.height; ++y)
    for (int x = r.offset.x; x < r.offset.x + r.extent.width; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += pixels[(static_cast<size_t>(y) * sc.width + x) * 4 + c];
  if (n > 0)
    for (int c = 0; c < 3; ++c) live->counts.lastImageMean[c] = sum[c] / static_cast<double>(n);
  // For a look at what the headset got: the rectangle as a binary PPM, top row first.
  if (const char* picture = std::getenv("CROQUET_TEST_XR_PICTURE"); picture && *picture) {
    if (FILE* f = std::fopen(picture, "wb")) {
      std::fprintf(f, "P6\n%d %d\n255\n", r.extent.width, r.extent.height);
      for (int y = r.offset.y + r.extent.height - 1; y >= r.offset.y; --y)
        for (int x = r.offset.x; x < r.offset.x + r.extent.width; ++x) std::fwrite(&pixels[(static_cast<size_t>(y) * sc.width + x) * 4], 1, 3, f);
      std::fclose(f);
    }
  }
}

XrResult DestroySwapchain(XrSwapchain swapchain) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  if (sc == lastLeftSwapchain) {
    MeasureLastImage(*sc);
    lastLeftSwapchain = nullptr;
  }
  if (GlCurrent()) glDeleteTextures(static_cast<GLsizei>(sc->textures.size()), sc->textures.data());
  else Fault("xrDestroySwapchain without an OpenGL context current (its textures leak)");
  sc->session->swapchains.erase(sc);
  delete sc;
  return XR_SUCCESS;
}

XrResult EnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count, XrSwapchainImageBaseHeader* images) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = static_cast<uint32_t>(sc->textures.size());
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < sc->textures.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  auto* gl = reinterpret_cast<XrSwapchainImageOpenGLKHR*>(images);
  for (size_t i = 0; i < sc->textures.size(); ++i) {
    if (gl[i].type != XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR) return Broke(XR_ERROR_VALIDATION_FAILURE, "swapchain images of the wrong structure type");
    gl[i].image = sc->textures[i];
  }
  return XR_SUCCESS;
}

XrResult AcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo*, uint32_t* index) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  if (!index) return XR_ERROR_VALIDATION_FAILURE;
  if (sc->acquired.size() >= sc->textures.size() - 1) return Broke(XR_ERROR_CALL_ORDER_INVALID, "every image acquired at once");
  *index = sc->next;
  sc->acquired.push_back(sc->next);
  sc->next = (sc->next + 1) % static_cast<uint32_t>(sc->textures.size());
  ++sc->acquireCount;
  ++live->counts.imagesAcquired;
  return XR_SUCCESS;
}

XrResult WaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (sc->acquired.empty() || sc->waited) return Broke(XR_ERROR_CALL_ORDER_INVALID, "xrWaitSwapchainImage without an acquired image");
  sc->waited = true;
  return XR_SUCCESS;
}

XrResult ReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo*) {
  Swapchain* sc = SwapchainOf(swapchain);
  if (!sc) return XR_ERROR_HANDLE_INVALID;
  if (!sc->waited) return Broke(XR_ERROR_CALL_ORDER_INVALID, "xrReleaseSwapchainImage before xrWaitSwapchainImage");
  sc->lastReleased = sc->acquired.front();
  sc->acquired.pop_front();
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
  ApplyDueSteps();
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
  s->frameBegun = false;
  ++live->counts.endFrames;
  if (info->displayTime != s->predictedTime) return Broke(XR_ERROR_TIME_INVALID, "xrEndFrame with another display time than predicted");
  if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE)
    return Broke(XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED, "a blend mode the system does not offer");
  if (info->layerCount == 0) ++live->counts.emptyFrames;
  for (uint32_t i = 0; i < info->layerCount; ++i) {
    const XrCompositionLayerBaseHeader* layer = info->layers[i];
    if (!layer) return Broke(XR_ERROR_LAYER_INVALID, "a null layer");
    if (layer->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) continue;
    auto* p = reinterpret_cast<const XrCompositionLayerProjection*>(layer);
    if (!SpaceOf(p->space)) return Broke(XR_ERROR_HANDLE_INVALID, "a projection layer in an unknown space");
    if (p->viewCount != 2) return Broke(XR_ERROR_VALIDATION_FAILURE, "a projection layer without exactly two views");
    for (uint32_t v = 0; v < p->viewCount; ++v) {
      const XrCompositionLayerProjectionView& view = p->views[v];
      if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) return Broke(XR_ERROR_VALIDATION_FAILURE, "a projection view of the wrong type");
      Swapchain* sc = SwapchainOf(view.subImage.swapchain);
      if (!sc) return Broke(XR_ERROR_HANDLE_INVALID, "a projection view of an unknown swapchain");
      if (sc->lastReleased < 0) return Broke(XR_ERROR_LAYER_INVALID, "a projection view of a swapchain with no released image");
      const XrRect2Di& r = view.subImage.imageRect;
      if (r.offset.x < 0 || r.offset.y < 0 || r.extent.width <= 0 || r.extent.height <= 0 ||
          static_cast<uint32_t>(r.offset.x + r.extent.width) > sc->width || static_cast<uint32_t>(r.offset.y + r.extent.height) > sc->height)
        return Broke(XR_ERROR_SWAPCHAIN_RECT_INVALID, "a projection view's rectangle outside its swapchain");
      if (view.fov.angleLeft >= view.fov.angleRight || view.fov.angleDown >= view.fov.angleUp)
        return Broke(XR_ERROR_VALIDATION_FAILURE, "a projection view with an empty field of view");
      sc->lastRect = r;
      if (v == 0) {
        live->counts.lastRect = r;
        lastLeftSwapchain = sc;
      }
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
    Pose e = Compose(toBase, Compose(live->head, Pose{{0, 0, 0, 1}, {side * kHalfIpd, 0, 0}}));
    views[eye].pose = ToXr(e);
    // Each eye sees a little more to its own side.
    views[eye].fov = eye == 0 ? XrFovf{-0.85f, 0.75f, 0.8f, -0.8f} : XrFovf{-0.75f, 0.85f, 0.8f, -0.8f};
  }
  state->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
                          XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
  return XR_SUCCESS;
}

// ---- paths and actions ----

XrResult StringToPath(XrInstance instance, const char* text, XrPath* path) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!text || !path || text[0] != '/' || std::strstr(text, "//") || text[std::strlen(text) - 1] == '/') return XR_ERROR_PATH_FORMAT_INVALID;
  *path = Intern(text);
  return XR_SUCCESS;
}

XrResult PathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count, char* buffer) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (path == XR_NULL_PATH || path > live->paths.size()) return XR_ERROR_PATH_INVALID;
  return CopyString(PathName(path), capacity, count, buffer);
}

XrResult CreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* out) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_ACTION_SET_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (!ValidName(info->actionSetName)) return Broke(XR_ERROR_PATH_FORMAT_INVALID, std::string("a bad action set name '") + info->actionSetName + "'");
  if (!info->localizedActionSetName[0]) return Broke(XR_ERROR_LOCALIZED_NAME_INVALID, "an action set without a localised name");
  for (auto& s : live->actionSets)
    if (s->name == info->actionSetName) return Broke(XR_ERROR_NAME_DUPLICATED, "a duplicate action set name");
  auto set = std::make_unique<ActionSet>();
  set->name = info->actionSetName;
  set->priority = info->priority;
  *out = reinterpret_cast<XrActionSet>(set.get());
  live->actionSets.push_back(std::move(set));
  return XR_SUCCESS;
}

XrResult DestroyActionSet(XrActionSet set) {
  ActionSet* s = SetOf(set);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  for (auto& [profile, bindings] : live->suggested)
    std::erase_if(bindings, [s](const auto& b) { return b.first->set == s; });
  std::erase_if(live->actionSets, [s](const auto& p) { return p.get() == s; });
  return XR_SUCCESS;
}

XrResult CreateAction(XrActionSet set, const XrActionCreateInfo* info, XrAction* out) {
  ActionSet* s = SetOf(set);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_ACTION_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (s->attached) return Broke(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, "an action created after its set was attached");
  if (!ValidName(info->actionName)) return Broke(XR_ERROR_PATH_FORMAT_INVALID, std::string("a bad action name '") + info->actionName + "'");
  if (!info->localizedActionName[0]) return Broke(XR_ERROR_LOCALIZED_NAME_INVALID, "an action without a localised name");
  for (auto& a : s->actions)
    if (a->name == info->actionName) return Broke(XR_ERROR_NAME_DUPLICATED, "a duplicate action name");
  auto a = std::make_unique<Action>();
  a->set = s;
  a->name = info->actionName;
  a->type = info->actionType;
  for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
    const std::string& p = PathName(info->subactionPaths[i]);
    if (p != "/user/hand/left" && p != "/user/hand/right" && p != "/user/head")
      return Broke(XR_ERROR_PATH_UNSUPPORTED, "a subaction path that is not a top-level user path");
    a->subactions.push_back(info->subactionPaths[i]);
  }
  *out = reinterpret_cast<XrAction>(a.get());
  s->actions.push_back(std::move(a));
  return XR_SUCCESS;
}

XrResult DestroyAction(XrAction action) {
  Action* a = ActionOf(action);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  for (auto& [profile, bindings] : live->suggested)
    std::erase_if(bindings, [a](const auto& b) { return b.first == a; });
  std::erase_if(a->set->actions, [a](const auto& p) { return p.get() == a; });
  return XR_SUCCESS;
}

bool KindFits(XrActionType type, ComponentKind kind) {
  switch (type) {
    case XR_ACTION_TYPE_BOOLEAN_INPUT:
    case XR_ACTION_TYPE_FLOAT_INPUT: return kind == ComponentKind::Button || kind == ComponentKind::Scalar;
    case XR_ACTION_TYPE_VECTOR2F_INPUT: return kind == ComponentKind::Vector2;
    case XR_ACTION_TYPE_POSE_INPUT: return kind == ComponentKind::Pose;
    case XR_ACTION_TYPE_VIBRATION_OUTPUT: return kind == ComponentKind::Haptic;
    default: return false;
  }
}

XrResult SuggestInteractionProfileBindings(XrInstance instance, const XrInteractionProfileSuggestedBinding* info) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING) return XR_ERROR_VALIDATION_FAILURE;
  const std::string profile = PathName(info->interactionProfile);
  if (!KnownProfile(profile)) return Broke(XR_ERROR_PATH_UNSUPPORTED, "an unknown interaction profile " + profile);
  for (auto& set : live->actionSets)
    if (set->attached) return Broke(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, "bindings suggested after the action sets were attached");
  std::vector<std::pair<Action*, XrPath>> bindings;
  for (uint32_t i = 0; i < info->countSuggestedBindings; ++i) {
    Action* a = ActionOf(info->suggestedBindings[i].action);
    if (!a) return XR_ERROR_HANDLE_INVALID;
    const std::string& path = PathName(info->suggestedBindings[i].binding);
    Hand hand;
    std::string component;
    if (path.rfind("/user/hand/left/", 0) == 0) hand = Hand::Left, component = path.substr(16);
    else if (path.rfind("/user/hand/right/", 0) == 0) hand = Hand::Right, component = path.substr(17);
    else return Broke(XR_ERROR_PATH_UNSUPPORTED, profile + ": a binding outside the hands: " + path);
    ComponentKind kind;
    if (!ComponentOf(profile, hand, component, kind)) return Broke(XR_ERROR_PATH_UNSUPPORTED, profile + " has no " + path);
    if (!KindFits(a->type, kind)) return Broke(XR_ERROR_PATH_UNSUPPORTED, profile + ": " + path + " does not fit the action " + a->name);
    bindings.emplace_back(a, info->suggestedBindings[i].binding);
  }
  live->suggested[profile] = std::move(bindings);  // a later suggestion for a profile replaces the earlier
  live->counts.profilesSuggested.push_back(profile);
  return XR_SUCCESS;
}

XrResult AttachSessionActionSets(XrSession session, const XrSessionActionSetsAttachInfo* info) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (!s->attachedSets.empty()) return Broke(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, "action sets attached twice");
  for (uint32_t i = 0; i < info->countActionSets; ++i) {
    ActionSet* set = SetOf(info->actionSets[i]);
    if (!set) return XR_ERROR_HANDLE_INVALID;
    set->attached = true;
    s->attachedSets.push_back(set);
  }
  // The runtime's controllers speak the script's profile; it is current when the application
  // suggested bindings for it.
  if (live->suggested.count(live->script.profile)) {
    s->currentProfile = Intern(live->script.profile);
    XrEventDataInteractionProfileChanged e{XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED};
    e.session = session;
    PushEvent(&e, sizeof e);
  }
  return XR_SUCCESS;
}

XrResult GetCurrentInteractionProfile(XrSession session, XrPath topLevel, XrInteractionProfileState* state) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!state || state->type != XR_TYPE_INTERACTION_PROFILE_STATE) return XR_ERROR_VALIDATION_FAILURE;
  if (s->attachedSets.empty()) return Broke(XR_ERROR_ACTIONSET_NOT_ATTACHED, "the interaction profile asked for before attaching");
  const std::string& user = PathName(topLevel);
  if (user != "/user/hand/left" && user != "/user/hand/right" && user != "/user/head") return XR_ERROR_PATH_UNSUPPORTED;
  const bool connected = user == "/user/head" || live->hands[user == "/user/hand/left" ? 0 : 1].connected;
  state->interactionProfile = connected ? s->currentProfile : XR_NULL_PATH;
  return XR_SUCCESS;
}

XrResult SyncActions(XrSession session, const XrActionsSyncInfo* info) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_ACTIONS_SYNC_INFO) return XR_ERROR_VALIDATION_FAILURE;
  ++live->counts.syncs;
  const bool focused = s->state == XR_SESSION_STATE_FOCUSED;
  std::set<ActionSet*> active;
  for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
    ActionSet* set = SetOf(info->activeActionSets[i].actionSet);
    if (!set) return XR_ERROR_HANDLE_INVALID;
    if (!set->attached) return Broke(XR_ERROR_ACTIONSET_NOT_ATTACHED, "xrSyncActions with a set that is not attached");
    active.insert(set);
  }
  s->synced = true;
  for (ActionSet* set : s->attachedSets) {
    for (auto& a : set->actions) {
      for (Hand h : {Hand::Left, Hand::Right}) {
        Action::Sample& sample = a->samples[static_cast<size_t>(h)];
        const HandState& hs = live->hands[static_cast<size_t>(h)];
        std::vector<std::string> components;
        const bool bound = BoundComponent(*s, *a, h, &components);
        Action::Sample next;
        next.active = focused && active.count(set) && bound && hs.connected;
        if (next.active) {
          for (const std::string& c : components) {
            if (auto v = hs.vectors.find(c); v != hs.vectors.end()) next.vector = v->second;
            if (auto v = hs.values.find(c); v != hs.values.end()) {
              float value = v->second;
              if (a->type == XR_ACTION_TYPE_BOOLEAN_INPUT) value = value > 0.5f ? 1.0f : 0.0f;
              next.value = std::max(next.value, value);
            }
          }
        }
        next.changed = sample.active && next.active && (next.value != sample.value || next.vector.x != sample.vector.x ||
                                                        next.vector.y != sample.vector.y);
        next.lastChange = next.changed ? s->predictedTime : sample.lastChange;
        sample = next;
      }
    }
  }
  if (!focused) {
    ++live->counts.syncsUnfocused;
    return XR_SESSION_NOT_FOCUSED;
  }
  return XR_SUCCESS;
}

// The sample an action state read gets: one hand, or both combined when no hand is named.
XrResult ReadSample(XrSession session, const XrActionStateGetInfo* info, XrActionType type, Action::Sample& out) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_ACTION_STATE_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
  Action* a = ActionOf(info->action);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  if (a->type != type) return Broke(XR_ERROR_ACTION_TYPE_MISMATCH, "an action state read of another type than the action " + a->name);
  if (!a->set->attached) return Broke(XR_ERROR_ACTIONSET_NOT_ATTACHED, "an action state read before attaching");
  out = {};
  for (Hand h : {Hand::Left, Hand::Right}) {
    if (info->subactionPath != XR_NULL_PATH) {
      if (std::find(a->subactions.begin(), a->subactions.end(), info->subactionPath) == a->subactions.end())
        return Broke(XR_ERROR_PATH_UNSUPPORTED, "an action state read for a hand the action " + a->name + " does not list");
      if (info->subactionPath != HandPath(h)) continue;
    }
    const Action::Sample& sample = a->samples[static_cast<size_t>(h)];
    if (!sample.active) continue;
    out.active = true;
    out.value = std::max(out.value, sample.value);
    if (std::hypot(sample.vector.x, sample.vector.y) > std::hypot(out.vector.x, out.vector.y)) out.vector = sample.vector;
    out.changed = out.changed || sample.changed;
    out.lastChange = std::max(out.lastChange, sample.lastChange);
  }
  return XR_SUCCESS;
}

XrResult GetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info, XrActionStateBoolean* state) {
  Action::Sample sample;
  if (XrResult r = ReadSample(session, info, XR_ACTION_TYPE_BOOLEAN_INPUT, sample); r != XR_SUCCESS) return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_BOOLEAN) return XR_ERROR_VALIDATION_FAILURE;
  state->currentState = sample.value > 0.5f;
  state->changedSinceLastSync = sample.changed;
  state->lastChangeTime = sample.lastChange;
  state->isActive = sample.active;
  return XR_SUCCESS;
}

XrResult GetActionStateFloat(XrSession session, const XrActionStateGetInfo* info, XrActionStateFloat* state) {
  Action::Sample sample;
  if (XrResult r = ReadSample(session, info, XR_ACTION_TYPE_FLOAT_INPUT, sample); r != XR_SUCCESS) return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_FLOAT) return XR_ERROR_VALIDATION_FAILURE;
  state->currentState = sample.value;
  state->changedSinceLastSync = sample.changed;
  state->lastChangeTime = sample.lastChange;
  state->isActive = sample.active;
  return XR_SUCCESS;
}

XrResult GetActionStateVector2f(XrSession session, const XrActionStateGetInfo* info, XrActionStateVector2f* state) {
  Action::Sample sample;
  if (XrResult r = ReadSample(session, info, XR_ACTION_TYPE_VECTOR2F_INPUT, sample); r != XR_SUCCESS) return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_VECTOR2F) return XR_ERROR_VALIDATION_FAILURE;
  state->currentState = sample.vector;
  state->changedSinceLastSync = sample.changed;
  state->lastChangeTime = sample.lastChange;
  state->isActive = sample.active;
  return XR_SUCCESS;
}

XrResult GetActionStatePose(XrSession session, const XrActionStateGetInfo* info, XrActionStatePose* state) {
  Action::Sample sample;
  if (XrResult r = ReadSample(session, info, XR_ACTION_TYPE_POSE_INPUT, sample); r != XR_SUCCESS) return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_POSE) return XR_ERROR_VALIDATION_FAILURE;
  state->isActive = sample.active;
  return XR_SUCCESS;
}

XrResult EnumerateBoundSourcesForAction(XrSession session, const XrBoundSourcesForActionEnumerateInfo*, uint32_t, uint32_t* count, XrPath*) {
  if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
  if (count) *count = 0;
  return XR_SUCCESS;
}

XrResult GetInputSourceLocalizedName(XrSession session, const XrInputSourceLocalizedNameGetInfo*, uint32_t capacity, uint32_t* count,
                                     char* buffer) {
  if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
  return CopyString("Test controller", capacity, count, buffer);
}

XrResult ApplyHapticFeedback(XrSession session, const XrHapticActionInfo* info, const XrHapticBaseHeader* haptic) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !haptic || info->type != XR_TYPE_HAPTIC_ACTION_INFO) return XR_ERROR_VALIDATION_FAILURE;
  Action* a = ActionOf(info->action);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  if (a->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) return Broke(XR_ERROR_ACTION_TYPE_MISMATCH, "haptics on a non-vibration action");
  if (haptic->type != XR_TYPE_HAPTIC_VIBRATION) return Broke(XR_ERROR_VALIDATION_FAILURE, "haptics that are not a vibration");
  auto* vib = reinterpret_cast<const XrHapticVibration*>(haptic);
  const bool left = info->subactionPath == HandPath(Hand::Left), right = info->subactionPath == HandPath(Hand::Right);
  if (info->subactionPath != XR_NULL_PATH &&
      std::find(a->subactions.begin(), a->subactions.end(), info->subactionPath) == a->subactions.end())
    return Broke(XR_ERROR_PATH_UNSUPPORTED, "haptics for a hand the action does not list");
  if (left || info->subactionPath == XR_NULL_PATH) ++live->counts.hapticsLeft;
  if (right || info->subactionPath == XR_NULL_PATH) ++live->counts.hapticsRight;
  live->counts.lastHapticAmplitude = vib->amplitude;
  live->counts.lastHapticNanoseconds = vib->duration;
  const bool bound = (!right && BoundComponent(*s, *a, Hand::Left, nullptr)) || (!left && BoundComponent(*s, *a, Hand::Right, nullptr));
  if (s->state == XR_SESSION_STATE_FOCUSED && bound) ++live->counts.hapticsDelivered;
  return XR_SUCCESS;
}

XrResult StopHapticFeedback(XrSession session, const XrHapticActionInfo*) {
  return SessionOf(session) ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

// ---- dispatch ----

XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

struct Entry {
  const char* name;
  PFN_xrVoidFunction function;
};
#define TESTXR_ENTRY(api, fn) {#api, reinterpret_cast<PFN_xrVoidFunction>(&fn)}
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

XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
  if (!name || !function) return XR_ERROR_VALIDATION_FAILURE;
  *function = nullptr;
  const bool global = std::strcmp(name, "xrEnumerateInstanceExtensionProperties") == 0 || std::strcmp(name, "xrCreateInstance") == 0 ||
                      std::strcmp(name, "xrEnumerateApiLayerProperties") == 0;
  if (instance == XR_NULL_HANDLE && !global && std::strcmp(name, "xrGetInstanceProcAddr") != 0) return XR_ERROR_HANDLE_INVALID;
  if (instance != XR_NULL_HANDLE && !Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  for (const Entry& e : kEntries) {
    if (std::strcmp(e.name, name) == 0) {
      *function = e.function;
      return XR_SUCCESS;
    }
  }
  if (std::strcmp(name, "xrGetOpenGLGraphicsRequirementsKHR") == 0 && live && live->extensions.count(XR_KHR_OPENGL_ENABLE_EXTENSION_NAME)) {
    *function = reinterpret_cast<PFN_xrVoidFunction>(&GetOpenGLGraphicsRequirements);
    return XR_SUCCESS;
  }
  return XR_ERROR_FUNCTION_UNSUPPORTED;
}

}  // namespace

Instance* Live() { return live.get(); }

}  // namespace testxr

// The loader's negotiation structures (loader interface version 1); Debian's headers lack them.
extern "C" {
enum XrLoaderInterfaceStructs {
  XR_LOADER_INTERFACE_STRUCT_UNINTIALIZED = 0,
  XR_LOADER_INTERFACE_STRUCT_LOADER_INFO,
  XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST,
  XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST,
};
struct XrNegotiateLoaderInfo {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t minInterfaceVersion;
  uint32_t maxInterfaceVersion;
  XrVersion minApiVersion;
  XrVersion maxApiVersion;
};
struct XrNegotiateRuntimeRequest {
  XrLoaderInterfaceStructs structType;
  uint32_t structVersion;
  size_t structSize;
  uint32_t runtimeInterfaceVersion;
  XrVersion runtimeApiVersion;
  PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};

__attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                                                                 XrNegotiateRuntimeRequest* request) {
  if (!loaderInfo || !request || loaderInfo->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
      request->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST || loaderInfo->minInterfaceVersion > 1 ||
      loaderInfo->maxInterfaceVersion < 1)
    return XR_ERROR_INITIALIZATION_FAILED;
  request->runtimeInterfaceVersion = 1;
  request->runtimeApiVersion = XR_CURRENT_API_VERSION;
  request->getInstanceProcAddr = &testxr::GetInstanceProcAddr;
  return XR_SUCCESS;
}
}
