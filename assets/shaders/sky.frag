#version 450 core
// The sky's gradient and the sun's disc along each pixel's view direction.
#include "frame.glsl"

noperspective in vec4 vFar;
flat in int vEye;
out vec4 outColor;

void main() {
  vec3 dir = normalize(vFar.xyz / vFar.w - CameraPosition[vEye].xyz);
  vec3 c = SkyColor(dir);
  float s = dot(dir, -LightDirection.xyz);
  float disc = smoothstep(SunColor.w - 0.00004, SunColor.w + 0.00004, s);
  outColor = vec4(Encode(mix(c, SunColor.rgb * 1.6 + 0.25, disc)), 1.0);
}
