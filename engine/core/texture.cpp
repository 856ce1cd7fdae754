// Texture and dictionary records, their lists, names, reference counts,
// look-up by name, TextureRead and the module's life cycle.
#include "engine/core/texture.h"

#include <cstring>
#include <new>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/raster.h"

namespace {

// Keeps the engine's texture and dictionary records: allocates them from free lists, links them
// into doubly linked lists and finds textures by name. TextureModuleOpen must run first, since it
// sets g_offset, through which Area() reaches the shared lists, callbacks and hooks; the two
// plug-in registries live outside that area. TextureRead asks the find callback, then the read
// callback, and puts a newly read texture in the current dictionary. A texture carries a reference
// count and sits in at most one dictionary; destroying a dictionary drops one reference from each
// of its textures.
constexpr uint32_t kTextureHint = kHintObjectData | kModuleTextures;

// The registries are static rather than part of the module area, so extensions can be registered
// before the module opens.
PluginRegistry g_textureRegistry = PluginRegistryMake(sizeof(Texture));
PluginRegistry g_dictionaryRegistry = PluginRegistryMake(sizeof(TextureDictionary));
// Negative while the module is closed; TextureGenerateRasterMipmaps tests for that.
int32_t g_offset = -1;

// Usable only between open and close, as it does not check g_offset.
TextureModuleArea* Area() { return EngineModuleArea<TextureModuleArea>(g_offset); }

// Copies a name into a 32-byte field with the 31-character rule.
void CopyName(char* field, const char* name) {
  if (name == nullptr) name = "";
  const size_t length = std::strlen(name);
  if (length >= kTextureNameSize) ErrorRaise(kPluginIdCore, kErrorNameTooLong);
  // 31 characters are kept whole with one zero behind them; 40 characters are cut to 31.
  const size_t kept = length < kTextureNameSize ? length : kTextureNameSize - 1;
  std::memcpy(field, name, kept);
  // Clearing the rest of the field ends the string and leaves no bytes of a longer earlier name
  // behind.
  std::memset(field + kept, 0, kTextureNameSize - kept);
}

// Folds a-z alone, without the C locale, so other characters compare byte for byte.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool NamesMatch(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (Upper(*a) != Upper(*b)) return false;
    // Both names end here, because the test above has found the two characters equal. Names of
    // different length fail there, when the zero meets a character.
    if (*a == '\0') return true;
  }
}

// Takes a texture out of its dictionary without touching its reference count. The texture's own
// links are cleared last, so a second call finds no dictionary and does nothing.
void Unlink(Texture* texture) {
  TextureDictionary* dictionary = texture->dictionary;
  if (dictionary == nullptr) return;
  // Without a predecessor the texture is the head, so the dictionary's own pointer has to move on.
  if (texture->prev != nullptr)
    texture->prev->next = texture->next;
  else
    dictionary->textures = texture->next;
  if (texture->next != nullptr) texture->next->prev = texture->prev;
  texture->next = texture->prev = nullptr;
  texture->dictionary = nullptr;
}

}  // namespace

PluginRegistry* TextureGetRegistry() { return &g_textureRegistry; }
PluginRegistry* TextureDictionaryGetRegistry() { return &g_dictionaryRegistry; }

int32_t TextureRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                              PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_textureRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t TextureRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                    PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_textureRegistry, pluginId, read, write, getSize);
}

int32_t TextureDictionaryRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                                        PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_dictionaryRegistry, size, pluginId, constructor, destructor, copy);
}

int32_t TextureDictionaryRegisterPluginStream(uint32_t pluginId, PluginStreamRead read, PluginStreamWrite write,
                                              PluginStreamGetSize getSize) {
  return PluginRegistryAttachStream(&g_dictionaryRegistry, pluginId, read, write, getSize);
}

// On success the texture owns the raster, which may be null; on failure the raster stays with the
// caller, who must still destroy it.
Texture* TextureCreate(Raster* raster) {
  void* storage = EngineFreeListAlloc(Area()->textures, kTextureHint);
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  Texture* texture = new (storage) Texture();
  // Set before the extension constructors run, so they can already see the raster.
  texture->raster = raster;
  PluginRegistryConstructObject(&g_textureRegistry, texture);
  return texture;
}

// Returns 0 only for null; 1 means a reference was dropped, whether or not the texture is gone.
// With a count of 2 the first call leaves 1 and stops, and the second tears the texture down.
int32_t TextureDestroy(Texture* texture) {
  if (texture == nullptr) return 0;
  if (--texture->refCount > 0) return 1;
  // Extensions see the texture as still held while they let go of it.
  texture->refCount = 1;
  // Extensions go while the raster and any dictionary link are still in place.
  PluginRegistryDestructObject(&g_textureRegistry, texture);
  Unlink(texture);
  if (texture->raster != nullptr) RasterDestroy(texture->raster);
  texture->~Texture();
  EngineFreeListFree(Area()->textures, texture);
  return 1;
}

