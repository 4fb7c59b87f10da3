// The test runtime's paths, action sets and actions, suggested bindings checked against the
// profiles it knows, synchronisation, action states and haptics.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/xr_runtime/RuntimeCalls.h"

namespace testxr {
namespace {

// Boolean and float actions both take buttons and scalars, because SyncActions keeps one float per
// hand for either and turns it into 0 or 1 for a boolean action. Action types not listed fit
// nothing.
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

// The sample an action state read gets: one hand, or both combined when no hand is named.
XrResult ReadSample(XrSession session, const XrActionStateGetInfo* info, XrActionType type, Action::Sample& out) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_ACTION_STATE_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
  Action* a = ActionOf(info->action);
  if (!a) return XR_ERROR_HANDLE_INVALID;
  // Each reader passes its own action type, so a float read of a boolean action fails here and is
  // not converted.
  if (a->type != type)
    return Broke(XR_ERROR_ACTION_TYPE_MISMATCH, "an action state read of another type than the action " + a->name);
  if (!a->set->attached) return Broke(XR_ERROR_ACTIONSET_NOT_ATTACHED, "an action state read before attaching");
  // Starts from an inactive sample, so an action without an active hand reads as success with
  // isActive false, not as an error.
  out = {};
  for (Hand h : {Hand::Left, Hand::Right}) {
    // A named hand must be among the action's subaction paths. A listed "/user/head" passes this
    // test but matches neither hand, so its sample stays inactive.
    if (info->subactionPath != XR_NULL_PATH) {
      if (std::find(a->subactions.begin(), a->subactions.end(), info->subactionPath) == a->subactions.end())
        return Broke(XR_ERROR_PATH_UNSUPPORTED, "an action state read for a hand the action " + a->name + " does not list");
      if (info->subactionPath != HandPath(h)) continue;
    }
    const Action::Sample& sample = a->samples[static_cast<size_t>(h)];
    if (!sample.active) continue;
    out.active = true;
    // When no hand is named the stronger input wins: a left value of 0.3 and a right value of 0.8
    // read as 0.8. For vectors the longer one is taken whole, never a mix of the two hands' axes.
    out.value = std::max(out.value, sample.value);
    if (std::hypot(sample.vector.x, sample.vector.y) > std::hypot(out.vector.x, out.vector.y)) out.vector = sample.vector;
    out.changed = out.changed || sample.changed;
    // The combined read reports the most recent change of the active hands.
    out.lastChange = std::max(out.lastChange, sample.lastChange);
  }
  return XR_SUCCESS;
}

}  // namespace

// ---- paths and actions ----

XrResult StringToPath(XrInstance instance, const char* text, XrPath* path) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  // The test for a leading slash comes first, so an empty string is refused before its last
  // character is looked at. "/user/hand/left" passes; "/user//hand", "/user/" and a lone "/" do
  // not.
  if (!text || !path || text[0] != '/' || std::strstr(text, "//") || text[std::strlen(text) - 1] == '/')
    return XR_ERROR_PATH_FORMAT_INVALID;
  *path = Intern(text);
  return XR_SUCCESS;
}

XrResult PathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count, char* buffer) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  // Paths are numbered from 1 up to the size of the table, as 0 is XR_NULL_PATH: with five paths
  // known, 1 to 5 are valid and 6 is not.
  if (path == XR_NULL_PATH || path > live->paths.size()) return XR_ERROR_PATH_INVALID;
  return CopyString(PathName(path), capacity, count, buffer);
}

XrResult CreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* out) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_ACTION_SET_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  if (!ValidName(info->actionSetName))
    return Broke(XR_ERROR_PATH_FORMAT_INVALID, std::string("a bad action set name '") + info->actionSetName + "'");
  if (!info->localizedActionSetName[0]) return Broke(XR_ERROR_LOCALIZED_NAME_INVALID, "an action set without a localised name");
  // Names must be unique among the sets that exist now; a destroyed set's name can be used again.
  for (auto& s : live->actionSets)
    if (s->name == info->actionSetName) return Broke(XR_ERROR_NAME_DUPLICATED, "a duplicate action set name");
  auto set = std::make_unique<ActionSet>();
  set->name = info->actionSetName;
  set->priority = info->priority;
  *out = reinterpret_cast<XrActionSet>(set.get());
  // The handle given out is the address of the set. Moving the unique_ptr into the list does not
  // move the set itself, so the handle stays good until DestroyActionSet erases it.
  live->actionSets.push_back(std::move(set));
  return XR_SUCCESS;
}

