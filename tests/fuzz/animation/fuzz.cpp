// Any bytes as an animation chunk, read from a stream and from a file: an
// animation that reads is played on an interpolator of its node count for
// 100 steps forward, backward and to set times, the steps' sizes taken from
// the input's tail and from the hard cases (0, negative, huge, NaN,
// infinite). Every step must end; what the keys give stays inside the
// animation's block (the sanitizers check).
#include <limits>

#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

void Play(Animation* animation, const uint8_t* data, size_t size) {
  const int32_t n = AnimationGetNumNodes(animation);
  AnimInterpolator* player = AnimInterpolatorCreate(n, animation->scheme->interpolatedKeySize);
  fuzzkit::Check(player != nullptr);
  fuzzkit::Check(AnimInterpolatorSetAnimation(player, animation));
  const float inf = std::numeric_limits<float>::infinity();
  const float hard[] = {0.0f, -0.5f, 1e30f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0f / 60.0f};
  for (int step = 0; step < 100; ++step) {
    const float dt = step % 3 == 0 ? hard[(step / 3) % 7] : pluginfuzz::FloatAt(data, size, step % 8);
    switch (step % 4) {
      case 0:
      case 1:
        AnimInterpolatorAddTime(player, dt);
        break;
      case 2:
        AnimInterpolatorSubTime(player, dt);
        break;
      default:
        AnimInterpolatorSetCurrentTime(player, dt);
        break;
    }
    fuzzkit::Check(!(player->currentTime < 0.0f) && !(player->currentTime > animation->duration));
  }
  AnimInterpolatorDestroy(player);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  static const bool files = [] {
    FileSystemsOpen(0);
    FileSystem* made = fuzzkit::MemoryFiles::Create("mem:", "mem");
    return FileSystemsRegister(made) == 1 && (FileSystemsSetDefault(made), true);
  }();
  fuzzkit::Check(files);
  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  uint32_t type, length, version, build;
  if (StreamReadChunkHeader(stream, &type, &length, &version, &build)) {
    const uint64_t previous = StreamLimit(stream, length);
    if (Animation* animation = AnimationStreamRead(stream)) {
      Play(animation, data, size);
      AnimationDestroy(animation);
    }
    StreamRestoreLimit(stream, previous);
  }
  StreamClose(stream, nullptr);
  fuzzkit::MemoryFiles::Files()["mem:walk.anm"].assign(data, data + size);
  if (Animation* animation = AnimationReadFile("walk.anm")) AnimationDestroy(animation);
  fuzzkit::ClearError();
  return 0;
}
