#version 450 core
// Shadow-map passes: depth only; cut-outs (alpha test) leave holes where their picture does.
in vec2 vUV;
layout(binding = 0) uniform sampler2D uBaseMap;
uniform vec4 uBaseColor;
uniform float uCutoff;
uniform int uFlags;

void main() {
  if ((uFlags & 1) != 0 && texture(uBaseMap, vUV).a * uBaseColor.a < uCutoff) discard;
}