XrResult DestroyActionSet(XrActionSet set) {
  ActionSet* s = SetOf(set);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  // Suggested bindings hold plain pointers to actions, and the test reads the set through them.
  // They must go before the set is erased, since that frees its actions.
  for (auto& [profile, bindings] : live->suggested) std::erase_if(bindings, [s](const auto& b) { return b.first->set == s; });
  std::erase_if(live->actionSets, [s](const auto& p) { return p.get() == s; });
  return XR_SUCCESS;
}

XrResult CreateAction(XrActionSet set, const XrActionCreateInfo* info, XrAction* out) {
  ActionSet* s = SetOf(set);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || !out || info->type != XR_TYPE_ACTION_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // Attaching freezes a set: the bindings are resolved at that moment, so an action added later
  // would have none.
  if (s->attached) return Broke(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, "an action created after its set was attached");
  if (!ValidName(info->actionName))
    return Broke(XR_ERROR_PATH_FORMAT_INVALID, std::string("a bad action name '") + info->actionName + "'");
  if (!info->localizedActionName[0]) return Broke(XR_ERROR_LOCALIZED_NAME_INVALID, "an action without a localised name");
  // Only this set is searched, so two sets may each have an action of the same name.
  for (auto& a : s->actions)
    if (a->name == info->actionName) return Broke(XR_ERROR_NAME_DUPLICATED, "a duplicate action name");
  auto a = std::make_unique<Action>();
  // The way back to the set lets the state reads check that it is attached, and lets DestroyAction
  // find the list that owns the action.
  a->set = s;
  a->name = info->actionName;
  a->type = info->actionType;
  for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
    const std::string& p = PathName(info->subactionPaths[i]);
    // The action is still local here, so a bad path in the middle of the list frees it and leaves
    // the set as it was.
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
  // Bindings that point to the action go first. The erase after it frees the action, so nothing
  // may use it from then on.
  for (auto& [profile, bindings] : live->suggested) std::erase_if(bindings, [a](const auto& b) { return b.first == a; });
  std::erase_if(a->set->actions, [a](const auto& p) { return p.get() == a; });
  return XR_SUCCESS;
}

XrResult SuggestInteractionProfileBindings(XrInstance instance, const XrInteractionProfileSuggestedBinding* info) {
  if (!Valid(instance)) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING) return XR_ERROR_VALIDATION_FAILURE;
  const std::string profile = PathName(info->interactionProfile);
  if (!KnownProfile(profile)) return Broke(XR_ERROR_PATH_UNSUPPORTED, "an unknown interaction profile " + profile);
  // One attached set is enough to close the door for all profiles of the instance, as the
  // suggestions have been used by then.
  for (auto& set : live->actionSets)
    if (set->attached) return Broke(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, "bindings suggested after the action sets were attached");
  // Collected aside and stored only when the whole list has passed, so one bad binding leaves an
  // earlier suggestion for this profile in force.
  std::vector<std::pair<Action*, XrPath>> bindings;
  for (uint32_t i = 0; i < info->countSuggestedBindings; ++i) {
    Action* a = ActionOf(info->suggestedBindings[i].action);
    if (!a) return XR_ERROR_HANDLE_INVALID;
    const std::string& path = PathName(info->suggestedBindings[i].binding);
    Hand hand;
    std::string component;
    // The prefix lengths, 16 for left and 17 for right, include the last slash:
    // "/user/hand/left/input/trigger/value" leaves "input/trigger/value" as the component.
    if (path.rfind("/user/hand/left/", 0) == 0) hand = Hand::Left, component = path.substr(16);
    else if (path.rfind("/user/hand/right/", 0) == 0) hand = Hand::Right, component = path.substr(17);
    else return Broke(XR_ERROR_PATH_UNSUPPORTED, profile + ": a binding outside the hands: " + path);
    ComponentKind kind;
    // Looks the component up for this very hand, and on success supplies the kind that is then
    // compared with the action's type.
    if (!ComponentOf(profile, hand, component, kind)) return Broke(XR_ERROR_PATH_UNSUPPORTED, profile + " has no " + path);
    if (!KindFits(a->type, kind))
      return Broke(XR_ERROR_PATH_UNSUPPORTED, profile + ": " + path + " does not fit the action " + a->name);
    bindings.emplace_back(a, info->suggestedBindings[i].binding);
  }
  live->suggested[profile] = std::move(bindings);  // a later suggestion for a profile replaces the earlier
  // Adds an entry for each accepted call, so a profile suggested twice appears twice here although
  // only the later bindings count.
  live->counts.profilesSuggested.push_back(profile);
  return XR_SUCCESS;
}

