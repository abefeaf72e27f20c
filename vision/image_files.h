#pragma once
// Image files of the library.
//
// .pix: one record of 307,916 bytes, little-endian: the 307,200 pixels (480 rows of 640 bytes,
// top row first) followed by the 716-byte image header: width (int32, 640) at 0, height (int32,
// 480) at 4, bits per pixel (int32, 8) at 8, 4 bytes kept from the current header at 12, the
// time of day it was written (double, fraction of a day) at 16, the rest of the current header
// from 24.
// .raw: the 307,200 pixels alone.
//
// A file is read completely before anything changes: a missing, short or damaged file raises
// VisionError and leaves the image buffer, the header and the grabber as they were. Bytes past
// the first record are not read (so a .pix file also reads as .raw). Files are written beside
// their target and renamed over it, so a failed write never leaves half an image.

#include <cstdint>
#include <span>
#include <string>

#include "vision/frame_grabber.h"

namespace vision {

// Grabber -> image buffer, header stamped, buffer and header -> file.
void writePix(const std::string& fileName);
// Grabber -> image buffer -> file, the pixels alone.
void writeRaw(const std::string& fileName);
// File -> image buffer (pixels and header), shown, and written into the grabber.
void readPix(const std::string& fileName);
// As readPix with pixels only; the current header stays.
void readRaw(const std::string& fileName);

// The checks of a file's first bytes, without touching any state: throws VisionError naming
// `what` unless `bytes` holds a whole record (a .pix header must say 640 x 480 x 8).
void checkPixRecord(std::span<const uint8_t> bytes, const std::string& what);
void checkRawRecord(std::span<const uint8_t> bytes, const std::string& what);

// The header as writePix stamps it: width, height, bits and the time of day.
void stampImageHeader(std::span<uint8_t, kImageHeaderSize> header, double timeOfDay);
// The local time of day as a fraction of a day.
double currentTimeOfDay();

}  // namespace vision
