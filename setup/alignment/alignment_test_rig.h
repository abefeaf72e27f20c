#pragma once
// The alignment window's module on the simulated machine: the run's rig (demonstration job,
// vision on the simulated cameras, virtual clock, scripted operator) with the module over its
// alignment tables and the place table, and helpers to un-teach the job and to look at a mark.

#include "machine/run/run_rig_test.h"
#include "setup/alignment/alignment_setup.h"
#include "sim/motion_board.h"

namespace setup::testing {

inline constexpr const char* kOverwritePanelPrefix = "Do you wish to overwright existing data ?";
inline constexpr const char* kTranslateQuestion =
    "Have you completed the Board Angle and First and Second Fiducial measurements ?";

struct AlignRig : machine::testing::RunRig {
  AlignRig() {
    main.Table8.close();  // the window's activation closes the main window's panel table
    // The program keeps no cursor on the place table but the place window's (the main window's
    // is opened on demand only): the translation replaces the table, which needs it free.
    main.Table7.close();
    form.open();
    place.setDatabaseName("work");
    place.setTableName("PLACE.DBF");
    place.setIndexName("PLACEKEY");
    place.open();
  }

  // A job as it is before teaching: no marks, untranslated, no place rows.
  void untaughtJob() {
    form.Table1.first();
    form.Table1.edit();
    for (const char* f : {"BA1X", "BA1Y", "BA2X", "BA2Y", "GF1X", "GF1Y", "GF2X", "GF2Y"}) {
      form.Table1.fieldByName(f).setAsFloat(0);
    }
    form.Table1.fieldByName("TRANSLATED").setAsBoolean(false);
    form.Table1.post();
    while (!place.isEmpty()) {
      place.first();
      place.deleteRecord();
    }
  }

  // The head where the fiducial camera sees machine point (x, y), moved as a jog would (Z
  // left where it is).
  void lookAt(double x, double y) {
    cycle->addCameraOffset(x, y);
    ctx->motion().Move_XY(5000, x, y, 1.0);
  }
  void lookAt(sim::Point p) { lookAt(p.x, p.y); }

  // Z lowered to `inches` behind the program's back (the operator jogged it down).
  void lowerZ(double inches) {
    sim.motionBoard().placeAxis(3, inches * sim::standardMechanics(3).countsPerUnit);
  }
  // The lowest Z of any XY move since the log was cleared.
  double lowestTravel() {
    double z = 0;
    for (const auto& t : sim.motionBoard().travelLog()) z = std::min(z, t.z);
    return z;
  }

  setup::AlignmentSetup form{align, *ctx, *cycle};
  platform::dataset::Table place{"Form4", "Table1"};
};

}  // namespace setup::testing