XrResult AttachSessionActionSets(XrSession session, const XrSessionActionSetsAttachInfo* info) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO) return XR_ERROR_VALIDATION_FAILURE;
  // A session takes its action sets in one call; sets cannot be added to it afterwards.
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
    // Runs after the current profile is set and before the application hears of the change, so a
    // sync made in answer to the event finds the bindings in place. Without a suggestion for the
    // script's profile neither the profile nor an event is set up here.
    ResolveBindings(*s);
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
  // The head counts as connected at all times; the hands follow the script's state, index 0 for
  // left and 1 for right.
  const bool connected = user == "/user/head" || live->hands[user == "/user/hand/left" ? 0 : 1].connected;
  // A disconnected hand gives the null path, while the session keeps its profile for when the hand
  // comes back.
  state->interactionProfile = connected ? s->currentProfile : XR_NULL_PATH;
  return XR_SUCCESS;
}

XrResult SyncActions(XrSession session, const XrActionsSyncInfo* info) {
  Session* s = SessionOf(session);
  if (!s) return XR_ERROR_HANDLE_INVALID;
  if (!info || info->type != XR_TYPE_ACTIONS_SYNC_INFO) return XR_ERROR_VALIDATION_FAILURE;
  ++live->counts.syncs;
  const bool focused = s->state == XR_SESSION_STATE_FOCUSED;
  // All listed sets are checked before a sample is touched, so a refused sync leaves the earlier
  // states whole.
  for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
    ActionSet* set = SetOf(info->activeActionSets[i].actionSet);
    if (!set) return XR_ERROR_HANDLE_INVALID;
    if (!set->attached) return Broke(XR_ERROR_ACTIONSET_NOT_ATTACHED, "xrSyncActions with a set that is not attached");
  }
  auto active = [info](const ActionSet* set) {
    for (uint32_t i = 0; i < info->countActiveActionSets; ++i)
      if (reinterpret_cast<ActionSet*>(info->activeActionSets[i].actionSet) == set) return true;
    return false;
  };
  s->synced = true;
  // Goes through every attached set, not just the ones named in the call, so that actions of a set
  // left out of this sync turn inactive instead of keeping old values.
  for (ActionSet* set : s->attachedSets) {
    for (auto& a : set->actions) {
      for (Hand h : {Hand::Left, Hand::Right}) {
        Action::Sample& sample = a->samples[static_cast<size_t>(h)];
        const HandState& hs = live->hands[static_cast<size_t>(h)];
        const std::vector<std::string>& components = BoundComponents(*a, h);
        Action::Sample next;
        // Four conditions must hold together: focus, the set being part of this sync, a binding
        // for this hand, and a connected controller. If one fails, the fresh sample stays empty.
        next.active = focused && active(set) && !components.empty() && hs.connected;
        if (next.active) {
          for (const std::string& c : components) {
            if (auto v = hs.vectors.find(c); v != hs.vectors.end()) next.vector = v->second;
            if (auto v = hs.values.find(c); v != hs.values.end()) {
              float value = v->second;
              // Thresholds each component before the maximum is taken: 0.5 is still off and 0.6
              // becomes 1. Two buttons bound to one action thus act as an "or".
              if (a->type == XR_ACTION_TYPE_BOOLEAN_INPUT) value = value > 0.5f ? 1.0f : 0.0f;
              next.value = std::max(next.value, value);
            }
          }
        }
        // A change needs the action to be active both before and now. A button already held when
        // the session gains focus therefore reads as pressed but not as changed.
        next.changed = sample.active && next.active &&
                       (next.value != sample.value || next.vector.x != sample.vector.x || next.vector.y != sample.vector.y);
        // Without a change the older time is carried on, also through syncs in which the action is
        // inactive.
        next.lastChange = next.changed ? s->predictedTime : sample.lastChange;
        sample = next;
      }
    }
  }
  // Comes after the loop on purpose: without focus the samples have just been made inactive.
  // XR_SESSION_NOT_FOCUSED is a success code in OpenXR, so it is counted but is no breach.
  if (!focused) {
    ++live->counts.syncsUnfocused;
    return XR_SESSION_NOT_FOCUSED;
  }
  return XR_SUCCESS;
}

