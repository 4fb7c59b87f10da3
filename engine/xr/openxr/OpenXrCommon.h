// Shared by the OpenXR backend's sources: the loader's header, result names for messages and the
// few extension constants newer than Debian's headers (OpenXR 1.0.20).
#pragma once

#include <openxr/openxr.h>

#include <string>

namespace engine::openxr {

/// "XR_ERROR_RUNTIME_UNAVAILABLE" and the like; the number for a result the header does not list.
std::string ResultName(XrResult result);
/// `what` failed with `result`: "xrCreateSession failed (XR_ERROR_...)".
std::string Failed(const char* what, XrResult result);

// XR_EXT_user_presence (the headset worn or taken off).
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

// XR_EXT_local_floor (a floor-level space where the runtime has no stage).
inline constexpr const char* kLocalFloorExtension = "XR_EXT_local_floor";
inline constexpr XrReferenceSpaceType kReferenceSpaceLocalFloor = static_cast<XrReferenceSpaceType>(1000426000);

inline constexpr const char* kOpenGlExtension = "XR_KHR_opengl_enable";
inline constexpr const char* kEglExtension = "XR_MNDX_egl_enable";

}  // namespace engine::openxr
