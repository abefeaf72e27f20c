#pragma once
// The simulated machine's own geometry, kept in a file of the installation apart from the
// settings tables: what the machine truly is, which a calibration or a teach measures and writes
// into the settings, and which nothing ever copies back from them. A new installation gets one
// that differs from its default settings by small seeded amounts, so that every calibration run
// in the program has something to find and the demonstration run has pick offsets to correct.
// An installation without the file runs a simulated machine built from its settings.
//
// The file is plain text, one "key = numbers" line each; lines starting with ";" are notes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace machine {

inline constexpr const char* kSimulatedTruthFileName = "simulated_machine.ini";

struct SimulatedCameraTruth {
  // Fiducial camera: the head position that centres a mark minus the mark's position
  // ("CAMOFF"). Component camera: the nozzle position seen at the image centre ("CAM2COORDS").
  double x = 0, y = 0;
  double pixPerInchX = 0, pixPerInchY = 0;
  double rotation = 0;    // degrees
  double distortion = 0;  // radial stretch 320 pixels out from the image centre
};

struct SimulatedNozzleTruth {
  std::string id;                    // NozLoc.DBF ID
  double pocketX = 0, pocketY = 0;   // where its pocket truly is
  double pocketZ = 0;                // the head Z that seats the head in the pocket
  double scanHeight = 0;             // head Z at which the tip reaches the laser beam
  double laserCentre = 0;            // where the beam sees the nozzle's axis
};

struct SimulatedTruth {
  uint32_t seed = 0;
  SimulatedCameraTruth fiducialCamera;
  SimulatedCameraTruth componentCamera;
  double systemFiducialX = 0, systemFiducialY = 0;  // the mark itself
  double runoutX = 0, runoutY = 0;                  // the nozzle tip off the T axis at T 0
  // Where the calibration target and the component camera's dot plate lie on the machine.
  double targetX = 0, targetY = 0;
  double dotPlateX = 0, dotPlateY = 0;
  // The component camera's reference mark, fixed in its view: inches from the camera's
  // position (machine axes).
  double referenceMarkX = 0, referenceMarkY = 0;
  std::vector<SimulatedNozzleTruth> nozzles;
  // Where the parts a lane hands out lie from its pick point: lane i takes entry i modulo the
  // count (feeder lanes, tray pockets; not the calibration targets).
  struct Offset {
    double dx = 0, dy = 0;
  };
  std::vector<Offset> partOffsets;
};

// The file in an installation's system folder.
std::filesystem::path simulatedTruthFile(const std::filesystem::path& systemFolder);

// Nothing when the file is missing; InstallationError when it cannot be read as written here.
// A file written before the machine kept its own positions ("target offset", nozzle lines of
// three numbers, no reference mark) is read against the default settings it was drawn from.
std::optional<SimulatedTruth> readSimulatedTruth(const std::filesystem::path& file);
void writeSimulatedTruth(const std::filesystem::path& file, const SimulatedTruth& truth);

// A machine off the default settings of a new installation by small amounts drawn from `seed`:
// the camera offset by 0.0001 to 0.0002 in and the component camera's position by 0.00005 to
// 0.0001 in per axis (an uncalibrated demonstration run still places within 0.001 in), scales
// by 0.2 to 0.4 %, the fiducial camera turned 0.05 to 0.1 degrees and the component camera
// 0.01 to 0.02, a slight lens distortion, nozzle pockets up to 0.004 in off, scan heights 0.002
// to 0.006 in off, the beam's nozzle centre 0.00005 to 0.0001 in off, runout up to 0.0015 in, the
// calibration targets 0.002 to 0.005 in off their pick points, the parts in the lanes 0.001 to
// 0.003 in off theirs and the component camera's reference mark where its settings' pixel lies
// at the true scale. The system fiducial lies where homing finds it at its stored place, so
// that the origin stays where the settings say.
SimulatedTruth seedSimulatedTruth(uint32_t seed);

}  // namespace machine
