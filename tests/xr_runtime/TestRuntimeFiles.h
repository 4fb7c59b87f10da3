// For tests that run worlds against the test headset runtime: points the OpenXR loader at
// its manifest, writes the runtime's script, and reads what the runtime saw from its report,
// which it writes when the instance goes (with the world).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <openxr/openxr.h>
#include <nlohmann/json.hpp>

namespace openxr_test {

/// One test's files and the environment that points the loader and the runtime at them.
struct RuntimeFiles {
  std::filesystem::path dir;

  RuntimeFiles() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info ? info->test_suite_name() : "x") + "." + (info ? info->name() : "x");
    for (char& c : name)
      if (c == '/') c = '_';
    dir = std::filesystem::temp_directory_path() / ("croquet-openxr-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("XR_RUNTIME_JSON", CROQUET_TEST_XR_RUNTIME_JSON, 1);
    ::setenv("CROQUET_TEST_XR_REPORT", Report().c_str(), 1);
    ::unsetenv("CROQUET_TEST_XR_SCRIPT");
  }
  ~RuntimeFiles() {
    ReleaseRuntime();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  /// The loader keeps the runtime it loaded to list extensions, with that list, until an
  /// instance is destroyed; a test whose instance never came would leave its list to the next
  /// test of the process. Making and ending one instance lets the loader go.
  static void ReleaseRuntime() {
    const char* manifest = std::getenv("XR_RUNTIME_JSON");
    if (!manifest || !std::filesystem::exists(manifest)) return;
    ::unsetenv("CROQUET_TEST_XR_REPORT");
    ::unsetenv("CROQUET_TEST_XR_SCRIPT");
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::snprintf(info.applicationInfo.applicationName, sizeof info.applicationInfo.applicationName, "release");
    info.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
    XrInstance instance = XR_NULL_HANDLE;
    if (XR_SUCCEEDED(xrCreateInstance(&info, &instance))) xrDestroyInstance(instance);
  }

  std::string Report() const { return (dir / "report.json").string(); }

  /// The runtime's script for the next instance (format in tests/xr_runtime/Script.cpp).
  void Script(const std::string& text) const {
    const std::string path = (dir / "script.txt").string();
    std::ofstream(path) << text;
    ::setenv("CROQUET_TEST_XR_SCRIPT", path.c_str(), 1);
  }

  /// What the runtime saw; call after the instance is gone.
  nlohmann::json ReadReport() const {
    std::ifstream f(Report());
    if (!f) {
      ADD_FAILURE() << "the test runtime wrote no report at " << Report();
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(f);
  }
};

/// "at FRAME right pose X Y Z QX QY QZ QW" lines of a straight move from `from` to `to` (runtime
/// axes, metres) over frames [first, last].
inline std::string Swing(const char* hand, int first, int last, float fromX, float fromY, float fromZ, float toX, float toY,
                         float toZ) {
  std::ostringstream s;
  for (int f = first; f <= last; ++f) {
    const float t = last > first ? static_cast<float>(f - first) / static_cast<float>(last - first) : 1.0f;
    s << "at " << f << " " << hand << " pose " << fromX + (toX - fromX) * t << " " << fromY + (toY - fromY) * t << " "
      << fromZ + (toZ - fromZ) * t << "\n";
  }
  return s.str();
}

}  // namespace openxr_test
