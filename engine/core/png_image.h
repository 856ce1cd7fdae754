// The PNG image file format through libpng, registered for "png". Grey
// files read as 8-bit images with a grey-ramp palette, palette files as 8-
// or (below 8 bits a sample) 4-bit images, everything else as 32-bit
// images; 4- and 8-bit images are written as palette files with a tRNS of
// every entry's alpha, 32-bit images as RGBA.
#pragma once

struct Image;
struct Stream;

Image* PNGImageRead(const char* name);
Image* PNGImageWrite(Image* image, const char* name);

// The same over an open stream (the reader from the signature on).
Image* PNGImageStreamRead(Stream* stream);
Image* PNGImageStreamWrite(Image* image, Stream* stream);
