#version 450 core
// Immediate-mode quads and text: positions already in world space.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inUV;
layout(location = 2) in vec4 inColor;

layout(std140, binding = 0) uniform Frame {
  mat4 ViewProjection;
  mat4 ShadowViewProjection;
  vec4 CameraPosition;
  vec4 LightDirection;
  vec4 LightColor;
  vec4 Ambient;
  vec4 ShadowParams;
};

out vec2 vUV;
out vec4 vColor;

void main() {
  vUV = inUV;
  vColor = inColor;
  gl_Position = ViewProjection * vec4(inPosition, 1.0);
}
