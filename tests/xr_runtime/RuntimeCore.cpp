// The test runtime's common ground: its one live instance, quaternion and pose arithmetic, handle
// look-ups, paths, session state changes and the script's steps, and where each space is.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/xr_runtime/RuntimeCalls.h"

namespace testxr {

std::unique_ptr<Instance> live;

namespace {

// Orders the states Settle moves between; every other state, such as STOPPING, counts as 0.
int Rank(XrSessionState s) {
  switch (s) {
    case XR_SESSION_STATE_SYNCHRONIZED: return 1;
    case XR_SESSION_STATE_VISIBLE: return 2;
    case XR_SESSION_STATE_FOCUSED: return 3;
    default: return 0;
  }
}

// Checks the word count before writing anything, so a short line leaves `out` as the caller filled
// it and the defaults hold. A word that is no number reads as 0, as strtof does.
bool ReadFloats(const std::vector<std::string>& words, size_t from, float* out, size_t n) {
  if (words.size() < from + n) return false;
  for (size_t i = 0; i < n; ++i) out[i] = std::strtof(words[from + i].c_str(), nullptr);
  return true;
}

// Carries out one script step on `live`. Head, hands, target state and presence are stored with or
// without a session; the events that tell the application need one. An unknown target does
// nothing.
void ApplyStep(const ScriptStep& step) {
  Instance& in = *live;
  Session* s = in.session;
  const auto& w = step.words;
  if (step.target == "session" && !w.empty()) {
    in.targetState = w[0] == "visible"        ? XR_SESSION_STATE_VISIBLE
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
    // Position is required and orientation optional: `pose 0 1.7 0` is 4 words, enough for 1 + 3
    // but not for 4 + 4, so the rotation stays the identity preset in `v`. With fewer than three
    // numbers the pose goes back to the origin.
    if (ReadFloats(w, 1, v, 3)) ReadFloats(w, 4, v + 3, 4);
    in.head = {{v[3], v[4], v[5], v[6]}, {v[0], v[1], v[2]}};
  } else if ((step.target == "left" || step.target == "right") && !w.empty()) {
    HandState& h = in.hands[step.target == "left" ? 0 : 1];
    float v[7] = {0, 0, 0, 0, 0, 0, 1};
    if (w[0] == "pose") {
      if (ReadFloats(w, 1, v, 3)) ReadFloats(w, 4, v + 3, 4);
      h.pose = {{v[3], v[4], v[5], v[6]}, {v[0], v[1], v[2]}};
    } else if (w[0] == "connected") {
      // `connected` with no value counts as disconnected, and so does 0; any other word connects.
      h.connected = w.size() > 1 && w[1] != "0";
      if (s && !s->attachedSets.empty()) {
        XrEventDataInteractionProfileChanged e{XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED};
        e.session = reinterpret_cast<XrSession>(s);
        PushEvent(&e, sizeof e);
      }
    } else if (w.size() == 3 && ReadFloats(w, 1, v, 2)) {
      // A name and exactly two numbers set a vector; with any other count the first number sets a
      // scalar under that name, and a name alone changes nothing.
      h.vectors[w[0]] = {v[0], v[1]};
    } else if (ReadFloats(w, 1, v, 1)) {
      h.values[w[0]] = v[0];
    }
  }
}

}  // namespace

// ---- small helpers ----

XrQuaternionf Mul(XrQuaternionf a, XrQuaternionf b) {
  // The Hamilton product: rotating by the result is rotating by `b` first, then by `a`.
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
XrQuaternionf Conj(XrQuaternionf q) { return {-q.x, -q.y, -q.z, q.w}; }
// Computes q p q* with the vector as a quaternion of w = 0. `q` must have unit length, or the
// vector is scaled by the square of that length.
XrVector3f Rotate(XrQuaternionf q, XrVector3f v) {
  XrQuaternionf p{v.x, v.y, v.z, 0};
  XrQuaternionf r = Mul(Mul(q, p), Conj(q));
  return {r.x, r.y, r.z};
}
Pose Compose(const Pose& a, const Pose& b) {
  XrVector3f t = Rotate(a.orientation, b.position);
  return {Mul(a.orientation, b.orientation), {a.position.x + t.x, a.position.y + t.y, a.position.z + t.z}};
}
// From p' = R p + t follows p = R* p' - R* t, so the position has to be rotated back as well as
// negated. This holds for unit quaternions, whose conjugate is their inverse.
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

// The same two-call pattern as Enumerate, with the terminating zero counted: for `abc` the count
// is 4 and a capacity of 3 is too small.
XrResult CopyString(const std::string& s, uint32_t capacity, uint32_t* count, char* out) {
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = static_cast<uint32_t>(s.size() + 1);
  if (capacity == 0) return XR_SUCCESS;
  if (capacity < s.size() + 1) return XR_ERROR_SIZE_INSUFFICIENT;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return XR_SUCCESS;
}

// The handle is an address that is compared but not read through, so a value that points nowhere
// is refused without being followed. The look-ups below work the same way.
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
  // A new string enters the map with 0 as a placeholder, then gets the size after the push as its
  // ID: the first string gets 1 and sits at index 0, which leaves 0 for XR_NULL_PATH. A known
  // string returns its old ID.
  auto [it, fresh] = live->pathIds.try_emplace(s, 0);
  if (fresh) {
    live->paths.push_back(s);
    it->second = live->paths.size();
  }
  return it->second;
}
XrPath HandPath(Hand h) { return live->handPaths[static_cast<size_t>(h)]; }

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

// Sets the state, logs its name in the report and queues the event in one place, so that the three
// agree. The event carries the session's last predicted display time.
void EnterState(Session& s, XrSessionState state) {
  s.state = state;
  live->counts.states.push_back(StateName(state));
  XrEventDataSessionStateChanged e{XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED};
  e.session = reinterpret_cast<XrSession>(&s);
  e.state = state;
  e.time = s.predictedTime;
  PushEvent(&e, sizeof e);
}

// Moves a running session through the states between where it is and where the script wants it.
void Settle(Session& s) {
  if (!s.running) return;
  // An exit request overrides the script's target: a focused session goes VISIBLE, SYNCHRONIZED,
  // STOPPING, one event each, and later calls find rank 0 and add nothing.
  if (s.exitRequested) {
    while (Rank(s.state) > 1)
      EnterState(s, s.state == XR_SESSION_STATE_FOCUSED ? XR_SESSION_STATE_VISIBLE : XR_SESSION_STATE_SYNCHRONIZED);
    if (s.state == XR_SESSION_STATE_SYNCHRONIZED) EnterState(s, XR_SESSION_STATE_STOPPING);
    return;
  }
  // The climb picks VISIBLE only from rank 1, so it counts on the session having reached
  // SYNCHRONIZED. From there a focused target yields VISIBLE, then FOCUSED.
  const int want = Rank(live->targetState);
  while (Rank(s.state) < want) EnterState(s, Rank(s.state) == 1 ? XR_SESSION_STATE_VISIBLE : XR_SESSION_STATE_FOCUSED);
  while (Rank(s.state) > want)
    EnterState(s, s.state == XR_SESSION_STATE_FOCUSED ? XR_SESSION_STATE_VISIBLE : XR_SESSION_STATE_SYNCHRONIZED);
}

void ApplyDueSteps() {
  Instance& in = *live;
  // Stops at the first step not yet due, so steps have to be listed by rising frame; one placed
  // after a later frame waits behind it. WaitFrame calls this before adding to waitFrames, so a
  // step for frame 0 runs in the first xrWaitFrame.
  while (in.nextStep < in.script.steps.size() && in.script.steps[in.nextStep].frame <= in.counts.waitFrames)
    ApplyStep(in.script.steps[in.nextStep++]);
}

// ---- poses ----

Pose ReferencePose(XrReferenceSpaceType type) {
  if (type == XR_REFERENCE_SPACE_TYPE_VIEW) return live->head;
  if (type == XR_REFERENCE_SPACE_TYPE_LOCAL) return {{0, 0, 0, 1}, {0, kLocalHeight, 0}};
  return {};  // stage and local floor: the floor below the play area's centre
}

// Resolves every action's bindings in the session's current profile, per hand (at attach: the
// frame calls then look them up without allocating).
void ResolveBindings(const Session& s) {
  const std::string& profile = PathName(s.currentProfile);
  auto it = live->suggested.find(profile);
  for (ActionSet* set : s.attachedSets) {
    for (auto& a : set->actions) {
      for (Hand h : {Hand::Left, Hand::Right}) {
        std::vector<std::string>& bound = a->bound[static_cast<size_t>(h)];
        // Cleared for each action and hand, so a profile without suggestions leaves nothing from
        // an earlier one.
        bound.clear();
        if (it == live->suggested.end()) continue;
        const std::string prefix = h == Hand::Left ? "/user/hand/left/" : "/user/hand/right/";
        for (const auto& [action, binding] : it->second) {
          const std::string& path = PathName(binding);
          // rfind at position 0 tests for the prefix alone. `/user/hand/left/input/aim/pose` is
          // stored as `input/aim/pose` for the left hand; a path under neither hand is not stored.
          if (action == a.get() && path.rfind(prefix, 0) == 0) bound.push_back(path.substr(prefix.size()));
        }
      }
    }
  }
}

// The components `a` is bound to on one hand in the current profile (none: unbound).
const std::vector<std::string>& BoundComponents(const Action& a, Hand hand) { return a.bound[static_cast<size_t>(hand)]; }

bool SpacePose(const Space& sp, Pose& out) {
  if (sp.reference) {
    out = Compose(ReferencePose(sp.referenceType), sp.offset);
    return true;
  }
  // Left is tried first: a space with no subaction path takes the left hand if it is connected and
  // bound, else the right. `out` is not written when neither fits.
  for (Hand h : {Hand::Left, Hand::Right}) {
    if (sp.subaction != XR_NULL_PATH && sp.subaction != HandPath(h)) continue;
    const std::vector<std::string>& components = BoundComponents(*sp.action, h);
    const HandState& hs = live->hands[static_cast<size_t>(h)];
    if (!hs.connected || components.empty()) continue;
    Pose hand = hs.pose;
    // The aim pose sits 5 cm ahead of the grip pose, so that a test can tell them apart.
    if (std::find(components.begin(), components.end(), "input/aim/pose") != components.end())
      hand = Compose(hand, Pose{{0, 0, 0, 1}, {0, 0, -0.05f}});
    // The application's offset comes last, so it is measured along the axes of the hand, or of its
    // aim pose.
    out = Compose(hand, sp.offset);
    return true;
  }
  return false;
}

}  // namespace testxr
