#version 450 core
// Fragment stage of scene meshes, for the "Lit" and "Unlit" shaders. Lighting is in linear
// light: the base map is decoded from sRGB when sampled, the colours arrive decoded, and the
// result is encoded again (Encode) for the targets, which store sRGB. uFlags:
//   1 alpha test ("_ALPHATEST_ON" against "_Cutoff"), 2 premultiplied alpha
//   ("_ALPHAPREMULTIPLY_ON"), 4 lit, 8 receives shadows, 16 alpha to coverage (multisampled
//   cut-outs: the edge's coverage comes from the picture's alpha instead of a hard cut).

in vec2 vUV;
#if defined(SHINY)
in vec3 vWorldPosition;
in vec3 vNormal;
#endif
in vec3 vShadowPosition;
in vec3 vSunlit;
in vec3 vShaded;
in vec4 vHaze;
flat in int vEye;

#include "frame.glsl"

layout(binding = 0) uniform sampler2D uBaseMap;
layout(binding = 1) uniform sampler2DShadow uShadowMap;
layout(binding = 2) uniform sampler2DShadow uMovingShadowMap;
uniform vec4 uBaseColor;
uniform float uCutoff;
uniform int uFlags;
uniform vec3 uEmission;
// y: width of mowing stripes in metres (0: none), z: their contrast.
uniform vec4 uSurface;
// x: metallic (0 to 1), y: smoothness (0 to 1); the SHINY programs only.
uniform vec2 uShine;

out vec4 outColor;

// One filtered look-up (the sampler compares the four nearest texels): crisp near the player,
// and one fetch per map on a machine that pays for every one. `position` in the map's clip space.
float Visibility(sampler2DShadow map, vec3 position, float bias) {
  vec3 p = position * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  return texture(map, vec3(p.xy, p.z - bias));
}

void main() {
  vec4 color = texture(uBaseMap, vUV) * uBaseColor;
  if ((uFlags & 16) != 0) {
    // Alpha to coverage: a sharp edge one pixel wide around the cut.
    color.a = clamp((color.a - uCutoff) / max(fwidth(color.a), 1e-4) + 0.5, 0.0, 1.0);
  } else if ((uFlags & 1) != 0 && color.a < uCutoff) {
    discard;
  }
  vec3 rgb = color.rgb;
  if ((uFlags & 4) != 0) {
    // Stripes across the object's x: on box-mapped faces U times the repeat is that in metres.
    if (uSurface.y > 0.0) rgb *= 1.0 + uSurface.z * (mod(floor(vUV.x * uSurface.x / uSurface.y), 2.0) * 2.0 - 1.0);
    float visible = 1.0;
    // Faces turned from the sun (no difference between sun and shade) need no look-up.
    if (ShadowParams.z > 0.5 && (uFlags & 8) != 0 && vSunlit.g > vShaded.g) {
      visible = Visibility(uShadowMap, vShadowPosition, ShadowParams.y);
      // The moving casters' map shares the light's view: its clip space is the static one's,
      // scaled and moved across the light.
      if (MovingShadowParams.x > 0.5)
        visible = min(visible, Visibility(uMovingShadowMap, vec3(vShadowPosition.xy * MovingShadowRect.xy + MovingShadowRect.zw, vShadowPosition.z),
                                          MovingShadowParams.y));
    }
    vec3 light = mix(vShaded, vSunlit, visible);
#if defined(SHINY)
    {
      // Metals take their colour from what they mirror: the sky above, the ground below, and
      // the sun's highlight; smoother surfaces a sharper one.
      vec3 n = normalize(vNormal);
      vec3 v = normalize(CameraPosition[vEye].xyz - vWorldPosition);
      vec3 r = reflect(-v, n);
      vec3 mirrored = mix(AmbientGround.rgb, SkyColor(r), smoothstep(-0.2, 0.2, r.y));
      float shininess = exp2(2.0 + 9.0 * uShine.y);
      float highlight = pow(max(dot(r, -LightDirection.xyz), 0.0), shininess) * (shininess + 2.0) * 0.125 * visible;
      vec3 metal = min(rgb * (mirrored * 1.3 + 0.4 * light), vec3(1.0)) + LightColor.rgb * highlight * mix(vec3(0.04), rgb, uShine.x);
      rgb = mix(rgb * light, metal, uShine.x) + (1.0 - uShine.x) * LightColor.rgb * (highlight * 0.04);
    }
#else
    rgb *= light;
#endif
    rgb += uEmission;
  }
  rgb = mix(rgb, vHaze.rgb, vHaze.a);
  if ((uFlags & 2) != 0) rgb *= color.a;
  outColor = vec4(Encode(rgb), color.a);
}
