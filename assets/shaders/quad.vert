#version 450 core
// Immediate-mode quads and text: positions already in world space. In two-eye passes even
// instances draw the left eye, odd ones the right.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColor;

#include "frame.glsl"

out vec2 vUV;
out vec4 vColor;

void main() {
#if defined(TWO_EYES)
  int eye = gl_InstanceID & 1;
  gl_Layer = eye;
#else
  int eye = int(ViewParams.x);
#endif
  vUV = inUV;
  vColor = inColor;
  gl_Position = ViewProjection[eye] * vec4(inPosition, 1.0);
}
