#pragma once
// The measuring core: grab and analyse a frame inside the inspection window of curVision, and
// turn the blobs into fiducial and target centres.
//
// Pixel convention: the image centre is (320, 240); every blob y centre gets + 0.5 before use,
// and offsets are taken with y up: dx = x - 320, dy = 240 - (y + 0.5).
//
// Every analysis applies the threshold, polarity and video mode of curVision first, so a row
// of inverted video is never analysed with the look-up table another row left behind.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "vision/frame_grabber.h"
#include "vision/vp_interface.h"

namespace vision {

// Grab a frame and analyse it; 0 = analysed.
int32_t analyze();
// Analyse the frame last grabbed or written into the grabber; 0 = analysed. A failed analysis
// shows "Image Processing Error ..." and gives -1.
int32_t analyze2();
// Live, grab and analyse; the blob count + 1 (0 when nothing was analysed).
uint16_t getPicture();
// Analyse the frame in memory; the blob count + 1.
uint16_t MemPixAnalyze();
void LiveVideo2();
void vpPreset();
// Draws the inspection window of curVision on the video monitor; the overlay call's status.
int32_t drawCursor();
// Inspection window to the image centre (the row is not written), then drawCursor.
void centerCursor();
// After a successful getCenter: redraw the inspection window and go live.
void showCur();

// Adds the centre of the fiducial matched by curVision's reference, in inches, to x and y: the
// pixel offset divided by the fiducial camera's scales and turned back by its turn `fidCamT`.
// Raises VisionError when the analysis fails, the camera scale is not usable, the reference
// file name is refused or cannot be loaded, or no blob matches; x and y are then unchanged.
void getCenter(double& x, double& y);
// The largest blob: offsets from the image centre in pixels and its area. With no blob at all:
// offsets 0 and area 0. A largest blob that touches the inspection window's edge is no
// measurement: VisionError kTargetOnWindowEdge.
inline constexpr const char* kTargetOnWindowEdge =
    "Error in Measure Target\nThe target touches the edge of the inspection window.";
void getTargetCenter(double& x, double& y, double& area);
// The spread of the blob the last getTargetCenter measured: its second moments about its own
// centre along x and along y, in pixels squared; false when that measurement found none. A
// round target's area gives only the product of a camera's two scales; the ratio of its
// spreads gives their ratio.
bool getTargetSpread(double& xx, double& yy);
// The centre of the blob the last getTargetCenter measured, from its grey levels (which follow
// the target smoothly where the thresholded centre moves in pixel steps), in getTargetCenter's
// convention; false, and nothing changed, when that measurement found none.
bool getTargetGreyCentre(double& x, double& y);
// The reference-matched blob: offsets in pixels and area; false on a failed analysis or no
// match. A reference that cannot be loaded raises VisionError.
bool measureFiducialCenter(PixelPoint& pt, double& area);
// The reference-matched blob in raw pixels (y + 0.5); all 0 when nothing matched. Raises
// VisionError when the reference cannot be loaded.
void getPixelCenter(bool live, TpixelCenter& r);
// "Make Reference"'s check: shades and marks the matched blob, or reports why it cannot.
void verifyFiducialMark(const std::string& name);

void VPsetHeader(const ImageHeader& newHeader, ImageHeader& oldHeader);
void VPReadHeader(ImageHeader& header);

// Status of the last reference load (0 = loaded; 10 before the first load).
uint16_t referenceLoadStatus();
// Loads a reference file and keeps its status for verifyFiducialMark; the status. Errors of
// the image-processing layer propagate, leaving the status "cannot read".
uint16_t loadReferenceFile(const std::filesystem::path& path);
bool cursorDirty();

// FNAME is a file inside the row's own alias folder: a plain name, nothing that climbs out of
// the folder or names another one.
bool isPlainFileName(const std::string& name);
// The reference file of a vision row: dbPath / fileName. Throws VisionError when the name is
// not a plain file name or the row has no folder.
std::filesystem::path referencePath(const Tvision& v);

// The display transform of the set-up window's image: pixel (x, y) is drawn at
// (round(x * scaleX + offsetX), round(y * scaleY + offsetY)).
struct DisplayTransform {
  double scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0;
};
// The first blob with a run under the mouse, or -1. The mouse is mapped back to an image pixel
// through the transform; a transform still all zero maps nothing, so nothing is picked.
int pickBlobAtCursor(const DisplayTransform& t, int mouseX, int mouseY);
// The display buffer of "show only the blobs": black, with the image buffer's pixels copied
// around each blob.
void composeBlobsOnly(std::span<const uint8_t, kImagePixels> image,
                      std::span<uint8_t, kImagePixels> display);
// "Show only the blobs" of the last analysis: composed from the image buffer into the display
// buffer and shown in grey on the window image. Nothing without an analysis.
void showBlobsOnly();
// The runs of one blob drawn on the window image in `colour`, when it has at least two.
void drawBlobRuns(int blob, uint32_t colour);

}  // namespace vision
