/*
 * Turns raw backend state into what game code reads, one frame at a time. OnFrameBegin lets the
 * backend fill `next`, copies it into `current`, poses the tracked controllers, hands the frame to
 * the recorder and only then raises events. InputDevice holds just a pointer and a node and looks
 * up `current` at each call, so a handle kept across frames follows the device as it drops out and
 * returns. Haptics run the other way, from a handle through XRInput to the backend, with a copy
 * kept in a ring.
 */
#include "engine/xr/XRInput.h"

#include "engine/render/WindowInput.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/xr/InputFile.h"
#include "engine/xr/XRController.h"
#include "engine/xr/XRManager.h"

namespace engine {

// ---- InputDevice ----

const XRDeviceState* InputDevice::State() const {
  // A default-constructed handle has no input. It and a disconnected device both give null here,
  // so the getters need only one check.
  if (!input) return nullptr;
  const XRDeviceState& s = input->State(node);
  return s.Connected ? &s : nullptr;
}

bool InputDevice::IsValid() const { return State() != nullptr; }

const std::string& InputDevice::Name() const {
  // Returned by reference, so the empty name has to outlive the call.
  static const std::string none;
  const XRDeviceState* s = State();
  return s ? s->Name : none;
}

uint32_t InputDevice::Characteristics() const {
  const XRDeviceState* s = State();
  return s ? s->Characteristics : 0;
}

namespace {
// Copies one member of the state, chosen by pointer to member. `out` is written only once the
// feature check has passed, so a caller's default survives a failed read.
template <class T>
bool Read(const XRDeviceState* s, uint32_t feature, T XRDeviceState::*member, T& out) {
  if (!s || !s->Offers(feature)) return false;
  out = s->*member;
  return true;
}
}  // namespace

bool InputDevice::TryGetThumbstick(Vec2& out) const {
  return Read(State(), XRFeature::Thumbstick, &XRDeviceState::Thumbstick, out);
}
bool InputDevice::TryGetGrip(float& out) const { return Read(State(), XRFeature::Grip, &XRDeviceState::Grip, out); }
bool InputDevice::TryGetTrigger(float& out) const { return Read(State(), XRFeature::Trigger, &XRDeviceState::Trigger, out); }
bool InputDevice::TryGetPrimaryButton(bool& out) const {
  return Read(State(), XRFeature::PrimaryButton, &XRDeviceState::PrimaryButton, out);
}
bool InputDevice::TryGetMenuButton(bool& out) const {
  return Read(State(), XRFeature::MenuButton, &XRDeviceState::MenuButton, out);
}

bool InputDevice::TryGetPose(Vec3& position, Quat& rotation) const {
  const XRDeviceState* s = State();
  if (!s || !s->Offers(XRFeature::Pose)) return false;
  position = s->Position;
  rotation = s->Rotation;
  return true;
}

bool InputDevice::SendHapticImpulse(float amplitude, float seconds) const {
  return input && input->SendHapticImpulse(node, amplitude, seconds);
}

// ---- XRInput ----

XRInput& XRInput::Enable(World& world, std::unique_ptr<XRInputBackend> backend) {
  // Replacing the backend keeps the existing object, so tracked nodes, event listeners, the
  // recorder and handles already given out stay valid.
  if (XRInput* existing = world.Get<XRInput>()) {
    existing->SetBackend(std::move(backend));
    return *existing;
  }
  // The constructor already starts the backend, so Start runs before the input is added as a
  // system.
  XRInput& input = world.Emplace<XRInput>(world, std::move(backend));
  world.AddSystem(input);
  // Nodes enabled before the input existed.
  for (XRController* c : world.FindComponents<XRController>())
    if (c->IsActiveAndEnabled()) input.AddTrackedNode(*c);
  return input;
}

XRInput::XRInput(World& w, std::unique_ptr<XRInputBackend> b) : world(w) {
  trackedNodes.reserve(16);
  SetBackend(std::move(b));
}

XRInput::~XRInput() {
  if (recorder) recorder->Flush();
  world.RemoveSystem(*this);
}

// `b` must not be null, as it is used at once. The previous backend is destroyed by the
// assignment, before the new one starts.
void XRInput::SetBackend(std::unique_ptr<XRInputBackend> b) {
  backend = std::move(b);
  if (XRManager* manager = world.Get<XRManager>()) manager->SetDisplayName(backend->DisplayName());
  backend->Start(world);
}

void XRInput::GetDevicesWithCharacteristics(uint32_t characteristics, std::vector<InputDevice>& out) const {
  out.clear();
  for (int n = 0; n < kXRNodeCount; ++n) {
    const XRDeviceState& s = current.Devices[static_cast<size_t>(n)];
    // Every requested bit must be present: a mask of 0b101 accepts 0b111 but not 0b100. A mask of
    // 0 accepts every connected device.
    if (s.Connected && (s.Characteristics & characteristics) == characteristics) out.emplace_back(this, static_cast<XRNode>(n));
  }
}

bool XRInput::SendHapticImpulse(XRNode node, float amplitude, float seconds) const {
  const XRDeviceState& s = current.Device(node);
  if (!s.Offers(XRFeature::Haptics)) return false;
  // Clamped before it is stored, so the kept record equals what the backend receives.
  amplitude = Clamp01(amplitude);
  seconds = std::max(0.0f, seconds);
  // A ring: the count keeps growing and its remainder picks the slot, so impulse number 65 (count
  // 64) overwrites slot 0.
  haptics[hapticCount % kKeptHaptics] = HapticImpulse{node, amplitude, seconds, world.GetTime().RealtimeSinceStartup()};
  ++hapticCount;
  backend->SendHapticImpulse(node, amplitude, seconds);
  return true;
}

// `i` must be below HapticCount(). After 70 impulses 64 are kept and the oldest is number 6, so i
// = 0 reads slot 6 and i = 63 reads slot 69 % 64 = 5.
const HapticImpulse& XRInput::Haptic(size_t i) const {
  size_t kept = HapticCount();
  size_t oldest = hapticCount - kept;
  return haptics[(oldest + i) % kKeptHaptics];
}

void XRInput::SetRecorder(std::unique_ptr<InputRecorder> r) {
  recorder = std::move(r);
  recorderFailed = false;
  // Restarts the clock difference, so the first frame recorded does not include time from before
  // the recorder was set.
  lastFrameTime = world.GetTime().RealtimeSinceStartup();
}

void XRInput::AddTrackedNode(XRController& c) {
  // A controller listed twice would be posed twice per frame. Enable and the controllers
  // themselves may both add it.
  if (std::find(trackedNodes.begin(), trackedNodes.end(), &c) == trackedNodes.end()) trackedNodes.push_back(&c);
}

void XRInput::RemoveTrackedNode(XRController& c) { std::erase(trackedNodes, &c); }

void XRInput::OnFrameBegin(World& w) {
  // Starts from the last state, so whatever the backend leaves unwritten carries over. Events must
  // not carry over, hence the zero count.
  next.Devices = current.Devices;
  next.Headset = current.Headset;
  next.EventCount = 0;
  backend->ReadFrame(w, next);

  // Taken before `current` is overwritten; the connect and disconnect events below come from
  // comparing the two.
  bool was[kXRNodeCount];
  for (int n = 0; n < kXRNodeCount; ++n) was[n] = current.Devices[static_cast<size_t>(n)].Connected;
  current.Devices = next.Devices;
  current.Headset = next.Headset;
  current.Events = next.Events;
  current.EventCount = next.EventCount;

  for (XRController* c : trackedNodes) c->ApplyPose(current.Device(c->Node));

  const double now = w.GetTime().RealtimeSinceStartup();
  // A duration given through SetFrameDuration wins over the measured one. It is cleared below, so
  // it counts for a single frame.
  frameDuration = pendingDuration ? *pendingDuration : now - lastFrameTime;
  if (recorder && !recorderFailed) {
    if (!recorder->WriteFrame(now, frameDuration, current, w.Get<WindowInput>())) {
      // One failed write ends the recording until SetRecorder is called again, which also keeps
      // the error from being logged every frame.
      recorderFailed = true;
      Log::Error(recorder->Path() + ": the recording could not be written (disk full?); recording stops here");
    }
  }
  lastFrameTime = now;
  pendingDuration.reset();

  // Raised last, so listeners see this frame's devices and controllers already moved to their
  // poses.
  for (int n = 0; n < kXRNodeCount; ++n) {
    bool is = current.Devices[static_cast<size_t>(n)].Connected;
    if (is && !was[n]) DeviceConnected.Invoke(static_cast<XRNode>(n));
    if (!is && was[n]) DeviceDisconnected.Invoke(static_cast<XRNode>(n));
  }
  for (int i = 0; i < current.EventCount; ++i)
    ApplicationPause.Invoke(current.Events[static_cast<size_t>(i)] == ApplicationEvent::Pause);
}

}  // namespace engine