XrResult GetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info, XrActionStateBoolean* state) {
  Action::Sample sample;
  // ReadSample makes the checks on session, action and hand; if it fails, its code is passed on
  // and the state stays unwritten. The other state readers work the same way.
  if (XrResult r = ReadSample(session, info, XR_ACTION_TYPE_BOOLEAN_INPUT, sample); r != XR_SUCCESS) return r;
  if (!state || state->type != XR_TYPE_ACTION_STATE_BOOLEAN) return XR_ERROR_VALIDATION_FAILURE;
  // SyncActions has already reduced the value to 0 or 1, so this comparison only turns it into a
  // truth value.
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
  // For a float action the value is passed on as synced, without the threshold a boolean action
  // gets.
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
  // With no hand named this is the longer of the two hands' vectors, chosen in ReadSample.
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
  // A pose action's state tells only whether it is active; the pose itself comes from locating an
  // action space made for it.
  state->isActive = sample.active;
  return XR_SUCCESS;
}

XrResult EnumerateBoundSourcesForAction(XrSession session, const XrBoundSourcesForActionEnumerateInfo*, uint32_t, uint32_t* count,
                                        XrPath*) {
  if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
  // Reports no sources even for an action that has bindings, so an application that shows button
  // names has to manage with an empty list.
  if (count) *count = 0;
  return XR_SUCCESS;
}

XrResult GetInputSourceLocalizedName(XrSession session, const XrInputSourceLocalizedNameGetInfo*, uint32_t capacity,
                                     uint32_t* count, char* buffer) {
  if (!SessionOf(session)) return XR_ERROR_HANDLE_INVALID;
  // The same name serves for each source; the path asked about is not examined.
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
  // A null path means both hands, so one such request adds to the left and the right count alike.
  const bool left = info->subactionPath == HandPath(Hand::Left), right = info->subactionPath == HandPath(Hand::Right);
  if (info->subactionPath != XR_NULL_PATH &&
      std::find(a->subactions.begin(), a->subactions.end(), info->subactionPath) == a->subactions.end())
    return Broke(XR_ERROR_PATH_UNSUPPORTED, "haptics for a hand the action does not list");
  if (left || info->subactionPath == XR_NULL_PATH) ++live->counts.hapticsLeft;
  if (right || info->subactionPath == XR_NULL_PATH) ++live->counts.hapticsRight;
  // Only the last request's strength and length are kept, whether or not it was delivered.
  live->counts.lastHapticAmplitude = vib->amplitude;
  live->counts.lastHapticNanoseconds = vib->duration;
  // For one named hand its own binding decides; for a null path a binding on either hand is
  // enough.
  const bool bound = (!right && !BoundComponents(*a, Hand::Left).empty()) || (!left && !BoundComponents(*a, Hand::Right).empty());
  // A request without focus or binding still succeeds but does not count as delivered. One sent to
  // both hands adds a single delivery, though it raises both hand counts.
  if (s->state == XR_SESSION_STATE_FOCUSED && bound) ++live->counts.hapticsDelivered;
  return XR_SUCCESS;
}

// Vibrations are merely counted and never played, so there is nothing to stop; only the session
// handle is checked.
XrResult StopHapticFeedback(XrSession session, const XrHapticActionInfo*) {
  return SessionOf(session) ? XR_SUCCESS : XR_ERROR_HANDLE_INVALID;
}

}  // namespace testxr
