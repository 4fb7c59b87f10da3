/*
 * Turns one eye's view angles into a projection matrix, and chooses the display name by looking
 * for a whole word in the runtime's name, whatever its case.
 */
#include "engine/xr/openxr/OpenXrConvert.h"

#include <cctype>
#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>

namespace engine::openxr {

// Each tangent times nearPlane is an edge on the near plane, sign kept: -45 degrees at 0.1 gives
// -0.1.
Mat4 ProjectionFromFov(const XrFovf& fov, float nearPlane, float farPlane) {
  return glm::frustumLH_NO(nearPlane * std::tan(fov.angleLeft), nearPlane * std::tan(fov.angleRight),
                           nearPlane * std::tan(fov.angleDown), nearPlane * std::tan(fov.angleUp), nearPlane, farPlane);
}

bool IsVendorRuntime(std::string_view name) {
  constexpr std::string_view word = "oculus";
  auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // Adding on the left avoids an unsigned wrap-around when the name is shorter than the word.
  for (size_t at = 0; at + word.size() <= name.size(); ++at) {
    bool match = true;
    for (size_t i = 0; i < word.size() && match; ++i) match = std::tolower(static_cast<unsigned char>(name[at + i])) == word[i];
    if (!match) continue;
    const bool startsWord = at == 0 || !letter(name[at - 1]);
    // Digits count as letters too, so "oculus2" fails.
    const bool endsWord = at + word.size() == name.size() || !letter(name[at + word.size()]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

std::string DisplayNameFor(std::string_view runtimeName, std::string_view systemName) {
  if (IsVendorRuntime(runtimeName)) return "oculus display";
  return std::string(systemName.empty() ? runtimeName : systemName);
}

}  // namespace engine::openxr
