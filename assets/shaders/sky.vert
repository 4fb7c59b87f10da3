#version 450 core
// The sky: one triangle over the whole view at the far plane, drawn after the opaque scene so
// that only uncovered pixels pay for it.
#include "frame.glsl"

// The far point of the pixel's ray, homogeneous: linear across the screen, divided per pixel.
out vec4 vFar;
flat out int vEye;

void main() {
#if defined(TWO_EYES)
  int eye = gl_InstanceID & 1;
  gl_Layer = eye;
#else
  int eye = int(ViewParams.x);
#endif
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  vFar = InverseViewProjection[eye] * vec4(p, 1.0, 1.0);
  vEye = eye;
  gl_Position = vec4(p, 1.0, 1.0);
}
