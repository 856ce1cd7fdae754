// The "MULTIMEDIA" library: music tracks (MP3 streams) and sound effects
// (WAV sounds on the one sound device) known by name, and four volume
// levels from 0 to 10 (master, effects, music and a fourth that drives
// nothing). Effects play at effects x master / 100 and music at
// music x master / 100 of full volume. The game calls three of the effect
// operations directly.
#pragma once

#include <cstdint>

// "MULTIMEDIA"'s functions by name (frontend/multimedia_function_list.h).
enum MultimediaLibraryFunction : int32_t {
#define MULTIMEDIA_FUNCTION(name, number) MULTIMEDIA_##name = number,
#include "frontend/multimedia_function_list.h"
#undef MULTIMEDIA_FUNCTION
};

class CMenuInterpreter;
class CSound;
class MP3Player;

// The dispatcher (ids 1-4 levels, 10-14 tracks, 30-38 effects); answers 0.
int32_t MultimediaFunctions(CMenuInterpreter& interpreter, int32_t function);
// The application's per-frame hook: nothing to do.
void MultimediaUpdate();
// Deletes every track and every effect's sound.
void MultimediaShutdown();

// Rewinds the named effect, sets its buffers' frequency (the stored one
// when frequency is null) and plays it once or looping.
void SoundEffectControl(const char* name, bool looping, const uint32_t* frequency);
// Stops the named effect when it is playing.
void SoundEffectQuery(const char* name);
bool SoundEffectIsPlaying(const char* name);

// For tests: the levels (0 master, 1 effects, 2 music, 3 the fourth), the
// named effect's sound (null when none) and the track of that file.
int32_t MultimediaGetLevel(int which);
CSound* MultimediaFindEffect(const char* name);
MP3Player* MultimediaFindTrack(const char* name);
