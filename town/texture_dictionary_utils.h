// Operations the scene loaders use on the texture dictionaries they read:
// measuring a dictionary after it is read and destroying one with its
// textures when a scene is torn down; beside them further dictionary
// operations (dumping mip levels to PNG files, moving, counting,
// destroying, converting, reading, saving and setting filter modes). Null
// dictionaries are ignored throughout.
#pragma once

#include <cstdint>

struct TextureDictionary;

// Resets the two counters of the last measurement and fills them: the
// estimated bytes of every texture's raster (width x height x depth / 8 for
// one level, x 3 / 16 instead of / 8 with mip levels) and the number of
// textures, with or without a raster.
void TextureDictionaryMeasure(TextureDictionary* dictionary);
int64_t TextureDictionaryMeasuredBytes();
int32_t TextureDictionaryMeasuredTextures();

// Removes and destroys every texture (one reference each), then the
// dictionary.
void TextureDictionaryDestroyWithTextures(TextureDictionary* dictionary);

// Every level i of every texture as the PNG file "hfs:NAME_mmI.PNG", of
// max(1, width >> i) by max(1, height >> i) pixels.
void DumpTextureMipLevels(TextureDictionary* dictionary);
// Asks the platform to rebuild every texture dictionary, when asked for.
void RebuildAllTextureDictionaries();
void MoveTextures(TextureDictionary* source, TextureDictionary* destination);
// Stops once the count passes 100.
int32_t CountTexturesCapped(TextureDictionary* dictionary);
// Into the counter of CountedTextures.
void CountTextures(TextureDictionary* dictionary);
int32_t CountedTextures();
// With non-null data: every texture removed and destroyed; the dictionary
// stays.
void DestroyTextures(TextureDictionary* dictionary, void* data);
// The first dictionary of images in the file; the file is closed on every
// path, and a failure leaves no dictionary behind.
TextureDictionary* ReadImageDictionaryFile(const char* path);
// Each texture's raster rebuilt as an 8-bit palettised one; a texture whose
// new raster cannot be made keeps its old one.
void ConvertTexturesToPalettised(TextureDictionary* dictionary);
// Writes a dictionary that holds at least one texture as a dictionary of
// images; true when written and closed.
bool SaveImageDictionaryFile(const char* path, TextureDictionary* dictionary);
// Every texture's filter mode takes the value's low byte.
void SetTextureFilters(TextureDictionary* dictionary, const int32_t* filter);
