// The frame's values shared by every stage (included by the other shaders). Colours are linear.
layout(std140, binding = 0) uniform Frame {
  mat4 ViewProjection[2];         // per eye; [0] alone outside two-eye passes (or a shadow map)
  mat4 InverseViewProjection[2];
  mat4 ShadowViewProjection;      // the static map
  vec4 CameraPosition[2];
  vec4 LightDirection;            // xyz: the way the light travels; w: 1 with a light
  vec4 LightColor;                // colour times intensity
  vec4 AmbientSky;                // from above
  vec4 AmbientGround;             // from below
  vec4 SkyZenith;                 // w: 1 when the sky is drawn
  vec4 SkyHorizon;
  vec4 SkyGround;
  vec4 SunColor;                  // w: cosine of the disc's angular radius
  vec4 Haze;                      // x: 1 / metres, y: sun glow, z: exposure
  vec4 ShadowParams;              // x strength, y bias, z 1 when shadows are on, w one texel
  vec4 MovingShadowParams;        // x 1 when the moving casters' map is in use, y bias
  vec4 MovingShadowRect;          // its clip xy from the static map's: xy * scale (xy) + offset (zw)
  vec4 ViewParams;                // x: the eye of a single-eye pass, y: metres per pixel 1 m away
};

// The sky's colour seen along a direction: from the horizon up to the zenith, down to the
// ground below it, brightened toward the sun.
vec3 SkyColor(vec3 dir) {
  float h = dir.y;
  vec3 c = h >= 0.0 ? mix(SkyHorizon.rgb, SkyZenith.rgb, sqrt(h)) : mix(SkyHorizon.rgb, SkyGround.rgb, min(1.0, -h * 6.0));
  float s = max(dot(dir, -LightDirection.xyz), 0.0);
  float s2 = s * s, s8 = s2 * s2 * s2 * s2;
  return c + SunColor.rgb * (Haze.y * (0.25 * s2 + s8));
}

// Far surfaces fade into the sky's colour near the horizon that way.
vec3 HazeColor(vec3 dir) { return SkyColor(vec3(dir.x, clamp(dir.y, 0.0, 0.08), dir.z)); }

// Linear light to the stored (sRGB) encoding, closely (within 1 % above 0.02): two square roots
// rather than the exact curve's power, which a renderer shading on the CPU pays dearly for on
// every pixel.
vec3 Encode(vec3 linear) {
  vec3 c = clamp(linear, 0.0, 1.0);
  return 1.138 * sqrt(c) - 0.138 * c;
}
