// Textures and texture dictionaries (module 0x408). A texture is a named,
// reference-counted holder of a texture raster with its filter and
// addressing modes; a dictionary is a named-lookup collection of textures.
// Textures are read by name through a find callback and a read callback;
// the default read callback builds the raster from image files (with mip
// levels from files or generated). Also the texture chunk (6), the native
// dictionary chunk (0x16) and the dictionary of images (0x23).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/plugin_registry.h"

struct Raster;
struct Image;
struct Stream;
struct FreeList;
struct TextureDictionary;

enum : int32_t { kTextureNameSize = 32 };  // 31 characters and the terminating zero

struct Texture {
  Raster* raster = nullptr;  // owned: destroyed with the texture
  TextureDictionary* dictionary = nullptr;
  Texture* next = nullptr;  // in the dictionary, head first
  Texture* prev = nullptr;
  char name[kTextureNameSize] = {};
  char mask[kTextureNameSize] = {};
  uint8_t filter = 1;         // 3, 4, 5 and 6 are the mip-mapped modes
  uint8_t addressing = 0x11;  // U in the low nibble, V in the high one
  int32_t refCount = 1;
  // the extension area of the texture registry follows
};

enum : uint8_t { kObjectTypeTextureDictionary = 6 };

struct TextureDictionary {
  uint8_t type = kObjectTypeTextureDictionary;
  uint8_t subType = 0;
  uint8_t flags = 0;
  uint8_t privateFlags = 0;
  void* reserved = nullptr;
  Texture* textures = nullptr;  // the newest first
  TextureDictionary* next = nullptr;  // in the engine's list, the newest first
  TextureDictionary* prev = nullptr;
  // the extension area of the dictionary registry follows
};

typedef Texture* (*TextureReadCallback)(const char* name, const char* maskName);
typedef Texture* (*TextureFindCallback)(const char* name);
typedef Texture* (*TextureCallback)(Texture* texture, void* data);
// Fills a raster's mip levels from level 0 (or from the image when given);
// above 0 on success.
typedef int32_t (*TextureMipmapGenerationHook)(Raster* raster, Image* image);
// Turns level 0's names (256-byte buffers) into a level's names.
typedef void (*TextureMipmapNameHook)(char* name, char* maskName, uint32_t level, uint32_t rasterFlags);

// The module's private area.
struct TextureModuleArea {
  TextureDictionary* dictionaries;  // the newest first
  FreeList* textures;
  FreeList* dictionaryList;
  TextureDictionary* current;
  TextureReadCallback read;
  TextureFindCallback find;
  int32_t mipmapping;
  int32_t autoMipmapping;
  TextureMipmapGenerationHook generateMipmaps;
  TextureMipmapNameHook mipmapName;
  TextureDictionary* own;  // made at open, current until changed
};
void* TextureModuleOpen(void* instance, int32_t offset, int32_t size);
void* TextureModuleClose(void* instance, int32_t offset, int32_t size);

Texture* TextureCreate(Raster* raster);
// Drops one reference; the last one destroys the texture and its raster.
int32_t TextureDestroy(Texture* texture);
Texture* TextureSetRaster(Texture* texture, Raster* raster);
// 32 or more characters raise 0x8000001E and are cut to 31.
Texture* TextureSetName(Texture* texture, const char* name);
Texture* TextureSetMaskName(Texture* texture, const char* name);

TextureDictionary* TextureDictionaryCreate();
// Drops one reference from each texture, which leaves the dictionary.
int32_t TextureDictionaryDestroy(TextureDictionary* dictionary);
Texture* TextureDictionaryAddTexture(TextureDictionary* dictionary, Texture* texture);
Texture* TextureDictionaryRemoveTexture(Texture* texture);
// Names equal with a-z folded to upper case on both sides.
Texture* TextureDictionaryFindTexture(TextureDictionary* dictionary, const char* name);
// The callback may destroy the texture it is given; a null answer stops.
TextureDictionary* TextureDictionaryForAllTextures(TextureDictionary* dictionary, TextureCallback callback,
                                                   void* data);
