#pragma once
// Glue dots of one assembly record: the record's board position into machine coordinates, the
// dots the package editor defined for its package, and for each dot the needle over it, down,
// glue pressed for the dot's time, and up again.

#include "machine/devices/io_card.h"
#include "machine/motion/motion.h"
#include "machine/run/board_transform.h"
#include "machine/data/run_state.h"
#include "platform/dataset/table.h"

namespace machine {

class GlueDispensing {
 public:
  struct Tables {
    AlignmentTables& align;              // the panel of the record
    platform::dataset::Table& parts;     // SKULIB.DBF, index PARTNBR
    platform::dataset::Table& packages;  // CMPLIB.DBF, index CMPTYPE
    platform::dataset::Table& glue;      // glue.dbf, index PKG_TYPE
  };

  GlueDispensing(MotionLayer& motion, IoCard& card, Tpp& pp, Tassembly& as, Tables tables);

  // Dispenses every dot of the record on which as.scanTable stands and marks it glued: True.
  // False, with nothing moved and the record unchanged, when its panel has no transform or its
  // part, package or dots are missing.
  bool glueAssemblyRecord();

  bool setupGlueRecord();
  bool findGlueDots();
  bool dispenseGlueDots();
  void dispenseGlueDot();

 private:
  MotionLayer& motion_;
  IoCard& card_;
  Tpp& pp_;
  Tassembly& as_;
  Tables t_;
};

// Turns (dotX, dotY) about (glueBaseX, glueBaseY) counter-clockwise by the part's angle less
// the panel's board correction, as the part itself is turned.
Point rotateGlueDot(const Tpp& pp, const Tassembly& as);

}  // namespace machine
