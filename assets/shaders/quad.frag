#version 450 core
// Quads blend as picked (the target writes the values unconverted here). Text comes from a
// distance-field atlas (uDistanceField): alpha holds the distance to the glyph's edge, 0.5 on
// it, and the edge is drawn one screen pixel soft whatever the size or slant of the text.
in vec2 vUV;
in vec4 vColor;
layout(binding = 0) uniform sampler2D uPicture;
uniform int uDistanceField;
out vec4 outColor;

void main() {
  vec4 t = texture(uPicture, vUV);
  if (uDistanceField != 0) {
    float d = t.a;
    float w = max(fwidth(d), 1e-3);
    t = vec4(1.0, 1.0, 1.0, clamp((d - 0.5) / w + 0.5, 0.0, 1.0));
  }
  outColor = t * vColor;
  if (outColor.a <= 0.0) discard;
}
