#version 450 core
// Vertex stage of every scene mesh. Variants (defined before compiling):
//   INSTANCED  model matrices from the frame's instance buffer (DrawMeshInstanced)
//   INDIRECT   model matrices and their inverses from "VisibleShaderDataBuffer" (indirect draws)
// Positions are in the game's left-handed frame (+x right, +y up, +z forward); the projection
// maps it to OpenGL clip space.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inUV;

layout(std140, binding = 0) uniform Frame {
  mat4 ViewProjection;
  mat4 ShadowViewProjection;
  vec4 CameraPosition;
  vec4 LightDirection;  // xyz: the way the light travels; w: 1 with a light
  vec4 LightColor;      // colour times intensity
  vec4 Ambient;
  vec4 ShadowParams;    // x strength, y bias, z 1 when shadows are on, w one texel
};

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

out vec3 vWorldPosition;
out vec3 vNormal;
out vec2 vUV;
out vec4 vShadowPosition;

void main() {
#if defined(INSTANCED)
  mat4 model = instanceModel[uFirstInstance + uint(gl_InstanceID)];
  mat3 normalMatrix = transpose(inverse(mat3(model)));
#elif defined(INDIRECT)
  mat4 model = visibleData[gl_InstanceID].PositionMatrix;
  mat3 normalMatrix = transpose(mat3(visibleData[gl_InstanceID].InversePositionMatrix));
#else
  mat4 model = uModel;
  mat3 normalMatrix = uNormalMatrix;
#endif
  vec4 world = model * vec4(inPosition, 1.0);
  vWorldPosition = world.xyz;
  vNormal = normalMatrix * inNormal;
  vUV = inUV;
  vShadowPosition = ShadowViewProjection * world;
  gl_Position = ViewProjection * world;
}
