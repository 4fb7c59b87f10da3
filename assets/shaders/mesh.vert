#version 450 core
// Vertex stage of every scene mesh. Variants (defined before compiling):
//   INSTANCED  model matrices from the frame's instance buffer (DrawMeshInstanced)
//   INDIRECT   model matrices and their inverses from "VisibleShaderDataBuffer" (indirect draws)
//   TWO_EYES   both eyes of a layered target in one draw: even instances the left eye (layer 0),
//              odd ones the right (layer 1)
//   DEPTH_ONLY the shadow maps: position (and texture coordinates for cut-outs) only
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

out vec2 vUV;
#if !defined(DEPTH_ONLY)
out vec3 vWorldPosition;
out vec3 vNormal;
out vec4 vShadowPosition;
out vec4 vMovingShadowPosition;
out float vAcross;  // metres across the object (its local x), for mowing stripes
flat out int vEye;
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
  gl_Position = ViewProjection[eye] * world;
  vUV = inUV;
  vec3 metric = vec3(0.0);
  if (uSurface.x > 0.0) {
    // Box mapping in the object's own metres: the face's plane by its normal, so that a
    // stretched box keeps square texels.
    metric = inPosition * vec3(length(model[0].xyz), length(model[1].xyz), length(model[2].xyz));
    vec3 a = abs(inNormal);
    vec2 plane = a.y >= max(a.x, a.z) ? metric.xz : (a.x >= a.z ? metric.zy : metric.xy);
    vUV = plane / uSurface.x;
  }
#if !defined(DEPTH_ONLY)
#if defined(INSTANCED)
  mat3 normalMatrix = transpose(inverse(mat3(model)));
#elif defined(INDIRECT)
  mat3 normalMatrix = transpose(mat3(visibleData[instance].InversePositionMatrix));
#else
  mat3 normalMatrix = uNormalMatrix;
#endif
  vWorldPosition = world.xyz;
  vNormal = normalMatrix * inNormal;
  vShadowPosition = ShadowViewProjection * world;
  vMovingShadowPosition = MovingShadowViewProjection * world;
  vAcross = metric.x;
  vEye = eye;
#endif
}
