#version 450 core
// The sky: one triangle over the whole view at the far plane, drawn after the opaque scene so
// that only uncovered pixels pay for it.
#include "frame.glsl"

out vec4 vClip;
flat out int vEye;

void main() {
#if defined(TWO_EYES)
  int eye = gl_InstanceID & 1;
  gl_Layer = eye;
#else
  int eye = int(ViewParams.x);
#endif
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  vClip = vec4(p, 1.0, 1.0);
  vEye = eye;
  gl_Position = vec4(p, 1.0, 1.0);
}
