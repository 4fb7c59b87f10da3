#version 450 core
in vec2 vUV;
in vec4 vColor;
layout(binding = 0) uniform sampler2D uPicture;
out vec4 outColor;

void main() {
  outColor = texture(uPicture, vUV) * vColor;
  if (outColor.a <= 0.0) discard;
}