TextureDictionary* TextureDictionarySetCurrent(TextureDictionary* dictionary);
TextureDictionary* TextureDictionaryGetCurrent();
// The engine's dictionaries, the newest first.
TextureDictionary* TextureDictionaryGetFirst();

// The find callback, then the read callback; a new texture joins the
// current dictionary.
Texture* TextureRead(const char* name, const char* maskName);
int32_t TextureSetReadCallback(TextureReadCallback callback);
TextureReadCallback TextureGetReadCallback();
int32_t TextureSetFindCallback(TextureFindCallback callback);
TextureFindCallback TextureGetFindCallback();
int32_t TextureSetMipmapping(int32_t enable);
int32_t TextureGetMipmapping();
int32_t TextureSetAutoMipmapping(int32_t enable);
int32_t TextureGetAutoMipmapping();
int32_t TextureSetMipmapGenerationHook(TextureMipmapGenerationHook hook);
int32_t TextureSetMipmapNameHook(TextureMipmapNameHook hook);
TextureMipmapNameHook TextureGetMipmapNameHook();
// Called by the device when level 0 of a raster with automatic mip levels
// has been written.
bool TextureGenerateRasterMipmaps(Raster* raster, Image* image);

// The defaults.
Texture* TextureDefaultFind(const char* name);
Texture* TextureDefaultRead(const char* name, const char* maskName);
int32_t TextureDefaultGenerateMipmaps(Raster* raster, Image* image);
// Levels 1..15 append "m" and a lower-case hex digit; the mask only when
// it is not empty.
void TextureDefaultMipName(char* name, char* maskName, uint32_t level, uint32_t rasterFlags);

// An image read by name for a raster of the type: with width and height 0
// the device picks the size and format (returned through the pointers).
Image* TextureReadImage(const char* name, const char* maskName, uint32_t rasterType, int32_t* width,
                        int32_t* height, int32_t* depth, uint32_t* flags);
// Gives the images one palette of 1 << depth entries (written to
// `palette`): theirs when they already share one, else a quantised one,
// the images then replaced by mapped copies (never destroying `keep`).
int32_t ImageListMakeSharedPalette(uint8_t* palette, const Image* keep, Image** images, int32_t count, int32_t depth);

PluginRegistry* TextureGetRegistry();
PluginRegistry* TextureDictionaryGetRegistry();
int32_t TextureRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                              PluginDestructor destructor, PluginCopy copy);
int32_t TextureRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                    PluginStreamGetSize getSize);
int32_t TextureDictionaryRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                                        PluginDestructor destructor, PluginCopy copy);
int32_t TextureDictionaryRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                              PluginStreamGetSize getSize);

// The texture chunk (6): its body's size, the whole chunk written, and the
// read of a body (the caller has found the chunk).
uint32_t TextureStreamGetSize(const Texture* texture);
const Texture* TextureStreamWrite(const Texture* texture, Stream* stream);
Texture* TextureStreamRead(Stream* stream);
// The record without a raster and without a look-up by name; the
// extension chunk is left for the caller.
Texture* TextureStreamReadRecord(Stream* stream);

// The native dictionary (0x16) over the device's native textures
// (standard functions 25 to 27); the reader with the stream at the body.
TextureDictionary* TextureDictionaryStreamReadNative(Stream* stream);
const TextureDictionary* TextureDictionaryStreamWriteNative(const TextureDictionary* dictionary, Stream* stream);

// The dictionary of images (0x23): every texture as its level images and
// its texture chunk, so that any device can rebuild the rasters.
const TextureDictionary* TextureDictionaryStreamWriteImages(const TextureDictionary* dictionary, Stream* stream);
TextureDictionary* TextureDictionaryStreamReadImages(Stream* stream);

// The error plug-in id of the dictionary of images.
enum : int32_t { kPluginIdImageDictionary = 0x1B3 };
