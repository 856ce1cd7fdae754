// Native geometry and world-sector data: the instance data of a geometry
// or sector that keeps no vertices of its own, written into the engine
// stream with its raw vertices and indices (extension 0x510) and read
// straight back into Direct3D buffers. The reader checks every count, size
// and index against the chunk and against itself before anything is used.
#pragma once

#include <cstdint>

struct Geometry;
struct Stream;
struct WorldSector;

enum : uint32_t {
  kD3D8NativePlatform = 8,
  kD3D8NativeRecordBytes = 44,
  kD3D8NativeMaxVertices = 65536,
};

// The extension's callbacks, for geometries and world sectors alike (the
// object's first word tells them apart).
Stream* D3D8NativeDataRead(Stream* stream, int32_t length, void* object, int32_t offset, int32_t size);
Stream* D3D8NativeDataWrite(Stream* stream, int32_t length, const void* object, int32_t offset, int32_t size);
int32_t D3D8NativeDataGetSize(const void* object, int32_t offset, int32_t size);
// The size of one native geometry's or sector's data: 20 + n + the sum over
// meshes of vertex count x stride + index count x 2; 0 when not native.
int32_t D3D8NativeGeometryStreamGetSize(const Geometry* geometry);
int32_t D3D8NativeSectorStreamGetSize(const WorldSector* sector);
