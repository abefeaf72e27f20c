#pragma once
// Where the part on the nozzle goes back, kept beside the settings as well as in the run state:
// a pick writes it before anything moves, so that a stop at any step of any pick (a run's, a
// test pick, the calibration target's) finds it at the next "Initialize Motors" or run, and a
// program started after a crash finds it too. The file is replaced whole, never written in
// place, so a kill leaves the old record or the new one.

#include <filesystem>
#include <string>

#include "machine/data/run_state.h"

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

// The box told as a part left on the nozzle goes back: what it is and where it goes.
std::string heldPartPutBackText(const Tpp& pp);

}  // namespace machine