// A null raster merely detaches the present one, which is not destroyed here, so the caller has to
// keep hold of it. Any other raster goes through the engine's standard function, whose answer of 0
// or below becomes null.
Texture* TextureSetRaster(Texture* texture, Raster* raster) {
  if (raster == nullptr) {
    texture->raster = nullptr;
    return texture;
  }
  if (EngineStandardFunction(kStdTextureSetRaster, texture, raster, 0) <= 0) return nullptr;
  return texture;
}

Texture* TextureSetName(Texture* texture, const char* name) {
  CopyName(texture->name, name);
  return texture;
}

Texture* TextureSetMaskName(Texture* texture, const char* name) {
  CopyName(texture->mask, name);
  return texture;
}

// The new dictionary becomes the head of the engine's list but not the current one; that takes
// TextureDictionarySetCurrent.
TextureDictionary* TextureDictionaryCreate() {
  TextureModuleArea* area = Area();
  void* storage = EngineFreeListAlloc(area->dictionaryList, kTextureHint);
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  auto* dictionary = new (storage) TextureDictionary();
  dictionary->next = area->dictionaries;
  if (area->dictionaries != nullptr) area->dictionaries->prev = dictionary;
  area->dictionaries = dictionary;
  PluginRegistryConstructObject(&g_dictionaryRegistry, dictionary);
  return dictionary;
}

int32_t TextureDictionaryDestroy(TextureDictionary* dictionary) {
  if (dictionary == nullptr) return 0;
  TextureModuleArea* area = Area();
  // The area must not go on pointing at a freed record, since TextureRead and TextureDefaultFind
  // follow current. No other dictionary takes its place.
  if (area->current == dictionary) area->current = nullptr;
  if (area->own == dictionary) area->own = nullptr;
  // Each texture leaves first, so that one still held elsewhere keeps no
  // link into the freed dictionary.
  while (dictionary->textures != nullptr) {
    Texture* texture = dictionary->textures;
    Unlink(texture);
    // A texture with a count of 2 survives this with a count of 1 and no dictionary.
    TextureDestroy(texture);
  }
  PluginRegistryDestructObject(&g_dictionaryRegistry, dictionary);
  if (dictionary->prev != nullptr)
    dictionary->prev->next = dictionary->next;
  else
    area->dictionaries = dictionary->next;
  if (dictionary->next != nullptr) dictionary->next->prev = dictionary->prev;
  dictionary->~TextureDictionary();
  EngineFreeListFree(area->dictionaryList, dictionary);
  return 1;
}

// Moves the texture: it leaves any dictionary it is in, then becomes the head of this one. The
// reference count is not raised, so the dictionary takes over a reference already held.
Texture* TextureDictionaryAddTexture(TextureDictionary* dictionary, Texture* texture) {
  Unlink(texture);
  texture->dictionary = dictionary;
  texture->prev = nullptr;
  texture->next = dictionary->textures;
  if (dictionary->textures != nullptr) dictionary->textures->prev = texture;
  dictionary->textures = texture;
  return texture;
}

// Leaves the count alone, so the reference the dictionary would have dropped is now the caller's
// to drop.
Texture* TextureDictionaryRemoveTexture(Texture* texture) {
  Unlink(texture);
  return texture;
}

// Walks the list from the head, so of two textures with matching names the one added last is
// found. No reference is added.
Texture* TextureDictionaryFindTexture(TextureDictionary* dictionary, const char* name) {
  if (dictionary == nullptr || name == nullptr) return nullptr;
  for (Texture* t = dictionary->textures; t != nullptr; t = t->next)
    if (NamesMatch(t->name, name)) return t;
  return nullptr;
}

TextureDictionary* TextureDictionaryForAllTextures(TextureDictionary* dictionary, TextureCallback callback,
                                                   void* data) {
  for (Texture* t = dictionary->textures; t != nullptr;) {
    // Read before the callback, which may free t. The callback must leave this next texture alive,
    // as the loop goes on to it.
    Texture* next = t->next;
    if (callback(t, data) == nullptr) break;
    t = next;
  }
  return dictionary;
}

// Null is allowed: TextureDefaultFind then searches every dictionary, and TextureRead puts new
// textures in none.
TextureDictionary* TextureDictionarySetCurrent(TextureDictionary* dictionary) {
  Area()->current = dictionary;
  return dictionary;
}

TextureDictionary* TextureDictionaryGetCurrent() { return Area()->current; }

TextureDictionary* TextureDictionaryGetFirst() { return Area()->dictionaries; }

Texture* TextureDefaultFind(const char* name) {
  TextureModuleArea* area = Area();
  // A current dictionary limits the search to itself; a miss there does not fall back to the
  // others.
  if (area->current != nullptr) return TextureDictionaryFindTexture(area->current, name);
  for (TextureDictionary* d = area->dictionaries; d != nullptr; d = d->next)
    if (Texture* found = TextureDictionaryFindTexture(d, name)) return found;
  return nullptr;
}

