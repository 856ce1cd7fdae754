// Any bytes as an MP3 file opened by a player: the graph's source reads
// the file whole and decodes it with libmpg123; whatever decodes plays
// through the mixer (pulled directly) until the stream completes or for
// a bounded time, and the completion message is handled.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dsound/mixer.h"
#include "media/mp3_player.h"

namespace {

LPARAM g_posted = 0;
BOOL RecordPost(HWND, UINT, WPARAM, LPARAM lParam) {
  g_posted = lParam;
  return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/pillwick_fuzz_mp3_" + std::to_string(getpid()) + ".mp3";
  static const bool ready = [] {
    platform::MixerUsePull(true);
    platform::MediaSetPostMessage(RecordPost);
    MP3Player::SetNotifyWindow(reinterpret_cast<HWND>(uintptr_t(1)));
    return true;
  }();
  (void)ready;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size != 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  g_posted = 0;
  MP3Player* player = new MP3Player();
  player->Open(path.c_str());
  player->SetRate(size > 0 ? 0.5 + (data[0] & 7) * 0.25 : 1.0);
  player->Play(false);
  int16_t out[2 * 1024];
  for (int i = 0; i < 64 && g_posted == 0; ++i) platform::MixerPull(out, 1024);
  if (g_posted != 0) MP3Player::HandleGraphMessage(g_posted);
  player->GetProgress();
  delete player;
  return 0;
}
