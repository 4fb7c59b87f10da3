#include "engine/xr/openxr/OpenXrCommon.h"

#include <openxr/openxr_reflection.h>

namespace engine::openxr {

std::string ResultName(XrResult result) {
  switch (result) {
#define CROQUET_XR_RESULT_CASE(name, value) \
  case name: return #name;
    XR_LIST_ENUM_XrResult(CROQUET_XR_RESULT_CASE)
#undef CROQUET_XR_RESULT_CASE
            default : return "XrResult " +
                      std::to_string(static_cast<int>(result));
  }
}

std::string Failed(const char* what, XrResult result) { return std::string(what) + " failed (" + ResultName(result) + ")"; }

}  // namespace engine::openxr

#ifdef CROQUET_SANITIZER_BUILD
// The OpenXR loader 1.0.20 leaks a few allocations of every instance it makes, even after
// xrDestroyInstance (a bare create-and-destroy program shows it): not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libopenxr_loader.so\n"; }
#endif