Texture* TextureRead(const char* name, const char* maskName) {
  TextureModuleArea* area = Area();
  if (area->find != nullptr) {
    if (Texture* found = area->find(name)) {
      // The caller gets a reference of its own, to be dropped with TextureDestroy.
      ++found->refCount;
      return found;
    }
  }
  Texture* texture = area->read != nullptr ? area->read(name, maskName) : nullptr;
  if (texture == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorTextureNotFound);
    return nullptr;
  }
  if (area->current != nullptr) TextureDictionaryAddTexture(area->current, texture);
  return texture;
}

int32_t TextureSetReadCallback(TextureReadCallback callback) {
  Area()->read = callback;
  return 1;
}

TextureReadCallback TextureGetReadCallback() { return Area()->read; }

int32_t TextureSetFindCallback(TextureFindCallback callback) {
  Area()->find = callback;
  return 1;
}

TextureFindCallback TextureGetFindCallback() { return Area()->find; }

int32_t TextureSetMipmapping(int32_t enable) {
  // Stored as 0 or 1, so the getter gives 1 for any non-zero argument.
  Area()->mipmapping = enable != 0;
  return 1;
}

int32_t TextureGetMipmapping() { return Area()->mipmapping; }

int32_t TextureSetAutoMipmapping(int32_t enable) {
  Area()->autoMipmapping = enable != 0;
  return 1;
}

int32_t TextureGetAutoMipmapping() { return Area()->autoMipmapping; }

int32_t TextureSetMipmapGenerationHook(TextureMipmapGenerationHook hook) {
  Area()->generateMipmaps = hook;
  return 1;
}

int32_t TextureSetMipmapNameHook(TextureMipmapNameHook hook) {
  Area()->mipmapName = hook;
  return 1;
}

TextureMipmapNameHook TextureGetMipmapNameHook() { return Area()->mipmapName; }

bool TextureGenerateRasterMipmaps(Raster* raster, Image* image) {
  if (g_offset < 0) return false;
  TextureModuleArea* area = Area();
  return area->generateMipmaps != nullptr && area->generateMipmaps(raster, image) > 0;
}

void TextureDefaultMipName(char* name, char* maskName, uint32_t level, uint32_t) {
  if (level < 1 || level > 15) return;
  // Level 3 turns "brick" into "brickm3" and level 10 into "brickma". A name of 253 characters
  // still fits, filling all 256 bytes with the suffix and its zero.
  const char suffix[3] = {'m', "0123456789abcdef"[level], '\0'};
  // The buffers hold 256 bytes; a name already at the limit stays as it is.
  if (std::strlen(name) + 2 < 256) std::strcat(name, suffix);
  if (maskName != nullptr && maskName[0] != '\0' && std::strlen(maskName) + 2 < 256) std::strcat(maskName, suffix);
}

void* TextureModuleOpen(void* instance, int32_t offset, int32_t) {
  g_offset = offset;
  TextureModuleArea* area = Area();
  // Cleared first so that TextureModuleClose can tell what has been made when a later step fails.
  std::memset(static_cast<void*>(area), 0, sizeof *area);
  // The item sizes are fixed here from the registries, so plug-ins that need space in the records
  // must register before this.
  area->textures = FreeListCreate(g_textureRegistry.currentSize, 16, 0, kHintEngine | kModuleTextures);
  area->dictionaryList = FreeListCreate(g_dictionaryRegistry.currentSize, 8, 0, kHintEngine | kModuleTextures);
  if (area->textures == nullptr || area->dictionaryList == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    TextureModuleClose(instance, offset, 0);
    return nullptr;
  }
  area->find = TextureDefaultFind;
  area->read = TextureDefaultRead;
  area->generateMipmaps = TextureDefaultGenerateMipmaps;
  area->mipmapName = TextureDefaultMipName;
  // Needs the free lists above. The call raises its own error, so none is raised here.
  area->own = TextureDictionaryCreate();
  if (area->own == nullptr) {
    TextureModuleClose(instance, offset, 0);
    return nullptr;
  }
  area->current = area->own;
  return instance;
}

void* TextureModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<TextureModuleArea>(offset);
  // The dictionary goes first, as it and its textures return to the free lists destroyed next.
  // g_offset must still be set, since TextureDictionaryDestroy works through Area().
  if (area->own != nullptr) TextureDictionaryDestroy(area->own);
  if (area->dictionaryList != nullptr) FreeListDestroy(area->dictionaryList);
  if (area->textures != nullptr) FreeListDestroy(area->textures);
  std::memset(static_cast<void*>(area), 0, sizeof *area);
  g_offset = -1;
  return instance;
}
