#pragma once
// The pictures of the feeder windows that a new installation draws: the status lamps of an
// electric module's lanes ("led_on.bmp", "led_off.bmp" in the lamps folder) and the tray
// pockets ("qfpgood.BMP", "qfpbad.BMP", "icEmpty.BMP" in the "work" folder). The pocket
// pictures use pure blue and white, which the tray window swaps for the selected pocket.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace machine {

// A 24-bit picture, rows from the top, each pixel 0xRRGGBB.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

enum class FeederPicture { LampOn, LampOff, PocketGood, PocketBad, PocketEmpty };

Picture drawFeederPicture(FeederPicture which);
// An uncompressed 24-bit Windows bitmap.
void writeBitmap(const std::filesystem::path& file, const Picture& picture);
// Writes each picture that is not there yet.
void writeFeederPicturesIfMissing(const std::filesystem::path& lampsFolder,
                                  const std::filesystem::path& workFolder);

}  // namespace machine
