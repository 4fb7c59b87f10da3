#version 450 core
// Vertex stage of every scene mesh. Variants (defined before compiling):
//   INSTANCED  model matrices from the frame's instance buffer (DrawMeshInstanced)
//   INDIRECT   model matrices and their inverses from "VisibleShaderDataBuffer" (indirect draws)
//   TWO_EYES   both eyes of a layered target in one draw: even instances the left eye (layer 0),
//              odd ones the right (layer 1)
//   DEPTH_ONLY the shadow maps: position (and texture coordinates for cut-outs) only
//   SHINY      metallic or smooth materials: the position and normal per pixel as well
// Positions are in the game's left-handed frame (+x right, +y up, +z forward); the projection
// maps it to OpenGL clip space.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inUV;

#include "frame.glsl"

#if defined(INSTANCED)
layout(std430, binding = 1) readonly buffer InstanceMatrices { mat4 instanceModel[]; };
uniform uint uFirstInstance;
#elif defined(INDIRECT)
struct MeshProperties {
  mat4 PositionMatrix;
  mat4 InversePositionMatrix;
};
layout(std430) readonly buffer VisibleShaderDataBuffer { MeshProperties visibleData[]; };
#else
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
#endif
// x: metres per repeat of the base map on the object's own faces (0: the mesh's coordinates).
uniform vec4 uSurface;
// Thin wire (the hoops): its radius in metres and the width in pixels it keeps however far off
// (0: as modelled); the surface moves out along its normal where the wire would be thinner.
uniform vec2 uWire;

out vec2 vUV;
#if !defined(DEPTH_ONLY)
uniform int uFlags;
#if defined(SHINY)
out vec3 vWorldPosition;
out vec3 vNormal;
#endif
out vec3 vShadowPosition;  // in the static map (an orthographic view: no w)
// Light per vertex (the meshes are low-poly and mostly flat-shaded, so little is lost): the
// tone-mapped light in full sun and in shadow, and the haze's colour and share. A renderer that
// shades on the CPU runs vertices on one thread and pixels on all: what a vertex passes on costs
// every triangle's set-up there, so it is kept to these.
out vec3 vSunlit;
out vec3 vShaded;
out vec4 vHaze;
flat out int vEye;

// Lit colours go through a shoulder above 0.7: darker colours stay as picked, bright ones
// roll off toward white instead of clipping.
vec3 ToneMap(vec3 c) {
  const float k = 0.7;
  vec3 over = max(c - k, 0.0);
  return min(c, vec3(k)) + over * (1.0 - k) / (over + (1.0 - k));
}
#endif

void main() {
#if defined(TWO_EYES)
  int eye = gl_InstanceID & 1;
  int instance = gl_InstanceID >> 1;
  gl_Layer = eye;
#else
  int eye = int(ViewParams.x);
  int instance = gl_InstanceID;
#endif
#if defined(INSTANCED)
  mat4 model = instanceModel[uFirstInstance + uint(instance)];
#elif defined(INDIRECT)
  mat4 model = visibleData[instance].PositionMatrix;
#else
  mat4 model = uModel;
#endif
  vec4 world = model * vec4(inPosition, 1.0);
#if !defined(DEPTH_ONLY)
  if (uWire.y > 0.0 && ViewParams.y > 0.0) {
    // ViewParams.y: metres a pixel spans one metre away.
    float reach = 0.5 * uWire.y * ViewParams.y * length(CameraPosition[eye].xyz - world.xyz);
    world.xyz += normalize(mat3(model) * inNormal) * max(reach - uWire.x, 0.0);
  }
#endif
  gl_Position = ViewProjection[eye] * world;
  vUV = inUV;
  if (uSurface.x > 0.0) {
    // Box mapping in the object's own metres: the face's plane by its normal, so that a
    // stretched box keeps square texels (a top face's U runs along the object's x, which the
    // lawn's mowing stripes cross).
    vec3 metric = inPosition * vec3(length(model[0].xyz), length(model[1].xyz), length(model[2].xyz));
    vec3 a = abs(inNormal);
    vec2 plane = a.y >= max(a.x, a.z) ? metric.xz : (a.x >= a.z ? metric.zy : metric.xy);
    vUV = plane / uSurface.x;
  }
#if !defined(DEPTH_ONLY)
#if defined(INSTANCED)
  // Scenery is turned and scaled evenly, or stretched along the box axes its faces face (fence
  // rails): its normals need no inverse.
  mat3 normalMatrix = mat3(model);
#elif defined(INDIRECT)
  mat3 normalMatrix = transpose(mat3(visibleData[instance].InversePositionMatrix));
#else
  mat3 normalMatrix = uNormalMatrix;
#endif
  vec3 n = normalize(normalMatrix * inNormal);
#if defined(SHINY)
  vWorldPosition = world.xyz;
  vNormal = n;
#endif
  vShadowPosition = (ShadowViewProjection * world).xyz;
  vEye = eye;
  float diffuse = max(dot(n, -LightDirection.xyz), 0.0) * LightDirection.w;
  vec3 ambient = mix(AmbientGround.rgb, AmbientSky.rgb, n.y * 0.5 + 0.5);
  if ((uFlags & 4) != 0) {
    // With the shadow's strength: the shadowed side keeps part of the sun. The shoulder is the
    // sunlit light's; the shade keeps its share of that light, as it would at any brightness
    // (through the shoulder of its own, a shadow under a bright sun kept little of its depth:
    // 0.94 against 0.82 on the garden's lawn, where it is 0.46 of the sunlit light).
    vec3 sunlit = (ambient + LightColor.rgb * diffuse) * Haze.z;
    vec3 shaded = (ambient + LightColor.rgb * (diffuse * (1.0 - ShadowParams.x))) * Haze.z;
    vSunlit = ToneMap(sunlit);
    vShaded = vSunlit * (shaded / max(sunlit, vec3(1e-4)));
  } else {
    vSunlit = vShaded = vec3(1.0);
  }
  // Haze over lit surfaces only (unlit ones keep their colour: markers, rays, the cover), and
  // from a little way off, where the air between starts to show.
  vec3 toEye = CameraPosition[eye].xyz - world.xyz;
  float d = length(toEye);
  vHaze = Haze.x > 0.0 && (uFlags & 4) != 0 ? vec4(HazeColor(-toEye / max(d, 1e-4)), 1.0 - exp(-max(d - 8.0, 0.0) * Haze.x)) : vec4(0.0);
#endif
}
