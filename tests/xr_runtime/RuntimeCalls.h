// The test runtime's functions as its source files share them: helpers, and every entry point the
// dispatch table hands to the loader. None is exported (the library hides all but the
// negotiation), so the names cannot clash with the loader's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/xr_runtime/RuntimeState.h"

namespace testxr {

// Nanoseconds, given to the first frame waited for. It must stay above zero, because LocateSpace
// and LocateViews refuse a time of 0 or less.
inline constexpr XrTime kFirstDisplayTime = 1'000'000'000;
// Nanoseconds: 1,000,000,000 / 90 = 11,111,111.1, with the fraction dropped. WaitFrame multiplies
// it by the frame count, so 90 frames come to 999,999,990 ns, 10 ns short of a second.
inline constexpr XrDuration kFramePeriod = 11'111'111;  // 90 Hz
// Metres. ReferencePose puts the local space here, so the local origin reads y = 1.6 in the stage
// and the stage's origin reads y = -1.6 in the local space.
inline constexpr float kLocalHeight = 1.6f;             // the local space's origin above the stage floor
// Metres from the head's centre to each eye; LocateViews uses it once to each side, so the eyes
// stand 0.064 apart.
inline constexpr float kHalfIpd = 0.032f;
// Must be at least 2: AcquireSwapchainImage refuses to hand out the last free image, so with 3 an
// application can hold 2 at once, and with 1 it could acquire none.
inline constexpr uint32_t kImagesPerSwapchain = 3;
// The one system ID the calls in RuntimeFrames.cpp accept. It is not 0, which OpenXR keeps for the
// null system.
inline constexpr XrSystemId kSystem = 1;

/// The one instance (null when none).
extern std::unique_ptr<Instance> live;

// ---- helpers (RuntimeCore.cpp) ----
XrQuaternionf Mul(XrQuaternionf a, XrQuaternionf b);
XrQuaternionf Conj(XrQuaternionf q);
XrVector3f Rotate(XrQuaternionf q, XrVector3f v);
// Order matters: `b` is expressed in the frame of `a`, and the result is `b` in the frame that `a`
// itself is expressed in.
Pose Compose(const Pose& a, const Pose& b);
Pose Inverse(const Pose& a);
Pose FromXr(const XrPosef& p);
XrPosef ToXr(const Pose& p);
/// Notes a rule the application broke (the report's "errors").
void Fault(const std::string& what);
// Records the fault and hands `result` back, so a check can report and refuse in one return
// statement. Fault alone serves where the call goes on regardless; a plain error return leaves the
// report untouched.
XrResult Broke(XrResult result, const std::string& what);
XrResult CopyString(const std::string& s, uint32_t capacity, uint32_t* count, char* out);
// The two-call pattern OpenXR uses for lists: call with capacity 0 to learn the size, then again
// with room for it. With 3 items, capacity 0 gives count 3 and success, capacity 2 gives count 3
// and XR_ERROR_SIZE_INSUFFICIENT, and capacity 3 or more copies all three.
template <class T>
XrResult Enumerate(const std::vector<T>& items, uint32_t capacity, uint32_t* count, T* out) {
  if (!count) return XR_ERROR_VALIDATION_FAILURE;
  *count = static_cast<uint32_t>(items.size());
  // Returns before `out` is touched, so a caller that only wants the count may pass null for it.
  if (capacity == 0) return XR_SUCCESS;
  // All or nothing: too small a buffer gets no items, while the count already tells how much room
  // is needed.
  if (capacity < items.size()) return XR_ERROR_SIZE_INSUFFICIENT;
  for (size_t i = 0; i < items.size(); ++i) out[i] = items[i];
  return XR_SUCCESS;
}
bool Valid(XrInstance i);
Session* SessionOf(XrSession s);
Space* SpaceOf(XrSpace s);
Swapchain* SwapchainOf(XrSwapchain s);
ActionSet* SetOf(XrActionSet s);
Action* ActionOf(XrAction a);
// Gives an empty string for XR_NULL_PATH or an ID that was not handed out.
const std::string& PathName(XrPath p);
// Needs a live instance, as do HandPath, PushEvent, EnterState and ApplyDueSteps.
XrPath Intern(const std::string& s);
XrPath HandPath(Hand h);
bool ValidName(const char* name);
// `data` must be a complete OpenXR event structure, type first, no larger than XrEventDataBuffer.
void PushEvent(const void* data, size_t size);
void EnterState(Session& s, XrSessionState state);
/// Moves a running session through the states between where it is and where the script wants it.
void Settle(Session& s);
/// Applies the script's steps whose frame has come.
void ApplyDueSteps();
Pose ReferencePose(XrReferenceSpaceType type);
// Has to run after the session's attached sets and current profile are set, since it reads both;
// BoundComponents and SpacePose see only what it last stored.
void ResolveBindings(const Session& s);
const std::vector<std::string>& BoundComponents(const Action& a, Hand hand);
/// Where a space is in the stage's frame; false when it cannot be located (an unbound hand).
bool SpacePose(const Space& sp, Pose& out);

// ---- instance and session (Runtime.cpp) ----
XrResult GetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);
XrResult EnumerateApiLayerProperties(uint32_t capacity, uint32_t* count, XrApiLayerProperties* props);
XrResult EnumerateInstanceExtensionProperties(const char* layer, uint32_t capacity, uint32_t* count, XrExtensionProperties* props);
XrResult CreateInstance(const XrInstanceCreateInfo* info, XrInstance* out);
XrResult DestroyInstance(XrInstance instance);
XrResult GetInstanceProperties(XrInstance instance, XrInstanceProperties* props);
XrResult PollEvent(XrInstance instance, XrEventDataBuffer* buffer);
XrResult ResultToString(XrInstance instance, XrResult value, char buffer[XR_MAX_RESULT_STRING_SIZE]);
XrResult StructureTypeToString(XrInstance instance, XrStructureType value, char buffer[XR_MAX_STRUCTURE_NAME_SIZE]);
XrResult GetSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* id);
XrResult GetSystemProperties(XrInstance instance, XrSystemId system, XrSystemProperties* props);
XrResult EnumerateEnvironmentBlendModes(XrInstance instance, XrSystemId system, XrViewConfigurationType type, uint32_t capacity,
                                        uint32_t* count, XrEnvironmentBlendMode* modes);
