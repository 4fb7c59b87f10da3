// The headset through an OpenXR runtime: the XR layer's input backend (controllers, head, focus
// and presence from the runtime's session) and the renderer's view provider (one view per eye,
// each drawn into its own target and copied into the runtime's swapchain image).
//
// The frame, in the world's phases:
//   OnFrameBegin (XRInput asks ReadFrame): runtime events, xrBeginFrame, xrSyncActions, hands,
//     head and eyes located at the frame's predicted display time;
//   OnRender (the renderer asks CollectViews): the two eye views, sized by the eye-texture
//     resolution scale;
//   OnFrameEnd: the eye pictures copied into the swapchains, xrEndFrame with one projection
//     layer (no layer while the runtime says not to render), then xrWaitFrame for the next frame
//     (the runtime paces the loop there): the difference of the two predicted display times is
//     the next frame's duration (NextFrameDuration), so the world's clock is the display's.
//
//   auto xr = OpenXrBackend::Create(world);   // after RenderSystem::Enable with OpenGL output
//   if (!xr) { Log::Warning(xr.ErrorMessage()); /* no headset: use the simulated one */ }
//   else XRInput::Enable(world, std::move(xr.Value()));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Result.h"
#include "engine/render/RenderTypes.h"
#include "engine/scene/World.h"
#include "engine/xr/XRBackend.h"

namespace engine {

struct OpenXrDesc {
  std::string ApplicationName = "Croquet";
};

class OpenXrBackend final : public XRInputBackend, public ViewProvider, public System {
 public:
  /// Creates the runtime's instance, finds its headset and starts an OpenGL session on the
  /// world's renderer (headless EGL or the desktop window's GLX context). Fails with one line
  /// saying why: no runtime installed, no headset, no OpenGL drawing in this run, an extension
  /// the runtime lacks. The loader's own diagnostics stay quiet unless XR_LOADER_DEBUG is set.
  static Result<std::unique_ptr<OpenXrBackend>> Create(World& world, const OpenXrDesc& desc = {});
  ~OpenXrBackend() override;
  OpenXrBackend(const OpenXrBackend&) = delete;
  OpenXrBackend& operator=(const OpenXrBackend&) = delete;

  std::string_view Name() const override { return name; }
  std::string DisplayName() const override { return displayName; }
  /// Joins the world's frame (as a system) and becomes the renderer's view provider.
  void Start(World& world) override;
  void ReadFrame(World& world, XRFrameInput& frame) override;
  /// Seconds from this frame's predicted display time to the next one's, once the next frame
  /// has been waited for; nothing before the first.
  std::optional<double> NextFrameDuration() const override;
  void SendHapticImpulse(XRNode node, float amplitude, float seconds) override;
  void CollectViews(World& world, Camera* mainCamera, std::vector<ViewDesc>& views) override;
  void OnFrameEnd(World& world) override;

  const std::string& RuntimeName() const { return runtimeName; }
  const std::string& SystemName() const { return systemName; }
  /// The session's state as the runtime last reported it ("FOCUSED", "VISIBLE", ...).
  const char* SessionState() const;
  /// The reference space tracking is in: "STAGE", "LOCAL_FLOOR" or "LOCAL".
  const char* TrackingSpace() const;
  /// Frames ended with the eyes' projection layer.
  uint64_t FramesSubmitted() const;
  /// The session runs: every frame waits for the runtime (xrWaitFrame blocks until the headset
  /// wants the next frame), so the frame loop must not pace itself as well.
  bool PacesFrames() const;

 private:
  struct Impl;
  explicit OpenXrBackend(World& world);
  Result<void> Init(const OpenXrDesc& desc);
  void PollEvents(World& world);
  void OnSessionState(World& world, int state);
  bool EnsureEyeTargets(int width, int height);

  World& world;
  std::unique_ptr<Impl> impl;
  std::string runtimeName, systemName, name, displayName;
};

}  // namespace engine
