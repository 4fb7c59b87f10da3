#version 450 core
// Fragment stage of scene meshes, for the "Lit" and "Unlit" shaders (uFlags bit 2 lights).
// uFlags: 1 alpha test ("_ALPHATEST_ON" against "_Cutoff"), 2 premultiplied alpha
// ("_ALPHAPREMULTIPLY_ON"), 4 lit, 8 receives shadows.

in vec3 vWorldPosition;
in vec3 vNormal;
in vec2 vUV;
in vec4 vShadowPosition;

layout(std140, binding = 0) uniform Frame {
  mat4 ViewProjection;
  mat4 ShadowViewProjection;
  vec4 CameraPosition;
  vec4 LightDirection;
  vec4 LightColor;
  vec4 Ambient;
  vec4 ShadowParams;
};

layout(binding = 0) uniform sampler2D uBaseMap;
layout(binding = 1) uniform sampler2DShadow uShadowMap;
uniform vec4 uBaseColor;
uniform float uCutoff;
uniform int uFlags;

out vec4 outColor;

float Shadow() {
  vec3 p = vShadowPosition.xyz / vShadowPosition.w * 0.5 + 0.5;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  float lit = 0.0;
  for (int y = -1; y <= 1; y += 2)
    for (int x = -1; x <= 1; x += 2)
      lit += texture(uShadowMap, vec3(p.xy + vec2(x, y) * 0.5 * ShadowParams.w, p.z - ShadowParams.y));
  return mix(1.0, lit * 0.25, ShadowParams.x);
}

void main() {
  vec4 color = texture(uBaseMap, vUV) * uBaseColor;
  if ((uFlags & 1) != 0 && color.a < uCutoff) discard;
  if ((uFlags & 4) != 0) {
    vec3 n = normalize(vNormal);
    float diffuse = max(dot(n, -LightDirection.xyz), 0.0) * LightDirection.w;
    float shadow = (ShadowParams.z > 0.5 && (uFlags & 8) != 0 && diffuse > 0.0) ? Shadow() : 1.0;
    color.rgb *= Ambient.rgb + LightColor.rgb * diffuse * shadow;
  }
  if ((uFlags & 2) != 0) color.rgb *= color.a;
  outColor = color;
}
