// Native textures: the device's own form of a texture in a stream (the
// body of chunk 0x15), written and read level by level.
#pragma once

#include <cstdint>

// Standard functions 25 (out size, texture), 27 (stream, texture) and 26
// (stream, out texture, chunk length).
int32_t D3D8NativeTextureGetSize(void* size, void* texture, int32_t unused);
int32_t D3D8NativeTextureWrite(void* stream, void* texture, int32_t unused);
int32_t D3D8NativeTextureRead(void* stream, void* texture, int32_t length);
