// The eight movies the town's screens play, read whole into memory once
// when the town is made and freed when the application ends. The decoder
// reads its movies from their own files; nothing decodes from these
// copies.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t { kFlicPreloadedMovies = 8 };

// Reads "movies\NAME" for each name whose slot is empty, through the
// engine's file layer; a file that cannot be opened or read leaves its
// slot empty. A second call reads nothing new.
void FlicPreloadMovies();
void FlicFreePreloadedMovies();
// Slot i (0-7, in the order cough, dentist, hair, headlice, holidays,
// proms, storeopen, summer): the bytes and their count, or null.
const uint8_t* FlicGetPreloadedMovie(int32_t slot, size_t* size);
// The file name of slot i ("cough.flc", ...), or null outside 0-7.
const char* FlicPreloadedMovieName(int32_t slot);
