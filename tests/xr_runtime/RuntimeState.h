// The test headset runtime's state: what the script asks for, the objects the application made and
// the counts the tests read back from the report. One runtime instance per process at a time.
#pragma once

// libepoxy serves OpenGL, EGL and GLX alike (the application's context may be either).
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

#define XR_USE_GRAPHICS_API_OPENGL
#define XR_USE_PLATFORM_EGL
#define XR_USE_PLATFORM_XLIB
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace testxr {

// XR_EXT_user_presence and XR_EXT_local_floor are newer than Debian's headers.
inline constexpr const char* kUserPresenceExtension = "XR_EXT_user_presence";
inline constexpr XrStructureType kTypeEventUserPresenceChanged = static_cast<XrStructureType>(1000470000);
inline constexpr XrStructureType kTypeSystemUserPresenceProperties = static_cast<XrStructureType>(1000470001);
struct EventDataUserPresenceChanged {
  XrStructureType type;
  const void* next;
  XrSession session;
  XrBool32 isUserPresent;
};
struct SystemUserPresenceProperties {
  XrStructureType type;
  void* next;
  XrBool32 supportsUserPresence;
};
inline constexpr const char* kLocalFloorExtension = "XR_EXT_local_floor";
inline constexpr XrReferenceSpaceType kReferenceSpaceLocalFloor = static_cast<XrReferenceSpaceType>(1000426000);

struct Pose {
  XrQuaternionf orientation{0, 0, 0, 1};
  XrVector3f position{0, 0, 0};
};

enum class Hand { Left = 0, Right = 1 };

/// One hand as the script sets it: inputs by component path ("input/squeeze/value").
struct HandState {
  bool connected = true;
  Pose pose;
  std::map<std::string, float> values;
  std::map<std::string, XrVector2f> vectors;
};

/// A change the script makes from a given frame on (frames count the application's xrWaitFrame
/// calls, the first being 0).
struct ScriptStep {
  int64_t frame = 0;
  std::string target;  // "left", "right", "head", "session", "user", "exit", "lose"
  std::vector<std::string> words;
};

struct Script {
  std::string runtimeName = "Croquet Test Runtime";
  std::string systemName = "Croquet Test Headset";
  std::string profile = "/interaction_profiles/khr/simple_controller";
  uint32_t eyeWidth = 320, eyeHeight = 288;
  bool offerUserPresence = true;
  bool offerEgl = true;
  bool offerOpenGl = true;
  bool offerStage = true;
  bool offerLocalFloor = true;
  /// Refuse structures chained to the system properties, as an older validation layer does.
  bool refuseChainedProperties = false;
  std::vector<ScriptStep> steps;  // in frame order
};

/// Reads the script file; returns false with a message for a line it cannot read.
bool ParseScript(const std::string& text, Script& out, std::string& error);

struct ActionSet;
struct Session;

struct Action {
  ActionSet* set = nullptr;
  std::string name;
  XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
  std::vector<XrPath> subactions;
  // Sampled at xrSyncActions, per hand.
  struct Sample {
    bool active = false;
    float value = 0;
    XrVector2f vector{0, 0};
    bool changed = false;
    XrTime lastChange = 0;
  };
  std::array<Sample, 2> samples;
  // Components bound per hand in the current profile ("input/squeeze/value"), from attach on.
  std::array<std::vector<std::string>, 2> bound;
};

struct ActionSet {
  std::string name;
  uint32_t priority = 0;
  bool attached = false;
  std::vector<std::unique_ptr<Action>> actions;
};

struct Space {
  Session* session = nullptr;
  bool reference = true;
  XrReferenceSpaceType referenceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
  Action* action = nullptr;
  XrPath subaction = XR_NULL_PATH;
  Pose offset;
};

struct Swapchain {
  Session* session = nullptr;
  uint32_t width = 0, height = 0;
  uint32_t arraySize = 1;  // 2: both eyes' pictures as layers of each image
  int64_t format = 0;
  std::vector<uint32_t> textures;
  uint32_t next = 0;
  std::vector<uint32_t> acquired;  // acquired, not yet released, oldest first
  bool waited = false;
  int64_t lastReleased = -1;
  int64_t acquireCount = 0, releaseCount = 0;
  XrRect2Di lastRect{};
  uint32_t lastLayer[2] = {0, 0};  // the layer each eye's view last named
};

struct Session {
  XrSessionState state = XR_SESSION_STATE_IDLE;
  bool running = false;  // between xrBeginSession and xrEndSession
  bool exitRequested = false;
  std::string binding;  // "egl" or "xlib"
  void* eglContext = nullptr;
  std::set<Space*> spaces;
  std::set<Swapchain*> swapchains;
  std::vector<ActionSet*> attachedSets;
  XrPath currentProfile = XR_NULL_PATH;
  bool synced = false;
  bool frameWaited = false;
  bool frameBegun = false;
  XrTime predictedTime = 0;
};

struct Counts {
  int64_t waitFrames = 0, beginFrames = 0, endFrames = 0, discardedFrames = 0;
  int64_t projectionLayers = 0, projectionViews = 0, emptyFrames = 0;
  int64_t syncs = 0, syncsUnfocused = 0;
  int64_t hapticsLeft = 0, hapticsRight = 0, hapticsDelivered = 0;
  float lastHapticAmplitude = 0;
  int64_t lastHapticNanoseconds = 0;
  int64_t sessionsCreated = 0, sessionsBegun = 0, sessionsEnded = 0;
  int64_t swapchainsCreated = 0, imagesAcquired = 0, imagesReleased = 0;
  std::vector<std::string> states;  // session states in the order the runtime entered them
  std::vector<std::string> profilesSuggested;
  std::vector<std::string> referenceSpaces;
  std::vector<std::string> enabledExtensions;
  std::string applicationName;
  std::string binding;
  XrRect2Di lastRect{};
  uint32_t swapchainWidth = 0, swapchainHeight = 0;
  int64_t swapchainFormat = 0;
  // Mean colour (0..255) of the last image submitted for the left eye, read when its swapchain
  // is destroyed; -1 when it could not be read.
  std::array<double, 3> lastImageMean{-1, -1, -1};
  std::array<double, 3> lastRightImageMean{-1, -1, -1};
  uint32_t swapchainArraySize = 0;
  std::vector<std::string> errors;  // the application broke a rule: the tests expect none
};

struct Instance {
  Script script;
  std::string reportPath;
  std::set<std::string> extensions;
  bool requirementsQueried = false;
  bool systemQueried = false;
  bool userPresenceEnabled = false;
  bool userPresent = true;
  std::vector<std::string> paths;  // XrPath n names paths[n - 1]
  std::array<XrPath, 2> handPaths{};
  std::map<std::string, XrPath> pathIds;
  std::map<std::string, std::vector<std::pair<Action*, XrPath>>> suggested;  // profile -> (action, binding)
  std::vector<std::unique_ptr<ActionSet>> actionSets;
  Session* session = nullptr;
  std::deque<XrEventDataBuffer> events;
  size_t nextStep = 0;
  // A player standing in the middle of the play area, hands at rest in front.
  std::array<HandState, 2> hands{HandState{true, {{0, 0, 0, 1}, {-0.2f, 1.0f, -0.3f}}, {}, {}},
                                 HandState{true, {{0, 0, 0, 1}, {0.2f, 1.0f, -0.3f}}, {}, {}}};
  Pose head{{0, 0, 0, 1}, {0, 1.6f, 0}};
  XrSessionState targetState = XR_SESSION_STATE_FOCUSED;
  Counts counts;
};

void WriteReport(const Instance& instance);
const char* StateName(XrSessionState state);

// Interaction profiles the runtime knows: each component path valid under a hand, with its kind.
// (Xlib defines Bool as a macro: hence Button and Scalar.)
enum class ComponentKind { Button, Scalar, Vector2, Pose, Haptic };
/// False when `profile` is not known; `kind` is set when the component exists for that hand.
bool KnownProfile(const std::string& profile);
bool ComponentOf(const std::string& profile, Hand hand, const std::string& component, ComponentKind& kind);

}  // namespace testxr
