// Display settings shared by the renderer and the XR backends (a world service).
#pragma once

namespace engine {

struct DisplaySettings {
  /// Factor on the eye-texture (render target) size of every view, 0.1 to 2; 1 renders at the
  /// output's own resolution. A view drawn at a smaller scale is scaled up into its output.
  float EyeTextureResolutionScale = 1.0f;
};

}  // namespace engine
