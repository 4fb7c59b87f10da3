/*
 * Turns controller input from OpenXR actions into the two hands' device states. Create makes the
 * action set and suggests bindings on the instance; Attach then builds the pose spaces and ties
 * the set to a session. After that Sync samples the actions once per frame and ReadHands reads
 * that sample, so their order matters. RefreshProfiles keeps the profile and name of each hand,
 * and a hand without a profile reads as disconnected. The handles stay with the object until
 * Destroy, which the destructor also calls.
 */
#include "engine/xr/openxr/OpenXrActions.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/Log.h"
#include "engine/xr/openxr/OpenXrConvert.h"

namespace engine::openxr {
namespace {

// Create copies both strings with strcpy into OpenXR's fixed arrays, so they must fit there.
// OpenXR also limits name to lower-case letters, digits, '-', '_' and '.'.
struct ActionInfo {
  const char* name;
  const char* localized;
  // Has to agree with the xrGetActionState function ReadHands uses for the action; a mismatch
  // makes that call fail, and the feature then reads as not offered.
  XrActionType type;
};
// Indexed by OpenXrActions::Kind.
constexpr ActionInfo kActions[] = {
    {"grip", "Grip", XR_ACTION_TYPE_FLOAT_INPUT},
    {"trigger", "Trigger", XR_ACTION_TYPE_FLOAT_INPUT},
    {"thumbstick", "Thumbstick", XR_ACTION_TYPE_VECTOR2F_INPUT},
    {"primary", "Primary button", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {"menu", "Menu button", XR_ACTION_TYPE_BOOLEAN_INPUT},
    {"grip_pose", "Grip pose", XR_ACTION_TYPE_POSE_INPUT},
    {"aim_pose", "Aim pose", XR_ACTION_TYPE_POSE_INPUT},
    {"haptic", "Haptics", XR_ACTION_TYPE_VIBRATION_OUTPUT},
};

// One suggested binding: an action and the component under "/user/hand/<hand>/"; hand 'b' binds
// both hands.
struct Bind {
  // Index into kActions and OpenXrActions::actions.
  int action;
  char hand;  // 'l', 'r' or 'b'
  const char* component;
};

// Every profile binds both poses and haptics; the rest maps the game's buttons onto what each
// controller has. Where a profile lacks a button the game's action stays unbound (its feature
// reads as not offered). Stand-ins: the simple controller's one button is grip and trigger; the
// left B button is the menu button where the system button is the runtime's own
// (index_controller); a trackpad is the thumbstick where there is none (vive_controller).
struct ProfileBindings {
  const char* profile;
  std::vector<Bind> binds;
};

const std::vector<ProfileBindings>& Bindings() {
  // Kind is private to OpenXrActions, so its first five values are repeated here: G is Grip (0), M
  // is Menu (4). The two lists must be changed together.
  enum { G = 0, T = 1, S = 2, P = 3, M = 4 };
  // Built at the first call and kept. The rows refer to profiles by index, so reordering
  // kSuggestedProfiles without reordering the rows would give a controller another one's
  // components.
  static const std::vector<ProfileBindings> table = {
      {kSuggestedProfiles[0], {{G, 'b', "input/select/click"}, {T, 'b', "input/select/click"}, {M, 'b', "input/menu/click"}}},
      {kSuggestedProfiles[1],
       {{G, 'b', "input/squeeze/value"},
        {T, 'b', "input/trigger/value"},
        {S, 'b', "input/thumbstick"},
        {P, 'l', "input/x/click"},
        {P, 'r', "input/a/click"},
        {M, 'l', "input/menu/click"}}},
      {kSuggestedProfiles[2],
       {{G, 'b', "input/squeeze/value"},
        {T, 'b', "input/trigger/value"},
        {S, 'b', "input/thumbstick"},
        {P, 'b', "input/a/click"},
        {M, 'l', "input/b/click"}}},
      {kSuggestedProfiles[3],
       {{G, 'b', "input/squeeze/click"},
        {T, 'b', "input/trigger/value"},
        {S, 'b', "input/trackpad"},
        {M, 'b', "input/menu/click"}}},
      {kSuggestedProfiles[4],
       {{G, 'b', "input/squeeze/click"},
        {T, 'b', "input/trigger/value"},
        {S, 'b', "input/thumbstick"},
        {M, 'b', "input/menu/click"}}},
  };
  return table;
}

XrPath Path(XrInstance instance, const std::string& text) {
  // Starts as the null path, so callers get a defined value even when the conversion fails.
  XrPath p = XR_NULL_PATH;
  xrStringToPath(instance, text.c_str(), &p);
  return p;
}

// Takes the last segment of the profile path and adds the side:
// "/interaction_profiles/khr/simple_controller" gives "simple_controller - Left". No profile, or a
// path that cannot be read back, gives an empty name.
std::string ProfileDeviceName(XrInstance instance, XrPath profile, bool left) {
  char buffer[XR_MAX_PATH_LENGTH] = {};
  uint32_t length = 0;
  if (profile == XR_NULL_PATH || XR_FAILED(xrPathToString(instance, profile, sizeof buffer, &length, buffer))) return {};
  const char* tail = std::strrchr(buffer, '/');
  return std::string(tail ? tail + 1 : buffer) + (left ? " - Left" : " - Right");
}

}  // namespace

OpenXrActions::~OpenXrActions() { Destroy(); }

// Needs the instance but no session, and must come before Attach: OpenXR refuses suggestions once
// the action set is attached. An error returns at once and leaves the handles made so far to
// Destroy.
Result<void> OpenXrActions::Create(XrInstance inst) {
  instance = inst;
  hands[0].path = Path(instance, "/user/hand/left");
  hands[1].path = Path(instance, "/user/hand/right");
  XrActionSetCreateInfo setInfo{XR_TYPE_ACTION_SET_CREATE_INFO};
  std::strcpy(setInfo.actionSetName, "gameplay");
  std::strcpy(setInfo.localizedActionSetName, "Gameplay");
  if (XrResult r = xrCreateActionSet(instance, &setInfo, &set); XR_FAILED(r)) return Error{Failed("xrCreateActionSet", r)};
  // One action serves both hands; these subaction paths are what lets ReadHands and Haptic address
  // a single hand.
  const XrPath both[2] = {hands[0].path, hands[1].path};
  for (int k = 0; k < kActionCount; ++k) {
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    std::strcpy(info.actionName, kActions[k].name);
    std::strcpy(info.localizedActionName, kActions[k].localized);
    info.actionType = kActions[k].type;
    info.countSubactionPaths = 2;
    info.subactionPaths = both;
    if (XrResult r = xrCreateAction(set, &info, &actions[static_cast<size_t>(k)]); XR_FAILED(r))
      return Error{Failed((std::string("xrCreateAction(") + kActions[k].name + ")").c_str(), r)};
  }

  int accepted = 0;
  std::vector<XrActionSuggestedBinding> suggested;
  for (const ProfileBindings& p : Bindings()) {
    suggested.clear();
    // Turns one bind into full paths: 'l' or 'r' gives one, while 'b' with "input/trigger/value"
    // gives "/user/hand/left/input/trigger/value" and its counterpart under right.
    auto add = [&](int action, char hand, const char* component) {
      for (char h : {'l', 'r'}) {
        if (hand != 'b' && hand != h) continue;
        std::string path = std::string(h == 'l' ? "/user/hand/left/" : "/user/hand/right/") + component;
        suggested.push_back({actions[static_cast<size_t>(action)], Path(instance, path)});
      }
    };
    add(GripPose, 'b', "input/grip/pose");
    add(AimPose, 'b', "input/aim/pose");
    add(Vibration, 'b', "output/haptic");
    for (const Bind& b : p.binds) add(b.action, b.hand, b.component);
    // A later suggestion for the same profile replaces the earlier one, so all binds of a profile
    // have to go into a single call.
    XrInteractionProfileSuggestedBinding info{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
    info.interactionProfile = Path(instance, p.profile);
    info.countSuggestedBindings = static_cast<uint32_t>(suggested.size());
    info.suggestedBindings = suggested.data();
    if (XrResult r = xrSuggestInteractionProfileBindings(instance, &info); XR_FAILED(r))
      Log::Warning(std::string("OpenXR: the runtime refuses the bindings for ") + p.profile + " (" + ResultName(r) + ")");
    else ++accepted;
  }
  // One accepted profile is enough to go on; this is an error only when each of them was refused.
  if (accepted == 0) return Error{"the runtime accepts no controller bindings"};
  return {};
}

// Works once per session, since OpenXR attaches action sets a single time and fixes their actions
// and bindings from then on.
Result<void> OpenXrActions::Attach(XrSession s) {
  session = s;
  for (Hand& h : hands) {
    XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    info.subactionPath = h.path;
    // The rest of the pose is zero, and a quaternion of four zeros is no rotation: OpenXR would
    // refuse it as an invalid pose.
    info.poseInActionSpace.orientation.w = 1.0f;
    info.action = actions[GripPose];
    if (XrResult r = xrCreateActionSpace(session, &info, &h.gripSpace); XR_FAILED(r))
      return Error{Failed("xrCreateActionSpace(grip)", r)};
    info.action = actions[AimPose];
    if (XrResult r = xrCreateActionSpace(session, &info, &h.aimSpace); XR_FAILED(r))
      return Error{Failed("xrCreateActionSpace(aim)", r)};
  }
  XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
  attach.countActionSets = 1;
  attach.actionSets = &set;
  if (XrResult r = xrAttachSessionActionSets(session, &attach); XR_FAILED(r)) return Error{Failed("xrAttachSessionActionSets", r)};
  // A hand with no profile yet gets one later, through the profile-changed event.
  RefreshProfiles();
  return {};
}

void OpenXrActions::RefreshProfiles() {
  // Before Attach and after Destroy there is no session to ask.
  if (session == XR_NULL_HANDLE) return;
  for (size_t i = 0; i < hands.size(); ++i) {
    XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
    // A failed query counts as no profile, which makes ReadHands report the hand as disconnected.
    hands[i].profile = XR_SUCCEEDED(xrGetCurrentInteractionProfile(session, hands[i].path, &state)) ? state.interactionProfile
                                                                                                    : XR_NULL_PATH;
    names[i] = ProfileDeviceName(instance, hands[i].profile, i == 0);
  }
}

void OpenXrActions::Sync() {
  // The null subaction path is a wildcard: it activates the set for both hands together.
  XrActiveActionSet active{set, XR_NULL_PATH};
  XrActionsSyncInfo info{XR_TYPE_ACTIONS_SYNC_INFO};
  info.countActiveActionSets = 1;
  info.activeActionSets = &active;
  xrSyncActions(session, &info);  // XR_SESSION_NOT_FOCUSED leaves every action inactive
}

bool OpenXrActions::LocateHand(XrSpace handSpace, XrSpace space, XrTime time, float floorOffset, XRDeviceState& d) const {
  XrSpaceLocation loc{XR_TYPE_SPACE_LOCATION};
  if (XR_FAILED(xrLocateSpace(handSpace, space, time, &loc))) return false;
  constexpr XrSpaceLocationFlags valid = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
  if ((loc.locationFlags & valid) != valid) return false;
  d.Position = ToGame(loc.pose.position) + Vec3(0.0f, floorOffset, 0.0f);
  d.Rotation = ToGame(loc.pose.orientation);
  return true;
}

// Features is rebuilt from zero for each hand, one bit per action that could be read and is
// active. The value of an inactive action is not reset, so readers have to go by the bit and not
// by the value.
void OpenXrActions::ReadHands(XrSpace space, XrTime time, float floorOffset, XRFrameInput& frame) const {
  for (size_t i = 0; i < hands.size(); ++i) {
    const Hand& h = hands[i];
    XRDeviceState& d = frame.Device(i == 0 ? XRNode::LeftHand : XRNode::RightHand);
    d.Connected = h.profile != XR_NULL_PATH;
    // The name rarely changes, so the string is copied only when it differs.
    if (d.Name != names[i]) d.Name = names[i];
    d.Characteristics = XRCharacteristic::HeldInHand | XRCharacteristic::TrackedDevice | XRCharacteristic::Controller |
                        (i == 0 ? XRCharacteristic::Left : XRCharacteristic::Right);
    d.Features = 0;
    if (!d.Connected) continue;
    // An output has no state to query, so having a profile is enough: Create suggests the haptic
    // output for every one of them.
    d.Features |= XRFeature::Haptics;
    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.subactionPath = h.path;
    XrActionStateFloat f{XR_TYPE_ACTION_STATE_FLOAT};
    get.action = actions[Grip];
    if (XR_SUCCEEDED(xrGetActionStateFloat(session, &get, &f)) && f.isActive)
      d.Grip = f.currentState, d.Features |= XRFeature::Grip;
    // A fresh state, with the type set again, so that nothing of the grip reading carries over.
    f = {XR_TYPE_ACTION_STATE_FLOAT};
    get.action = actions[Trigger];
    if (XR_SUCCEEDED(xrGetActionStateFloat(session, &get, &f)) && f.isActive)
      d.Trigger = f.currentState, d.Features |= XRFeature::Trigger;
    XrActionStateVector2f v{XR_TYPE_ACTION_STATE_VECTOR2F};
    get.action = actions[Thumbstick];
    if (XR_SUCCEEDED(xrGetActionStateVector2f(session, &get, &v)) && v.isActive) {
      d.Thumbstick = Vec2(v.currentState.x, v.currentState.y);  // +y pushed forward in both conventions
      d.Features |= XRFeature::Thumbstick;
    }
    XrActionStateBoolean b{XR_TYPE_ACTION_STATE_BOOLEAN};
    get.action = actions[Primary];
    if (XR_SUCCEEDED(xrGetActionStateBoolean(session, &get, &b)) && b.isActive)
      d.PrimaryButton = b.currentState, d.Features |= XRFeature::PrimaryButton;
    b = {XR_TYPE_ACTION_STATE_BOOLEAN};
    get.action = actions[Menu];
    if (XR_SUCCEEDED(xrGetActionStateBoolean(session, &get, &b)) && b.isActive)
      d.MenuButton = b.currentState, d.Features |= XRFeature::MenuButton;
    // The device pose is the grip pose (where the hand holds the controller: the racket's
    // handle); the aim pose stands in when a runtime tracks only that.
    XrActionStatePose pose{XR_TYPE_ACTION_STATE_POSE};
    get.action = actions[GripPose];
    // An active pose action can still lack a valid location for this time, so both are checked
    // before the aim pose gets its turn.
    bool located = XR_SUCCEEDED(xrGetActionStatePose(session, &get, &pose)) && pose.isActive &&
                   LocateHand(h.gripSpace, space, time, floorOffset, d);
    if (!located) {
      pose = {XR_TYPE_ACTION_STATE_POSE};
      get.action = actions[AimPose];
      located = XR_SUCCEEDED(xrGetActionStatePose(session, &get, &pose)) && pose.isActive &&
                LocateHand(h.aimSpace, space, time, floorOffset, d);
    }
    // With neither pose located the hand stays connected and keeps its buttons, but offers no
    // pose.
    if (located) d.Features |= XRFeature::Pose;
  }
}

// The head is turned away because the haptic action exists for the hands only.
bool OpenXrActions::Haptic(XRNode node, float amplitude, float seconds) const {
  if (session == XR_NULL_HANDLE || node == XRNode::Head) return false;
  XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO};
  info.action = actions[Vibration];
  info.subactionPath = hands[node == XRNode::LeftHand ? 0 : 1].path;
  // XrDuration counts nanoseconds: 0.1f widened to double is about 0.1000000015, which rounds to
  // 100000 microseconds and becomes 100000000 ns. Zero and negative seconds take the runtime's
  // minimum.
  XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
  vibration.amplitude = amplitude;
  // Whole microseconds: 0.1f s is 100 ms, not 100.000001 ms.
  vibration.duration = seconds > 0.0f ? static_cast<XrDuration>(std::llround(static_cast<double>(seconds) * 1e6)) * 1000
                                      : XR_MIN_HAPTIC_DURATION;
  vibration.frequency = XR_FREQUENCY_UNSPECIFIED;
  // XR_SESSION_NOT_FOCUSED counts as success here, so true means the request was taken, not that
  // the hand felt it.
  return XR_SUCCEEDED(xrApplyHapticFeedback(session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration)));
}

// The spaces go first, while the actions they were made from still exist. Each handle is nulled
// afterwards, so a second call, such as the destructor's after an explicit Destroy, finds nothing
// left to release.
void OpenXrActions::Destroy() {
  for (Hand& h : hands) {
    if (h.gripSpace != XR_NULL_HANDLE) xrDestroySpace(h.gripSpace);
    if (h.aimSpace != XR_NULL_HANDLE) xrDestroySpace(h.aimSpace);
    h.gripSpace = h.aimSpace = XR_NULL_HANDLE;
  }
  // Destroying the set destroys its actions.
  if (set != XR_NULL_HANDLE) xrDestroyActionSet(set);
  set = XR_NULL_HANDLE;
  actions = {};
  session = XR_NULL_HANDLE;
}

}  // namespace engine::openxr
