// texview: opens the engine on the Direct3D 8 driver over a headless
// window (EGL, software OpenGL) and either draws textures side by side
// into a camera and saves what the camera shows as a PNG file, or reads a
// texture dictionary onto the device and writes it as a native one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/immediate3d.h"
#include "engine/core/memory.h"
#include "engine/core/png_image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/files/data_limits.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

using toolkit::Fail;

// Opens the engine on the device and either draws textures into a camera and saves the picture, or
// turns a dictionary into a native one. main fixes the environment and parses the arguments; Show
// and Native each start the engine, do the whole job and stop it again. Both get dictionaries from
// ReadDictionaryFile, which also returns the textures in file order. The textures belong to
// dictionaries, and the vectors beside them only give the order, so the dictionaries are destroyed
// late, just before the engine stops.
const char kUsage[] =
    "usage: texview show [--profile a|b] [--size WxH] [--background RRGGBB] --screenshot OUT.png INPUT...\n"
    "       texview native IN.tdb OUT.tdb\n"
    "\n"
    "show    draws every texture of the INPUTs (BMP or PNG files, or .tdb files\n"
    "        holding a dictionary of images or a native dictionary) at its own\n"
    "        size, left to right from the top left corner and in rows, into a\n"
    "        camera the size of the window, and saves what the camera shows.\n"
    "        --profile    the device's capabilities: a (default) or b (an old\n"
    "                     card: 16-bit desktop, no DXT, square textures)\n"
    "        --size       the window's client size (default 640x480)\n"
    "        --background the opaque clear colour (default 000000)\n"
    "        Prints \"texture name=NAME x=X y=Y width=W height=H format=0xFF\" per\n"
    "        texture, then \"screenshot width=W height=H\".\n"
    "native  reads IN.tdb onto the device and writes its textures, in IN's\n"
    "        order, as one native dictionary; prints \"textures=N\".\n"
    "Always headless. Any failure prints one line starting \"error:\" and exits 1.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The profile is set first so that the device already opens with the capabilities it stands for.
bool StartEngine(int width, int height, platform::d3d8::Profile profile) {
  platform::d3d8::SetProfile(profile);
  toolkit::EngineOptions start;
  start.installDriver = D3D8DriverInstall;
  start.window = "texview";
  start.width = width;
  start.height = height;
  start.arena = 1 << 20;
  return toolkit::StartEngine(start);
}

// Only all lower or all upper case counts; a ".Tdb" file is taken for an image.
bool EndsWithTdb(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ext.size() == 4 && (ext == ".tdb" || ext == ".TDB");
}

