// Display settings shared by the renderer and the XR backends (a world service).
#pragma once

namespace engine {

struct DisplaySettings {
  /// Factor on the eye-texture (render target) size of every view, 0.1 to 2; 1 renders at the
  /// output's own resolution. A view drawn at a smaller scale is scaled up into its output.
  float EyeTextureResolutionScale = 1.0f;
  /// Samples per pixel (multisampling) of the window, the offscreen picture and the eyes: 1
  /// turns it off, 2 or 4 smooth edges; more than the driver offers is taken as its maximum.
  int Samples = 4;
  /// Anisotropic filtering of mipmapped textures seen at a slant (the lawn far ahead): 1 turns
  /// it off; capped by the driver.
  float Anisotropy = 4.0f;
};

}  // namespace engine
