// Images: plain blocks of pixels in main memory (4, 8 or 32 bits a pixel;
// a 4-bit image keeps one byte, 0 to 15, per pixel), the image module
// (module 0x406: search path, gamma tables, image file formats by
// extension), the pixel operations, reading and writing image files, and
// the image chunk (0x18) of the binary stream format.
//
// Sizes that come from files are bounded: no side above kImageMaxSide and
// no pixel block above kImageMaxBytes; larger images fail with 0x80000013.
#pragma once

#include <cstddef>
#include <cstdint>

struct Stream;
struct PluginRegistry;
struct Raster;

enum : uint32_t {
  kImageOwnsPixels = 1,
  kImageGammaCorrected = 2,
};

enum : int64_t {
  kImageMaxSide = 16384,
  kImageMaxBytes = int64_t(256) << 20,
};

// A 32-bit pixel and a palette entry are red, green, blue, alpha.
struct Image {
  uint32_t flags = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  int32_t stride = 0;
  uint8_t* pixels = nullptr;
  uint8_t* palette = nullptr;  // 1 << depth entries for 4 and 8 bits
  // the extension area of the image registry follows
};

typedef Image* (*ImageFileReader)(const char* name);
typedef Image* (*ImageFileWriter)(Image* image, const char* name);

struct ImageFileFormat {
  char lowerExtension[20] = {};  // ".bmp": the dot and at most 18 characters
  char upperExtension[20] = {};
  ImageFileReader reader = nullptr;
  ImageFileWriter writer = nullptr;
  ImageFileFormat* next = nullptr;
};

// The image module's private area.
struct ImageModuleArea {
  struct FreeList* images;
  char* path;  // the search path, ';'-separated
  size_t pathCapacity;
  float gamma;
  uint8_t gammaTable[256];
  uint8_t inverseGammaTable[256];
  char* scratch;  // candidate file names
  size_t scratchCapacity;
  struct FreeList* formatList;
  ImageFileFormat* formats;  // newest first
};

// Null while the module is closed.
ImageModuleArea* ImageGetModuleArea();
void* ImageModuleOpen(void* instance, int32_t offset, int32_t size);
void* ImageModuleClose(void* instance, int32_t offset, int32_t size);

// Extensions of images (register between EngineInit and EngineOpen).
PluginRegistry* ImageGetRegistry();
int32_t ImageRegisterPlugin(int32_t size, uint32_t pluginId, void* (*constructor)(void*, int32_t, int32_t),
                            void* (*destructor)(void*, int32_t, int32_t),
                            void* (*copy)(void*, const void*, int32_t, int32_t));
int32_t ImageGetPluginOffset(uint32_t pluginId);

// Width and height above 0; depth 1 to 32.
Image* ImageCreate(int32_t width, int32_t height, int32_t depth);
int32_t ImageDestroy(Image* image);
// One zero-filled block: the rows, then for 4 and 8 bits the palette.
Image* ImageAllocatePixels(Image* image);
Image* ImageFreePixels(Image* image);
// Bytes a row holds: (((depth + 7) >> 3) x width + 3) rounded down to 4.
int64_t ImageStrideFor(int32_t width, int32_t depth);

// Same depth and size: the palette and the rows.
int32_t ImageCopyPixels(Image* destination, const Image* source);
// (4, 8), (4, 32), (8, 32); equal depths 4, 8, 32 do nothing.
int32_t ImageConvertPixels(Image* destination, const Image* source);
// A new 8-bit copy of a 4-bit image: its indices, its 16 colours (the other
// entries zero) and its gamma-corrected mark; null when it cannot be made.
Image* ImageWidenTo8Bit(const Image* image);
void ImageConvertDepth(Image* destination, const Image* source);
Image* ImageMakeMask(Image* image);
Image* ImageApplyMask(Image* image, const Image* mask);
// Box filter; both 32-bit.
Image* ImageResample(Image* destination, const Image* source);
Image* ImageConvertTo32Bit(const Image* image, int32_t width, int32_t height);

int32_t ImageSetGamma(float gamma);
float ImageGetGamma();
Image* ImageGammaCorrect(Image* image);
void ImageInverseGammaPixels(uint8_t* destination, const uint8_t* source, int32_t count);

const char* ImageSetPath(const char* path);
const char* ImageGetPath();
int32_t ImageRegisterFileFormat(const char* extension, ImageFileReader reader, ImageFileWriter writer);
// The candidates along the search path for a name: each is handed to the
// callback until it answers 0. The name alone when it is absolute or the
// path is empty. `spare` bytes are kept free behind the name.
int32_t ImagePathSearch(const char* name, size_t spare, int32_t (*callback)(const char* candidate, void* data),
                        void* data);
Image* ImageReadFile(const char* name);
// The image, with the mask's brightness as alpha when a mask name is given.
Image* ImageRead(const char* name, const char* maskName);
Image* ImageWriteFile(Image* image, const char* name);
const char* ImageFindFileExtension(const char* name);

// The image chunk: {width, height, depth, stride} in a struct chunk, the
// rows top first, then for 4 and 8 bits the palette.
uint32_t ImageStreamGetSize(const Image* image);
const Image* ImageStreamWrite(const Image* image, Stream* stream);
// With the stream at the image chunk's body.
Image* ImageStreamRead(Stream* stream);

// Through the device: an image filled from a raster (at its locked level,
// or level 0), a raster (level 0 unless locked) filled from an image, and
// the raster size, depth and creation flags (format byte << 8 | type) the
// device picks for an image. The gamma-corrected mark travels with the
// pixels both ways.
Image* ImageSetFromRaster(Image* image, Raster* raster);
Raster* RasterSetFromImage(Raster* raster, Image* image);
Image* ImageFindRasterFormat(Image* image, uint32_t rasterType, int32_t* width, int32_t* height, int32_t* depth,
                             uint32_t* flags);
