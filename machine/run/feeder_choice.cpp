// The choice of a feeder slot or tray pocket for the part in hand, the retries after a failed
// pick, and the advance of an electric feeder slot.

#include <vector>

#include "machine/devices/feeder_slot_ready.h"
#include "machine/motion/motion.h"
#include "machine/program/machine_context.h"
#include "machine/run/pick_place.h"
#include "machine/run/retry_options.h"
#include "vision/vp_interface.h"

namespace machine {

namespace {

// Caps the electric slots that findFeeder gathers for one part; reaching it ends the whole scan of
// the table, so rows further on are not weighed at all.
constexpr size_t kMaxElectricCandidates = 127;

bool isElectric(int node) {
  return node >= 1 && node <= 12;
}

// Restores the feeder table's index however the choice ends.
class IndexKeeper {
 public:
  explicit IndexKeeper(platform::dbase::Cursor& c) : c_(c), index_(c.activeIndex()) {}
  // An exception that leaves a destructor during unwinding ends the program, so a failed restore
  // is swallowed.
  ~IndexKeeper() {
    try {
      c_.setIndex(index_);
    } catch (...) {
    }
  }

 private:
  platform::dbase::Cursor& c_;
  std::string index_;
};

// dBase text fields are padded with blanks to their width; without this "R10K  " would not equal
// "R10K".
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Takes node and slot counted from 0. The readiness check reports ready as 0, and any other code
// counts as not ready.
bool PickPlaceCycle::feederSlotReady(int node, int slot) {
  return machine::feederSlotReady(machine_.feederNetwork(), machine_.clock(), offline(),
                                  pp_.demoMode, node, slot) == 0;
}

bool PickPlaceCycle::onFeederRow(std::int32_t id) {
  if (id == 0) return false;
  platform::dbase::Cursor& f = *t_.feeders;
  if (f.activeIndex() != "IDFEED") f.setIndex("IDFEED");
  return f.findKey(double(id));
}

// Reads the row the cursor stands on, so the caller must have found it first. The chosenFeederId_
// set here is the row that markChosenRow later changes.
void PickPlaceCycle::loadChosenSlot() {
  platform::dbase::Cursor& f = *t_.feeders;
  chosenFeederId_ = std::int32_t(f.getInt("ID"));
  pp_.feederNode = uint32_t(f.getInt("NODE"));
  pp_.feederSlot = std::int32_t(f.getInt("SLOT"));
  pp_.pickX = f.getDouble("PP_X");
  pp_.pickY = f.getDouble("PP_Y");
  pp_.pickZ = f.getDouble("PP_Z");
  pp_.feederPitch = std::int32_t(f.getInt("PITCH"));
  pp_.feederAngle = f.getDouble("ORENTATION");
  pp_.pickCorrection = std::int32_t(f.getInt("STATE"));
}

// Any status but "0" takes the row out of findFeeder's next search, which is how a failed slot is
// left behind.
void PickPlaceCycle::markChosenRow(const std::string& stat) {
  if (!onFeederRow(chosenFeederId_)) return;
  platform::dbase::Cursor& f = *t_.feeders;
  f.edit();
  f.setString("STAT", stat);
  f.post();
  pp_.usedFeederStatus = stat;
  pp_.usedFeederId = chosenFeederId_;
}

// Electric slots are tried from the nearest outward until one is ready. Only when the scan met
// none of them is the nearest row of nodes 13 to 64 taken, without a readiness check.
bool PickPlaceCycle::findFeeder() {
  platform::dbase::Cursor& f = *t_.feeders;
  IndexKeeper keep(f);
  f.setIndex("SKU");
  const bool camera = pp_.inspectionMode == 0;
  const double refX = camera ? pp_.camX : pp_.placeX;
  const double refY = camera ? pp_.camY : pp_.placeY;

  std::vector<double> distances;
  std::vector<std::int32_t> ids;
  std::int32_t otherId = 0;
  double otherDistance = 9999999.0;
  bool any = false;
  if (f.findKey(pp_.partNumber)) {
    for (; !f.eof() && trimmed(f.getString("SKU_NBR")) == trimmed(pp_.partNumber); f.next()) {
      if (distances.size() >= kMaxElectricCandidates) break;
      if (trimmed(f.getString("STAT")) != "0") continue;
      const double dx = f.getDouble("PP_X") - refX;
      const double dy = f.getDouble("PP_Y") - refY;
      // The squared distance orders the rows as the true one would: from (100, 50) a slot at (103,
      // 54) scores 9 + 16 = 25.
      const double d = dx * dx + dy * dy;
      const int node = int(f.getInt("NODE"));
      if (isElectric(node)) {
        distances.push_back(d);
        ids.push_back(std::int32_t(f.getInt("ID")));
        any = true;
      } else if (node >= 13 && node <= 64) {
        any = true;
        if (d < otherDistance) {
          otherDistance = d;
          otherId = std::int32_t(f.getInt("ID"));
        }
      }
    }
  }
  if (!any) return false;
  f.setIndex("IDFEED");
  if (distances.size() > 1)
    vision::sortDoublesWithTags(distances, ids, 0, int(distances.size()) - 1);
  if (!distances.empty()) {
    for (std::int32_t id : ids) {
      if (!f.findKey(double(id))) continue;
      const int node = int(f.getInt("NODE"));
      const int slot = int(f.getInt("SLOT"));
      pp_.feederSlot = slot;
      pp_.feederNode = uint32_t(node);
      if (!feederSlotReady(node - 1, slot - 1)) continue;
      loadChosenSlot();
      return true;
    }
    return false;
  }
  if (!f.findKey(double(otherId))) return false;
  loadChosenSlot();
  return true;
}

int PickPlaceCycle::advanceFeeder() {
  if (isElectric(int(pp_.feederNode)))
    machine_.feederNetwork().feederAdvance(int(pp_.feederNode) - 1, pp_.feederSlot - 1,
                                           pp_.feederPitch);
  return 0;
}

void PickPlaceCycle::markPocketEmpty() {
  markChosenRow("N");
}

bool PickPlaceCycle::markSlotEmpty() {
  markChosenRow("N");
  return findFeeder();
}

// Gives 0 for a picked part and kPartLost on an abort request or in SKIP mode. PAUSE and ABORT
// leave by an exception from pickSeriesFailed; with another MODE the last failure code is
// returned.
int PickPlaceCycle::retryPick() {
  feederError rec;
  if (!readFeederRetry(*t_.retry, rec, int(pp_.feederNode))) {
    machine_.ui().showMessage("Error: Can not Get Retry Value");
    return kMoveFailed;
  }
  if (!rec.SWITCH) return kMoveFailed;

  int r = kMoveFailed;
  bool picked = false;
  int attempt = 1;
  int trayTries = 0;
  for (;;) {
    const int node = int(pp_.feederNode);
    for (int feeds = 0; feeds <= rec.FEED_TIMES && !picked;) {
      for (; attempt <= rec.PICK_TIMES; ++attempt) {
        if (abortRequested()) return kPartLost;
        machine_.ioCard().setVacuum1(false);
        // A negative WAIT cast to unsigned would become a wait of weeks, so it is cut to 0.
        delayMs(uint32_t(std::max(0, rec.WAIT)));
        r = Pick_Part();
        if (r == 0) {
          picked = true;
          break;
        }
      }
      if (picked) break;
      // Later rounds start at 0 and so get one pick more: with PICK_TIMES 2 and FEED_TIMES 1 an
      // electric slot gets 2 picks, an advance, 3 picks and a last advance.
      attempt = 0;
      if (isElectric(node)) {
        advanceFeeder();
        ++feeds;
      } else if (node >= 13 && node <= 64) {
        // Only electric nodes are advanced, so further rounds would repeat the same pick; one
        // series ends the slot.
        break;
      } else {
        ++feeds;
      }
    }
    if (picked) break;
    delayMs(500);
    bool switched = false;
    if (node >= 1 && node <= 32) {
      if (rec.NEXTFEEDER) switched = markSlotEmpty();
    } else if (node >= 33 && node <= 64) {
      markPocketEmpty();
      // With FEED_TIMES 3 at most three further searches follow. The pocket is marked "N" even
      // when NEXTFEEDER is off.
      if (trayTries < rec.FEED_TIMES && rec.NEXTFEEDER) {
        switched = markSlotEmpty();
        ++trayTries;
      }
    }
    if (!switched) break;
  }
  if (picked) return 0;
  machine_.ioCard().setVacuum1(false);
  if (rec.MODE == "SKIP") {
    pp_.usedFeederStatus = kNotPickedStatus;
    return kPartLost;
  }
  if (rec.MODE == "PAUSE" || rec.MODE == "ABORT") pickSeriesFailed(rec.MODE);
  return r;
}

void PickPlaceCycle::pickSeriesFailed(const std::string& mode) {
  // The row's status in the not-placed list tells why it was left.
  pp_.usedFeederStatus = kNotPickedStatus;
  if (mode == "PAUSE")
    throw GetPartError("Can't get part number " + pp_.partNumber + " from feeder.");
  if (mode == "ABORT")
    throw abortAssemblyError("Assembly Aborted\nCan't get part number " + pp_.partNumber +
                             " from feeder.");
}

}  // namespace machine
