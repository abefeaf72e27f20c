#pragma once
// The frame grabber driver and the library's image buffer.
//
// The grabber's image memory is reached only through the word-port routines of TvpInterface,
// at four 16-bit registers from the I/O base: +0 control (bit 2 = live), +8 column, +10 row,
// +14 data (the column steps after each access). A fresh frame is taken by setting the live
// bit and clearing it again; while frozen the memory keeps its frame, so it can be read or
// written pixel by pixel. The image-processing layer never touches ports: every analysis works
// on the frame last handed to it with loadFrame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/imaging/blob_analysis.h"

namespace vision {

inline constexpr int kImageWidth = 640;
inline constexpr int kImageHeight = 480;
inline constexpr std::size_t kImagePixels = platform::imaging::kFramePixels;
inline constexpr std::size_t kImageHeaderSize = 716;
inline constexpr std::size_t kImageRecordSize = kImagePixels + kImageHeaderSize;  // a .pix file
inline constexpr uint16_t kGrabberBase = 0x240;
inline constexpr uint16_t kGrabberLiveBit = 0x0004;

using ImageHeader = std::array<uint8_t, kImageHeaderSize>;

// The image buffer: 640 x 480 pixels, top row first, followed directly by the current header.
std::span<uint8_t, kImageRecordSize> imageRecord();
std::span<uint8_t, kImagePixels> imagePixels();
std::span<uint8_t, kImageHeaderSize> imageHeader();

// Grabber start-up: I/O base 0x240, then the image-processing layer's start-up calls.
void initGrabber();
uint16_t grabberBase();

// Freeze (control AND NOT live bit), then move the whole frame row by row through the data
// register: 307,200 single accesses through the installed port routines. Throws VisionError
// when the program has not installed its word-port routines.
void copyGrabberToBuffer(std::span<uint8_t, kImagePixels> pixels);
void copyBufferToGrabber(std::span<const uint8_t, kImagePixels> pixels);

// What the grabber shows now, for a window's live picture: copied as copyGrabberToBuffer does,
// and a live grabber is left live again (a frozen one stays frozen). Throws as
// copyGrabberToBuffer does.
void copyShownFrame(std::span<uint8_t, kImagePixels> pixels);

// The grabber follows the camera again (live bit set). Does nothing before the program has
// installed its port routines: the grabber powers up live.
void setGrabberLive();
// A fresh camera frame: live, then frozen and read into the image-processing layer's frame
// memory. The image buffer is left alone.
void grabFrame();
// The image-processing layer's frame memory := these pixels (what the grabber now holds).
void loadAnalysisFrame(std::span<const uint8_t, kImagePixels> pixels);

// Where showBuffer puts the image buffer (the set-up window's image); none until a window
// installs it.
using ImageDisplay = std::function<void(std::span<const uint8_t> pixels, int width, int lines)>;
void setImageDisplay(ImageDisplay display);
void showBuffer(std::span<const uint8_t> pixels, int width, int lines);

// The grey display state: pixel value i is shown as grey level i (red, green and blue i),
// as 0xAARRGGBB entries for the window's 8-bit image.
const std::array<uint32_t, 256>& greyPalette();

// The second buffer of 640 x 480 pixels that showBlobsOnly composes and shows.
std::span<uint8_t, kImagePixels> displayPixels();

// Where drawBlobRuns draws on the window image: a line from (x0, y) to (x1, y) in image
// pixels, in `colour` (0xRRGGBB); none until a window installs it.
using RunPen = std::function<void(int x0, int y, int x1, uint32_t colour)>;
void setRunPen(RunPen pen);
void drawRun(int x0, int y, int x1, uint32_t colour);

}  // namespace vision
