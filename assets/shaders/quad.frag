#version 450 core
// Quads blend as picked (the target takes the values as they are). Text comes from a
// distance-field atlas (uDistanceField): alpha holds the distance to the glyph's edge, 0.5 on
// it. Each pixel averages four looks at the field across its own area (a box filter however
// small or slanted the text), each from the mipmap level fit for a quarter of the pixel (coarser
// levels average a thin stroke away), with edges a fifth of a pixel fuller, so that strokes
// thinner than a pixel (the stems of i and l, a full stop, a dash) still leave ink.
in vec2 vUV;
in vec4 vColor;
layout(binding = 0) uniform sampler2D uPicture;
uniform int uDistanceField;
out vec4 outColor;

float Coverage(vec2 uv, vec2 gx, vec2 gy, float perPixel) {
  return clamp((textureGrad(uPicture, uv, gx, gy).a - 0.5) / perPixel + 0.7, 0.0, 1.0);
}

void main() {
  vec4 t;
  if (uDistanceField != 0) {
    vec2 gx = dFdx(vUV) * 0.5, gy = dFdy(vUV) * 0.5;
    vec2 dx = gx * 0.5, dy = gy * 0.5;
    float d = textureGrad(uPicture, vUV, gx, gy).a;
    float perPixel = max(length(vec2(dFdx(d), dFdy(d))), 1e-3);
    float a = Coverage(vUV - dx - dy, gx, gy, perPixel) + Coverage(vUV + dx - dy, gx, gy, perPixel) +
              Coverage(vUV - dx + dy, gx, gy, perPixel) + Coverage(vUV + dx + dy, gx, gy, perPixel);
    t = vec4(1.0, 1.0, 1.0, a * 0.25);
  } else {
    t = texture(uPicture, vUV);
  }
  outColor = t * vColor;
  if (outColor.a <= 0.0) discard;
}
