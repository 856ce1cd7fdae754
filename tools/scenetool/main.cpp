// scenetool: builds scene and model files from descriptions, and prints
// what a scene file holds as the game's loader reads it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/named_file.h"
#include "engine/core/bmp_image.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/keyframe/keyframe.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/spline/spline.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "engine/world/world.h"
#include "platform/files/data_limits.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"
#include "tools/scenetool/scene_build.h"
#include "tools/scenetool/scene_info.h"
#include "tools/scenetool/scene_render.h"
#include "tools/tool_kit/headless_engine.h"

namespace {

const char kUsage[] =
    "usage: scenetool build DESCRIPTION -o FILE   build a scene or model file\n"
    "       scenetool info FILE                   print what a scene or model file holds\n"
    "       scenetool render FILE -o OUT.png [--size WxH] (--camera N | --eye X,Y,Z --look X,Y,Z [--fov DEG])\n"
    "                        [--near N] [--far F] [--clear R,G,B] [--town-lights]\n"
    "                                             draw the file in one frame on the headless device\n"
    "       scenetool anim FILE [--entry NAME] [--add DT | --sub DT | --set T]...\n"
    "                                             play the file's first animation (of a UV animation\n"
    "                                             dictionary file, its first entry or NAME) step by step\n"
    "       scenetool spline FILE [--eased] --at T...\n"
    "                                             evaluate the file's first spline\n"
    "       scenetool pick FILE X0 Y0 Z0 X1 Y1 Z1  the segment's hits in the file's worlds and atomics\n"
    "       scenetool --help\n"
    "The description's statements are documented in tools/scenetool/README.md.\n";

// Usage errors return 2, which keeps a wrong command line apart from work that failed (1);
// `--help` prints the same text on stdout and returns 0.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The whole file is built in memory before the target is touched, so a description that does not
// build never replaces an existing file.
int Build(const std::string& description, const std::string& out) {
  std::vector<uint8_t> bytes;
  scene::ParseError error;
  if (!scene::BuildFromFile(description, &bytes, &error)) {
    std::string where = error.path;
    if (!where.empty()) where += (error.line > 0 ? ":" + std::to_string(error.line) : "") + ": ";
    std::fprintf(stderr, "error: %s%s\n", where.c_str(), error.text.c_str());
    return 1;
  }
  // A failed write leaves the target as it was.
  if (!platform::ReplaceFileContents(out, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "error: %s: cannot write the file\n", out.c_str());
    return 1;
  }
  return 0;
}

// The reason is printed straight after the path, so it has to read as the rest of a sentence. On
// false the message is already out and the callers only return 1.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::string reason;
  if (!ReadNamedFile(path, platform::DataFileLimit(path), bytes, &reason)) {
    std::fprintf(stderr, "error: %s %s\n", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

int Info(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return 1;
  std::string report, error;
  const bool ok = scene::SceneInfo(bytes, &report, &error);
  // Printed before `ok` is looked at, so whatever the report holds is shown even for a file that
  // fails. Pick, by contrast, prints its report only on success.
  std::fputs(report.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  return 0;
}


// The body of the file's first top-level chunk of `type`, whose version
// must lie in the window.
bool FirstChunk(const std::vector<uint8_t>& bytes, uint32_t type, const char* what, size_t* at, uint32_t* length) {
  // Walks the top-level chunks by their headers without entering them: the type is at byte 0, the
  // body size at 4 and the library stamp at 8. The loop condition keeps a whole header inside the
  // file.
  for (size_t offset = 0; offset + kChunkHeaderSize <= bytes.size();) {
    const uint32_t found = GetU32(bytes.data() + offset), size = GetU32(bytes.data() + offset + 4);
    // Compared by subtraction, so that a huge size cannot wrap a sum; the loop condition keeps the
    // difference from going below 0. With 100 bytes left after the header, a size of 101 ends the
    // walk and the chunk counts as not found, even if it is of the wanted type.
    if (size > bytes.size() - offset - kChunkHeaderSize) break;
    if (found == type) {
      uint32_t version = 0;
      LibraryStampDecode(GetU32(bytes.data() + offset + 8), &version, nullptr);
      // Only the wanted chunk has its version checked; chunks passed on the way may have any.
      if (!ChunkVersionAccepted(version)) {
        std::fprintf(stderr, "error: %zu: the %s chunk's version 0x%X is outside the window\n", offset, what, version);
        return false;
      }
      *at = offset + kChunkHeaderSize;
      *length = size;
      return true;
    }
    // The stored size leaves out the header, so both are added to reach the next chunk.
    offset += kChunkHeaderSize + size;
  }
  std::fprintf(stderr, "error: 0: no %s chunk\n", what);
  return false;
}


// `at` is the byte offset that opens the message. Fetching the engine's error record also clears
// it, so call this once for a failure, and before other engine calls that could leave a record of
// their own.
void ReportError(size_t at, const char* text) {
  ErrorRecord record;
  ErrorGetAndClear(&record);
  std::fprintf(stderr, "error: %zu: %s (error record %d, 0x%08X)\n", at, text, record.pluginId, record.code);
}

float Number(const std::string& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

// `data` is the loop counter on Anim's stack, so the player that holds this callback must be
// destroyed before Anim returns.
AnimInterpolator* CountLoop(AnimInterpolator* interpolator, void* data) {
  ++*static_cast<int*>(data);
  return interpolator;
}

void PrintState(AnimInterpolator* player, int loops) {
  std::printf("time=%.7g loops=%d\n", static_cast<double>(player->currentTime), loops);
  // UV animations are recognised by their custom data, the same test Release uses. The cast of
  // each node's frame below depends on it.
  if (UVAnimGetCustomData(player->currentAnimation) != nullptr) {
    for (int32_t i = 0; i < player->numNodes; ++i) {
      const float* v = static_cast<const UVAnimInterpFrame*>(AnimInterpolatorNode(player, i))->uv;
      std::printf("node %d v=%.7g,%.7g,%.7g,%.7g,%.7g,%.7g\n", i, static_cast<double>(v[0]),
                  static_cast<double>(v[1]), static_cast<double>(v[2]), static_cast<double>(v[3]),
                  static_cast<double>(v[4]), static_cast<double>(v[5]));
    }
    return;
  }
  // An animation of another scheme gets the time line alone, since the cast below is right only
  // for hierarchy frames.
  if (player->currentAnimation->scheme->id != static_cast<int32_t>(kHierarchySchemeId)) return;
  for (int32_t i = 0; i < player->numNodes; ++i) {
    const auto* r = static_cast<const HierarchyInterpFrame*>(AnimInterpolatorNode(player, i));
    std::printf("node %d q=%.7g,%.7g,%.7g,%.7g t=%.7g,%.7g,%.7g\n", i, static_cast<double>(r->q[0]),
                static_cast<double>(r->q[1]), static_cast<double>(r->q[2]), static_cast<double>(r->q[3]),
                static_cast<double>(r->t[0]), static_cast<double>(r->t[1]), static_cast<double>(r->t[2]));
  }
}

// A UV animation dictionary file is one 0x2B chunk; any other file is
// played from its first animation chunk.
bool IsDictionaryFile(const std::vector<uint8_t>& bytes) {
  // The size is tested first because GetU32 reads from the start of the buffer. A file too short
  // for a header is treated as a plain animation file and fails later on that path.
  return bytes.size() >= kChunkHeaderSize && GetU32(bytes.data()) == kChunkUVAnimDictionary;
}

// The animation `anim` plays, with a reference of its own: the file's
// first animation chunk, or of a dictionary file its first entry or the
// one named.
Animation* AnimToPlay(const std::vector<uint8_t>& bytes, const std::string& entry) {
  size_t at = 0;
  uint32_t length = 0;
  if (!IsDictionaryFile(bytes)) {
    if (!entry.empty()) {
      std::fputs("error: 0: --entry names an entry of a UV animation dictionary file\n", stderr);
      return nullptr;
    }
    if (!FirstChunk(bytes, kChunkAnimation, "animation", &at, &length)) return nullptr;
    Animation* animation = StreamReadOver(bytes.data() + at, length, AnimationStreamRead);
    if (animation == nullptr) ReportError(at, "the animation does not read");
    return animation;
  }
  if (!FirstChunk(bytes, kChunkUVAnimDictionary, "UV animation dictionary", &at, &length)) return nullptr;
  UVAnimDictionary* dictionary = StreamReadOver(bytes.data() + at, length, [&](Stream* s) -> UVAnimDictionary* {
    // The limit holds the reader to this chunk's body, and the previous limit is put back whether
    // or not the read worked.
    const uint64_t previous = StreamLimit(s, length);
    UVAnimDictionary* d = UVAnimDictionaryStreamRead(&UVAnimDictSchema, s);
    StreamRestoreLimit(s, previous);
    return d;
  });
  if (dictionary == nullptr) {
    ReportError(at, "the UV animation dictionary does not read");
    return nullptr;
  }
  Animation* animation = nullptr;
  if (entry.empty()) {
    // An empty dictionary leaves `animation` null and so ends in the same error as a name that is
    // not found.
    if (dictionary->numAnimations > 0) animation = dictionary->animations[0];
  } else {
    animation = UVAnimDictionaryFindByName(dictionary, entry.c_str());
  }
  if (animation == nullptr)
    std::fprintf(stderr, "error: %zu: the dictionary holds no %s%s\n", at, entry.empty() ? "entry" : "entry named ",
                 entry.c_str());
  // The reference is taken before the dictionary is destroyed. In the other order the dictionary
  // could take the animation with it before it is played.
  UVAnimAddRef(animation);
  UVAnimDictionaryDestroy(dictionary);
  return animation;
}

// A UV animation is counted, so only the reference AnimToPlay took is given back; a plain
// animation belongs to the caller alone and is destroyed outright.
void Release(Animation* animation) {
  if (UVAnimGetCustomData(animation) != nullptr)
    UVAnimRelease(animation);
  else
    AnimationDestroy(animation);
}

// `steps` holds an option and its value in turn, as AnimSteps makes it. The state is printed once
// before the first step and once after each, so three steps give four time lines.
int Anim(const std::string& path, const std::string& entry, const std::vector<std::string>& steps) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return 1;
  // Errors from here on are about playing the animation and not about a place in the file, so they
  // are reported at offset 0.
  const size_t at = 0;
  Animation* animation = AnimToPlay(bytes, entry);
  if (animation == nullptr) return 1;
  // The player is sized for this animation: its node count and the scheme's size of one
  // interpolated key.
  AnimInterpolator* player =
      AnimInterpolatorCreate(AnimationGetNumNodes(animation), animation->scheme->interpolatedKeySize);
  if (player == nullptr || !AnimInterpolatorSetAnimation(player, animation)) {
    ReportError(at, "the animation cannot be played");
    AnimInterpolatorDestroy(player);
    Release(animation);
    return 1;
  }
  int loops = 0;
  // Set before the first step, so that a loop during that step is counted. The count is a running
  // total and is not reset between steps.
  AnimInterpolatorSetLoopCallback(player, CountLoop, &loops);
  PrintState(player, loops);
  // AnimSteps lets through only `--add`, `--sub` and `--set`, so the last branch stands for
  // `--set`.
  for (size_t i = 0; i + 1 < steps.size(); i += 2) {
    const float value = Number(steps[i + 1]);
    if (steps[i] == "--add")
      AnimInterpolatorAddTime(player, value);
    else if (steps[i] == "--sub")
      AnimInterpolatorSubTime(player, value);
    else
      AnimInterpolatorSetCurrentTime(player, value);
    PrintState(player, loops);
  }
  // The player goes first, since it still refers to the animation.
  AnimInterpolatorDestroy(player);
  Release(animation);
  return 0;
}

int SplineAt(const std::string& path, bool eased, const std::vector<float>& ts) {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  uint32_t length = 0;
  // FirstChunk runs only when the file was read, and each of the two reports its own failure.
  if (!ReadFile(path, &bytes) || !FirstChunk(bytes, kChunkSpline, "spline", &at, &length)) return 1;
  Spline* spline = StreamReadOver(bytes.data() + at, length, SplineStreamRead);
  if (spline == nullptr) {
    ReportError(at, "the spline does not read");
    return 1;
  }
  // One line for each `--at`, in command line order; a repeated value is evaluated and printed
  // again.
  for (float t : ts) {
    Vector3 p, d;
    SplineGetPoint(spline, eased ? kSplinePathEased : kSplinePathSmooth, t, &p, &d);
    std::printf("t=%.7g pos=%.7g,%.7g,%.7g tangent=%.7g,%.7g,%.7g\n", static_cast<double>(t),
                static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                static_cast<double>(d.x), static_cast<double>(d.y), static_cast<double>(d.z));
  }
  SplineDestroy(spline);
  return 0;
}

// `v` must hold six numbers, the segment's start and then its end; main calls this only with
// exactly that many.
int Pick(const std::string& path, const std::vector<float>& v) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return 1;
  std::string report, error;
  const bool ok = scene::ScenePick(bytes, Vector3{v[0], v[1], v[2]}, Vector3{v[3], v[4], v[5]}, &report, &error);
  if (!ok) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  std::fputs(report.c_str(), stdout);
  return 0;
}

// The command line of `anim`: the entry to play and pairs of a step and
// its value.
bool AnimSteps(const std::vector<std::string>& args, std::string* entry, std::vector<std::string>* steps) {
  // Starts after the command and the file and moves by pairs. `anim f --add 0.5 --set 2` gives the
  // steps "--add", "0.5", "--set", "2"; an option without its value is refused.
  for (size_t i = 2; i < args.size(); i += 2) {
    // The entry can be given once and not as an empty word. A second `--entry` fails this test,
    // falls through to the step test and is refused there.
    if (args[i] == "--entry" && i + 1 < args.size() && entry->empty() && !args[i + 1].empty()) {
      *entry = args[i + 1];
      continue;
    }
    if ((args[i] != "--add" && args[i] != "--sub" && args[i] != "--set") || i + 1 >= args.size()) return false;
    steps->push_back(args[i]);
    steps->push_back(args[i + 1]);
  }
  return true;
}

bool SplineArgs(const std::vector<std::string>& args, bool* eased, std::vector<float>* ts) {
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--eased") {
      *eased = true;
    } else if (args[i] == "--at" && i + 1 < args.size()) {
      // The extra increment steps over the value, so `--at 0 --at 0.5` gives two entries. At least
      // one is required by the return below.
      ts->push_back(Number(args[++i]));
    } else {
      return false;
    }
  }
  return !ts->empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Rendering has a parser of its own and returns from here, past the shared engine shutdown at
  // the end. `args` is not empty, so argc is at least 2 and the subtraction cannot go negative.
  if (!args.empty() && args[0] == "render") {
    scene::RenderOptions options;
    std::string message;
    if (!scene::ParseRenderArguments(argc - 2, argv + 2, &options, &message)) {
      std::fprintf(stderr, "scenetool render: %s\n", message.c_str());
      return Usage();
    }
    return scene::Render(options);
  }
  int result;
  if (args.size() == 4 && args[0] == "build" && args[2] == "-o") {
    if (!toolkit::StartHeadlessEngine(EngineAttachPlugins)) {
      std::fputs("error: the engine did not start\n", stderr);
      return 1;
    }
    result = Build(args[1], args[3]);
  } else if (args.size() == 2 && args[0] == "info") {
    if (!toolkit::StartHeadlessEngine(EngineAttachPlugins)) {
      std::fputs("error: the engine did not start\n", stderr);
      return 1;
    }
    result = Info(args[1]);
  } else if (args.size() >= 2 && args[0] == "anim") {
    std::vector<std::string> steps;
    std::string entry;
    // The options are checked before the engine starts, so a usage error can return with nothing
    // to stop.
    if (!AnimSteps(args, &entry, &steps)) return Usage();
    if (!toolkit::StartHeadlessEngine(EngineAttachPlugins)) {
      std::fputs("error: the engine did not start\n", stderr);
      return 1;
    }
    result = Anim(args[1], entry, steps);
  } else if (args.size() >= 2 && args[0] == "spline") {
    bool eased = false;
    std::vector<float> ts;
    if (!SplineArgs(args, &eased, &ts)) return Usage();
    if (!toolkit::StartHeadlessEngine(EngineAttachPlugins)) {
      std::fputs("error: the engine did not start\n", stderr);
      return 1;
    }
    result = SplineAt(args[1], eased, ts);
  } else if (args.size() == 8 && args[0] == "pick") {
    std::vector<float> v;
    for (size_t i = 2; i < 8; ++i) v.push_back(Number(args[i]));
    if (!toolkit::StartHeadlessEngine(EngineAttachPlugins)) {
      std::fputs("error: the engine did not start\n", stderr);
      return 1;
    }
    result = Pick(args[1], v);
  } else {
    return Usage();
  }
  // Reached only by the branches that started the engine. The result is kept until after the stop,
  // so a command that failed shuts down in the same way as one that worked.
  toolkit::StopHeadlessEngine();
  return result;
}