// The textures of a dictionary file in file order (the dictionary keeps
// the last one read at its head); null dictionary on failure, with what
// is wrong after the file's name in `problem`, in the words of the game's
// data reports.
TextureDictionary* ReadDictionaryFile(const std::string& path, std::vector<Texture*>* inOrder, std::string* problem) {
  std::vector<uint8_t> bytes;
  if (!ReadNamedFile(path, platform::DataKindLimit(".tdb"), &bytes, problem)) return nullptr;
  StreamMemoryDescriptor memory{bytes.data(), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  if (stream == nullptr) {
    *problem = "cannot be read";
    return nullptr;
  }
  TextureDictionary* dictionary = nullptr;
  bool found = false;
  // Walks the chunks at the top of the file and passes over those of other types by their length,
  // until a dictionary of either kind turns up or no further header can be read. Later
  // dictionaries in the same file are not reached.
  for (;;) {
    uint32_t type = 0, length = 0, version = 0, build = 0;
    if (StreamReadChunkHeader(stream, &type, &length, &version, &build) == 0) break;
    if (type == kChunkImageDictionary || type == kChunkTextureDictionary) {
      // Kept apart from the pointer so that the report can tell a file without a dictionary from
      // one whose dictionary did not read.
      found = true;
      dictionary = type == kChunkImageDictionary ? TextureDictionaryStreamReadImages(stream)
                                                 : TextureDictionaryStreamReadNative(stream);
      break;
    }
    if (StreamSkip(stream, length) == nullptr) break;
  }
  StreamClose(stream, nullptr);
  if (dictionary == nullptr) *problem = toolkit::DictionaryReadProblem(found, bytes.size());
  if (dictionary != nullptr) {
    // The list runs from last to first; inserting at the front turns C, B, A into A, B, C.
    for (Texture* t = dictionary->textures; t != nullptr; t = t->next) inOrder->insert(inOrder->begin(), t);
  }
  return dictionary;
}

// For "640x480" the first strtol stops at the x and the second starts behind it. "640x" fails for
// want of a second number, and sides outside 1 to 4096 are refused. Neither output is written
// unless both numbers pass.
bool ParseSize(const char* text, int* width, int* height) {
  char* end = nullptr;
  const long w = std::strtol(text, &end, 10);
  if (end == text || (*end != 'x' && *end != 'X')) return false;
  const char* rest = end + 1;
  const long h = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || w < 1 || h < 1 || w > 4096 || h > 4096) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// FF8000 is read as one number and cut into 255, 128 and 0 by shifting; the casts drop the higher
// bytes. The length is tested first, since a shorter number would put its digits into the wrong
// channels.
bool ParseColour(const char* text, uint8_t* rgb) {
  if (std::strlen(text) != 6) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  if (*end != '\0') return false;
  rgb[0] = static_cast<uint8_t>(value >> 16);
  rgb[1] = static_cast<uint8_t>(value >> 8);
  rgb[2] = static_cast<uint8_t>(value);
  return true;
}

// Render states travel as pointers, so a plain number is widened to pointer size before the cast.
void* State(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

// One textured quad through the device block, as the platform's 2D batch
// draws one: corners moved by -0.5 so that texels land on pixels.
bool DrawQuad(Texture* texture, int x, int y) {
  DeviceBlock& block = g_engineInstance->deviceBlock;
  const Raster* raster = texture->raster;
  // A 64-wide texture at x = 0 spans -0.5 to 63.5. Direct3D 8 has pixel centres at whole
  // coordinates, so pixel 0 samples u = 0.5/64, the middle of texel 0; without the shift it would
  // sample the texel's edge.
  const float x0 = static_cast<float>(x) - 0.5f;
  const float y0 = static_cast<float>(y) - 0.5f;
  const float x1 = x0 + static_cast<float>(raster->width);
  const float y1 = y0 + static_cast<float>(raster->height);
  Immediate2DVertex quad[4];
  const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    quad[i].x = corners[i][0];
    quad[i].y = corners[i][1];
    quad[i].recipW = 1.0f;
    quad[i].colour = 0xFFFFFFFFu;
    quad[i].u = corners[i][2];
    quad[i].v = corners[i][3];
  }
  // Two triangles sharing the diagonal from corner 0 (top left) to corner 2 (bottom right).
  uint16_t indices[6] = {0, 3, 2, 0, 2, 1};
  const struct {
    int32_t state;
    uint32_t value;
  } states[] = {{20, 1}, {8, 0}, {6, 0}, {7, 2}, {9, 2}, {12, 1}, {10, 5}, {11, 6}};
  for (const auto& s : states) block.renderStateSet(s.state, State(s.value));
  // State 1 takes the raster pointer itself rather than a number. It stays set after the draw, and
  // Show clears it once the last quad is done.
  block.renderStateSet(1, raster != nullptr ? const_cast<Raster*>(raster) : nullptr);
  return block.immediate2DRenderIndexedPrimitive(kPrimitiveTriangleList, quad, 4, indices, 6) != 0;
}

struct ShowOptions {
  platform::d3d8::Profile profile = platform::d3d8::Profile::kA;
  int width = 640, height = 480;
  uint8_t background[3] = {0, 0, 0};
  std::string screenshot;
  std::vector<std::string> inputs;
};

// Once the engine has started, the later stages run only while result is 0, and a failure falls
// through to the clean-up at the end, which tests each camera part before releasing it. Textures
// are drawn in the order of the inputs.
int Show(const ShowOptions& options) {
  if (!StartEngine(options.width, options.height, options.profile)) return Fail("cannot open the engine on the device");
  std::vector<Texture*> textures;
  std::vector<TextureDictionary*> dictionaries;
  // With no current dictionary a texture read from an image joins none by itself, so equal names
  // from different folders stay apart; each is put into loose by hand below.
  TextureDictionarySetCurrent(nullptr);
  TextureDictionary* loose = TextureDictionaryCreate();
  dictionaries.push_back(loose);
  int result = 0;
  for (const std::string& input : options.inputs) {
    if (EndsWithTdb(input)) {
      std::vector<Texture*> inOrder;
      std::string problem;
      TextureDictionary* dictionary = ReadDictionaryFile(input, &inOrder, &problem);
      if (dictionary == nullptr) {
        result = Fail(input + " " + problem);
        break;
      }
      dictionaries.push_back(dictionary);
      textures.insert(textures.end(), inOrder.begin(), inOrder.end());
      continue;
    }
    const std::filesystem::path p(input);
    std::string folder = p.parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string reason;
    if (!CheckNamedFile(input, platform::DataFileLimit(input), &reason)) {
      result = Fail(input + " " + reason);
      break;
    }
    ImageSetPath(folder.c_str());
    Texture* texture = TextureRead(p.stem().string().c_str(), nullptr);
    if (texture == nullptr) {
      result = Fail(input + " " + toolkit::ImageReadProblem());
      break;
    }
    TextureDictionaryAddTexture(loose, texture);
    textures.push_back(texture);
  }
  Camera* camera = nullptr;
  Raster* cameraRaster = nullptr;
  Raster* zRaster = nullptr;
  if (result == 0) {
    camera = CameraCreate();
    cameraRaster = RasterCreate(options.width, options.height, 0, kRasterCamera);
    zRaster = RasterCreate(options.width, options.height, 0, kRasterZBuffer);
    // Tested together after all three calls; the clean-up handles each pointer on its own, so a
    // part that was made is still released.
    if (camera == nullptr || cameraRaster == nullptr || zRaster == nullptr) result = Fail("cannot make the camera");
  }
  if (result == 0) {
    camera->frameBuffer = cameraRaster;
    camera->zBuffer = zRaster;
    const uint8_t colour[4] = {options.background[0], options.background[1], options.background[2], 255};
    if (CameraBeginUpdate(camera) == nullptr || CameraClear(camera, colour, 3) == nullptr) {
      result = Fail("cannot begin the camera's update");
    }
    int x = 0, y = 0, rowHeight = 0;
    for (size_t i = 0; i < textures.size() && result == 0; ++i) {
      Texture* texture = textures[i];
      const Raster* raster = texture->raster;
      const int w = raster != nullptr ? raster->width : 0;
      const int h = raster != nullptr ? raster->height : 0;
      // Starts a new row when the texture would pass the right edge: in a 640 window three
      // 256-wide textures land at x = 0, 256 and then 0 again, as 512 + 256 is 768. The x > 0 test
      // keeps a texture wider than the window in the row it opens instead of moving it down for
      // nothing.
      if (x > 0 && x + w > options.width) {
        x = 0;
        y += rowHeight;
        rowHeight = 0;
      }
      if (!DrawQuad(texture, x, y)) {
        result = Fail(std::string("cannot draw ") + texture->name);
        break;
      }
      std::printf("texture name=%s x=%d y=%d width=%d height=%d format=0x%02X\n", texture->name, x, y, w, h,
                  raster != nullptr ? raster->format : 0);
      x += w;
      // The tallest texture of the row sets how far down the next row starts.
      rowHeight = std::max(rowHeight, h);
    }
    // Unsets the last texture's raster, so that the device is not left with one that is destroyed
    // below.
    g_engineInstance->deviceBlock.renderStateSet(1, nullptr);
    CameraEndUpdate(camera);
  }
  if (result == 0) {
    Image* image = ImageCreate(options.width, options.height, 32);
    // The lock comes last in the chain, so ok means it is held and the unlock below belongs to it.
    bool ok = image != nullptr && ImageAllocatePixels(image) != nullptr &&
              RasterLock(cameraRaster, 0, kRasterLockRead) != nullptr;
    if (ok) {
      ok = ImageSetFromRaster(image, cameraRaster) != nullptr;
      RasterUnlock(cameraRaster);
    }
    if (ok) {
      // What the camera shows is opaque.
      for (int32_t row = 0; row < image->height; ++row) {
        // The fourth byte of each 32-bit pixel is its alpha: for column 2 that is byte 11 of the
        // row.
        for (int32_t col = 0; col < image->width; ++col) image->pixels[row * image->stride + col * 4 + 3] = 255;
      }
      ok = toolkit::WriteImageFile(image, options.screenshot, PNGImageStreamWrite);
    }
    if (image != nullptr) ImageDestroy(image);
    if (!ok) {
      result = Fail("cannot write " + options.screenshot);
    } else {
      CameraShowRaster(camera, nullptr, 0);
      std::printf("screenshot width=%d height=%d\n", options.width, options.height);
    }
  }
  if (camera != nullptr) {
    // The camera lets go of its rasters first, as they are destroyed on their own below.
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    CameraDestroy(camera);
  }
  if (cameraRaster != nullptr) RasterDestroy(cameraRaster);
  if (zRaster != nullptr) RasterDestroy(zRaster);
  for (TextureDictionary* d : dictionaries) TextureDictionaryDestroy(d);
  toolkit::StopEngine();
  return result;
}

int Native(const std::string& in, const std::string& out) {
  // Nothing is drawn here; the window only serves to open the device on which the textures are
  // made.
  if (!StartEngine(64, 48, platform::d3d8::Profile::kA)) return Fail("cannot open the engine on the device");
  std::vector<Texture*> inOrder;
  TextureDictionarySetCurrent(nullptr);
  std::string problem;
  TextureDictionary* read = ReadDictionaryFile(in, &inOrder, &problem);
  if (read == nullptr) {
    const int result = Fail(in + " " + problem);
    toolkit::StopEngine();
    return result;
  }
  // The native writer starts at the dictionary's head: the first texture
  // of the file goes in last.
  TextureDictionary* ordered = TextureDictionaryCreate();
  // Goes through the vector rather than the list, because taking a texture into another dictionary
  // changes the links the list is walked by.
  for (size_t i = inOrder.size(); i-- > 0;) TextureDictionaryAddTexture(ordered, inOrder[i]);
  int result = 0;
  Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  const bool ok = stream != nullptr && TextureDictionaryStreamWriteNative(ordered, stream) != nullptr;
  StreamMemoryDescriptor bytes;
  // The buffer the stream collected comes out through bytes and is freed with EngineFree whether
  // or not the file was written. bytes is set by this call alone, so its release depends on stream
  // as well.
  if (stream != nullptr) StreamClose(stream, &bytes);
  if (!ok) {
    result = Fail("cannot write the native dictionary");
  } else {
    // A failed write leaves the old file as it was.
    if (!platform::ReplaceFileContents(out, bytes.buffer, bytes.length)) {
      result = Fail("cannot write " + out);
    } else {
      std::printf("textures=%zu\n", inOrder.size());
    }
  }
  if (stream != nullptr) EngineFree(bytes.buffer);
  TextureDictionaryDestroy(ordered);
  TextureDictionaryDestroy(read);
  toolkit::StopEngine();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Always headless, on software OpenGL, whatever the environment offers:
  // the window is a record only, the device draws through EGL.
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // The final 1 overwrites a value the environment may already have.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "native") {
    if (argc != 4) return Usage();
    return Native(argv[2], argv[3]);
  }
  if (command != "show") return Usage();
  ShowOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that comes last, without its value, fails this test and ends at the check for a
    // leading dash, so it gets the usage.
    if (arg == "--profile" && i + 1 < argc) {
      const std::string value = argv[++i];
      if (value == "a") {
        options.profile = platform::d3d8::Profile::kA;
      } else if (value == "b") {
        options.profile = platform::d3d8::Profile::kB;
      } else {
        return Usage();
      }
    } else if (arg == "--size" && i + 1 < argc) {
      if (!ParseSize(argv[++i], &options.width, &options.height)) return Usage();
    } else if (arg == "--background" && i + 1 < argc) {
      if (!ParseColour(argv[++i], options.background)) return Usage();
    } else if (arg == "--screenshot" && i + 1 < argc) {
      options.screenshot = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      options.inputs.push_back(arg);
    }
  }
  // Tested after the loop because options and inputs may come in any order.
  if (options.screenshot.empty() || options.inputs.empty()) return Usage();
  return Show(options);
}
