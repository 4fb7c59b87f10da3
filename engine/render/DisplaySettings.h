// Display settings shared by the renderer and the XR backends (a world service).
#pragma once

namespace engine {

struct DisplaySettings {
  /// Factor on the eye-texture (render target) size of every view, 0.1 to 2; 1 renders at the
  /// output's own resolution. A view drawn at a smaller scale is scaled up into its output.
  float EyeTextureResolutionScale = 1.0f;
  /// Samples per pixel (multisampling) of the window, the offscreen picture and the eyes: 1
  /// turns it off, 2, 4 or 8 smooth edges (more than the driver offers counts as its maximum).
  /// 0 chooses: 4; but on a renderer that draws on the CPU, where every sample is paid for (4
  /// samples made a two-eye headset frame about five times as costly), 1 for the window and the
  /// eyes, whose frames must keep up, and 4 for offscreen pictures only.
  int Samples = 0;
  /// Anisotropic filtering of mipmapped textures seen at a slant (the lawn far ahead): 1 turns
  /// it off; capped by the driver. 0 chooses as for Samples: 4, or on a CPU renderer 1 for the
  /// window and the eyes (it took 2.4 times a headset frame there) and 4 for pictures.
  float Anisotropy = 0.0f;
};

}  // namespace engine
