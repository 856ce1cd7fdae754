// The material effects' Direct3D 8 part: the device capabilities the
// effects choose their passes by (read at every engine open, with the
// validate-once flags), the atomic and world-sector pipelines whose node
// draws through MaterialEffectsRenderCallback, every effect's passes (the
// plain draw with its texture transform, environment maps in one pass or
// an additive second, dual textures in one pass over two or three stages
// or in two, and the emboss bump map over shifted coordinates), and the
// seam that gives the plug-in's data side all this. On a card with pixel
// shaders of version 1.0 six shaders are made at the open: an environment
// map with alpha and the bump map (with its environment) then take one
// pass each; without them they take the passes above.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"
#include "engine/d3d8/d3d8_instance.h"

struct Pipeline;

// Puts the driver's part into the plug-in's seam; before EngineInit (the
// driver's install does it).
void D3D8MaterialEffectsSeamInstall();

Pipeline* D3D8MaterialEffectsAtomicPipeline();
Pipeline* D3D8MaterialEffectsSectorPipeline();

// What the open read from the device, and the validate-once state.
struct D3D8MaterialEffectsCaps {
  bool twoTextures = false, multiplyAdd = false, modulate2x = false, envAddValidated = false;
  bool modulate2xValidatePending = true, envAddValidatePending = true;
  uint32_t stages = 0;
};
const D3D8MaterialEffectsCaps& D3D8MaterialEffectsGetCaps();

// The six pixel shaders: their token streams, and their handles (0 when
// not made).
enum : int {
  kBumpShader,
  kEnvOverBaseShader,
  kEnvAloneShader,
  kBumpEnvShader,
  kBumpEnvFbAlphaShader,
  kBumpEnvSurfaceAlphaShader,
  kMaterialEffectsShaderCount
};
const DWORD* D3D8MaterialEffectsShaderTokens(int shader);
DWORD D3D8MaterialEffectsShaderHandle(int shader);

void MaterialEffectsRenderCallback(D3D8InstanceHeader* header, void* object, uint8_t type, uint32_t flags);

// The bump pass's vertices: position, normal, colour, the first pair of
// coordinates and the second pair moved toward `light` (object space) by
// `shift` (coefficient x texel scale), 44 bytes each.
enum : uint32_t { kBumpVertexSize = 44 };
// `source`: `count` vertices of vertex format `fvf` at `stride`; `indices`
// (null: the vertices in order) of a triangle list or strip. Each vertex
// is done at its first use; a vertex whose tangent or light direction has
// no length keeps its coordinates unshifted.
void MaterialEffectsFillBumpVertices(const uint8_t* source, uint32_t fvf, uint32_t stride, uint32_t count,
                                     const uint16_t* indices, uint32_t indexCount, uint32_t primitiveType,
                                     const Vector3& light, float shift, uint8_t* out);
