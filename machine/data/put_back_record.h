#pragma once
// Where the part on the nozzle goes back, kept beside the settings as well as in the run state:
// a pick writes it before anything moves, so that a stop at any step of any pick (a run's, a
// test pick, the calibration target's) finds it at the next "Initialize Motors" or run, and a
// program started after a crash finds it too. The file is replaced whole, never written in
// place, so a kill leaves the old record or the new one.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/data/run_state.h"
#include "platform/dbase/table.h"

namespace machine {

// The put-back fields of `pp`: where the part about to be picked goes back, what it is, and the
// turn it was picked at.
void setPutBack(Tpp& pp, PutBackPlace place, const std::string& what, double x, double y, double z,
                double t);

// The record's file in the "system" folder.
std::filesystem::path putBackRecordFile(const std::filesystem::path& systemFolder);

// The put-back fields of `pp` (putBackX/Y/Z, pickT, putBackPlace, putBackWhat) into `file`.
// Throws std::runtime_error when it cannot be written.
void writePutBackRecord(const std::filesystem::path& file, const Tpp& pp);
// The record of `file` into the same fields of `pp`; false (and `pp` untouched) when there is
// none or it cannot be read whole.
bool readPutBackRecord(const std::filesystem::path& file, Tpp& pp);

// A field of the row being put down as the record names it: its text, blanks trimmed, so that a
// number reads the same whatever its width.
std::string rowText(const platform::dbase::Cursor& row, std::string_view field);

// The box told as a part left on the nozzle goes back: what it is and where it goes.
std::string heldPartPutBackText(const Tpp& pp);
// The box told when no place of this installation can take the part on the nozzle.
std::string heldPartByHandText(const Tpp& pp);

// This installation's own points a held part may go back to (X, Y, Z in inches) and the
// travel of X, Y and Z, to check a record read back against before anything moves to it: a
// record copied from another installation, or written in other units, names points this
// machine has not.
using PutBackPoint = std::array<double, 3>;
struct PutBackPlaces {
  PutBackPoint low{}, high{};  // the soft limits of X, Y and Z
  std::optional<PutBackPoint> trash;
  std::vector<PutBackPoint> holders;  // the calibration targets' holders
  std::vector<PutBackPoint> pockets;  // the pockets of the job's trays
};
// How far a recorded point may lie from the installation's own: a holder's point is where the
// target was seen, and its height is the nozzle's.
inline constexpr double kPutBackReachXY = 0.2;
inline constexpr double kPutBackReachZ = 0.25;

bool inTravel(const PutBackPoint& p, const PutBackPlaces& here);
// Whether the put-back of `pp` is a point of `here` of its own kind (trash, pocket, holder),
// in the travel, with a turn of at most one revolution. A record naming no place never fits.
bool putBackFits(const Tpp& pp, const PutBackPlaces& here);

}  // namespace machine