XrResult GetOpenGLGraphicsRequirements(XrInstance instance, XrSystemId system, XrGraphicsRequirementsOpenGLKHR* req);
XrResult CreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* out);
XrResult DestroySession(XrSession session);
XrResult BeginSession(XrSession session, const XrSessionBeginInfo* info);
XrResult EndSession(XrSession session);
XrResult RequestExitSession(XrSession session);

// ---- spaces, views, swapchains and frames (RuntimeFrames.cpp) ----
XrResult EnumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* count, XrReferenceSpaceType* types);
XrResult CreateReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info, XrSpace* out);
XrResult GetReferenceSpaceBoundsRect(XrSession session, XrReferenceSpaceType type, XrExtent2Df* bounds);
XrResult CreateActionSpace(XrSession session, const XrActionSpaceCreateInfo* info, XrSpace* out);
XrResult LocateSpace(XrSpace space, XrSpace base, XrTime time, XrSpaceLocation* location);
XrResult DestroySpace(XrSpace space);
XrResult EnumerateViewConfigurations(XrInstance instance, XrSystemId system, uint32_t capacity, uint32_t* count,
                                     XrViewConfigurationType* types);
XrResult GetViewConfigurationProperties(XrInstance instance, XrSystemId system, XrViewConfigurationType type,
                                        XrViewConfigurationProperties* props);
XrResult EnumerateViewConfigurationViews(XrInstance instance, XrSystemId system, XrViewConfigurationType type, uint32_t capacity,
                                         uint32_t* count, XrViewConfigurationView* views);
XrResult EnumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* count, int64_t* formats);
XrResult CreateSwapchain(XrSession session, const XrSwapchainCreateInfo* info, XrSwapchain* out);
XrResult DestroySwapchain(XrSwapchain swapchain);
XrResult EnumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count, XrSwapchainImageBaseHeader* images);
// Each image goes through acquire, wait and release in that order, and EndFrame refuses a
// swapchain from which none was released yet.
XrResult AcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo* info, uint32_t* index);
XrResult WaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info);
XrResult ReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo* info);
// The three frame calls go in this order, and EndFrame must be given the predicted display time
// that WaitFrame reported.
XrResult WaitFrame(XrSession session, const XrFrameWaitInfo* info, XrFrameState* state);
XrResult BeginFrame(XrSession session, const XrFrameBeginInfo* info);
XrResult EndFrame(XrSession session, const XrFrameEndInfo* info);
XrResult LocateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* state, uint32_t capacity, uint32_t* count,
                     XrView* views);

// ---- paths and actions (RuntimeActions.cpp) ----
XrResult StringToPath(XrInstance instance, const char* text, XrPath* path);
XrResult PathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count, char* buffer);
XrResult CreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* out);
XrResult DestroyActionSet(XrActionSet set);
XrResult CreateAction(XrActionSet set, const XrActionCreateInfo* info, XrAction* out);
XrResult DestroyAction(XrAction action);
XrResult SuggestInteractionProfileBindings(XrInstance instance, const XrInteractionProfileSuggestedBinding* info);
XrResult AttachSessionActionSets(XrSession session, const XrSessionActionSetsAttachInfo* info);
XrResult GetCurrentInteractionProfile(XrSession session, XrPath topLevel, XrInteractionProfileState* state);
XrResult SyncActions(XrSession session, const XrActionsSyncInfo* info);
XrResult GetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info, XrActionStateBoolean* state);
XrResult GetActionStateFloat(XrSession session, const XrActionStateGetInfo* info, XrActionStateFloat* state);
XrResult GetActionStateVector2f(XrSession session, const XrActionStateGetInfo* info, XrActionStateVector2f* state);
XrResult GetActionStatePose(XrSession session, const XrActionStateGetInfo* info, XrActionStatePose* state);
XrResult EnumerateBoundSourcesForAction(XrSession session, const XrBoundSourcesForActionEnumerateInfo* info, uint32_t capacity,
                                        uint32_t* count, XrPath* sources);
XrResult GetInputSourceLocalizedName(XrSession session, const XrInputSourceLocalizedNameGetInfo* info, uint32_t capacity,
                                     uint32_t* count, char* buffer);
XrResult ApplyHapticFeedback(XrSession session, const XrHapticActionInfo* info, const XrHapticBaseHeader* haptic);
XrResult StopHapticFeedback(XrSession session, const XrHapticActionInfo* info);

}  // namespace testxr
