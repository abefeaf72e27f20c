/*
 * Builds part drawings as lists of shapes in the part's own frame, and keeps the state of the
 * scene that cameras look at. The builder functions touch no shared state, and their result
 * reaches the scene when a caller hands it to setPart. Each Scene method takes the one mutex, and
 * each change also raises the version under that same lock, so a snapshot's version matches its
 * contents.
 */
#include "sim/scene.h"

#include <algorithm>

namespace sim {

PartOnNozzle makeLeadedPart(double length, double width, const std::vector<LeadRow>& rows,
                            uint8_t bodyBrightness, uint8_t leadBrightness) {
  // The body goes in first and the leads follow row by row. Leads lie wholly outside the body:
  // with width 0.15 and lead length 0.04, a top row is centred at y = 0.075 + 0.02 = 0.095.
  PartOnNozzle part;
  part.shapes.push_back({PartShape::Kind::rectangle, {0, 0}, length, width, 0, bodyBrightness});
  for (const LeadRow& row : rows) {
    const bool horizontalRow = row.side == LeadSide::top || row.side == LeadSide::bottom;
    const double edge = horizontalRow ? width / 2 : length / 2;
    const double sign = (row.side == LeadSide::right || row.side == LeadSide::top) ? 1 : -1;
    const double across = sign * (edge + row.length / 2);
    for (int k = 0; k < row.count; ++k) {
      // Centres the row on its side: 4 leads at pitch 0.05 lie at -0.075, -0.025, 0.025 and 0.075.
      // Dividing by 2.0 keeps the half step that even counts need.
      const double along = (k - (row.count - 1) / 2.0) * row.pitch;
      PartShape lead{PartShape::Kind::rectangle, {}, 0, 0, 0, leadBrightness};
      // A lead's long side points away from the body, so length and width swap between horizontal
      // and vertical rows.
      if (horizontalRow) {
        lead.centre = {along, across};
        lead.length = row.width;
        lead.width = row.length;
      } else {
        lead.centre = {across, along};
        lead.length = row.length;
        lead.width = row.width;
      }
      part.shapes.push_back(lead);
    }
  }
  return part;
}

PartOnNozzle makeTwoTerminalPart(double length, double width, double terminal,
                                 uint8_t bodyBrightness, uint8_t terminalBrightness) {
  PartOnNozzle part;
  part.shapes.push_back({PartShape::Kind::rectangle, {0, 0}, length, width, 0, bodyBrightness});
  // Terminals lie inside the body, flush with its ends: length 0.08 and terminal 0.02 give centres
  // at -0.03 and 0.03.
  const double end = (length - terminal) / 2;
  for (const double x : {-end, end})
    part.shapes.push_back(
        {PartShape::Kind::rectangle, {x, 0}, terminal, width, 0, terminalBrightness});
  return part;
}

LeadSide leadSideOfRow(int row) {
  switch (row) {
    case 1:
      return LeadSide::bottom;
    case 3:
      return LeadSide::top;
    case 4:
      return LeadSide::left;
    // Row 2 lands here, and so does any number outside 1 to 4.
    default:
      return LeadSide::right;
  }
}

Mark fineReferenceMark(Point position, double diameter, uint8_t brightness) {
  return {MarkKind::fineReference, position, diameter, brightness, MarkShape::round};
}

PartOnNozzle makeDotPlate(int cols, int rows, double pitch, double dotDiameter,
                          uint8_t plateBrightness, uint8_t dotBrightness) {
  PartOnNozzle part;
  // The plate reaches one pitch beyond the outer dot centres: 3 columns at pitch 0.1 lie at -0.1,
  // 0 and 0.1 on a plate 0.4 long. Row 0 has the highest y.
  part.shapes.push_back({PartShape::Kind::rectangle,
                         {0, 0},
                         (cols + 1) * pitch,
                         (rows + 1) * pitch,
                         0,
                         plateBrightness});
  for (int v = 0; v < rows; ++v)
    for (int u = 0; u < cols; ++u)
      part.shapes.push_back({PartShape::Kind::disc,
                             {(u - (cols - 1) / 2.0) * pitch, ((rows - 1) / 2.0 - v) * pitch},
                             dotDiameter,
                             0,
                             0,
                             dotBrightness});
  return part;
}

void Scene::setNozzleTip(std::optional<NozzleTip> tip) {
  std::lock_guard lock(mutex_);
  state_.nozzleTip = tip;
  ++state_.version;
}

void Scene::addMark(const Mark& mark) {
  std::lock_guard lock(mutex_);
  state_.marks.push_back(mark);
  ++state_.version;
}

// The version rises even when no mark matches.
void Scene::removeMarks(MarkKind kind) {
  std::lock_guard lock(mutex_);
  std::erase_if(state_.marks, [kind](const Mark& m) { return m.kind == kind; });
  ++state_.version;
}

void Scene::clearMarks() {
  std::lock_guard lock(mutex_);
  state_.marks.clear();
  ++state_.version;
}

void Scene::addComponentMark(const Mark& mark) {
  std::lock_guard lock(mutex_);
  state_.componentMarks.push_back(mark);
  ++state_.version;
}

void Scene::clearComponentMarks() {
  std::lock_guard lock(mutex_);
  state_.componentMarks.clear();
  ++state_.version;
}

// Replaces the whole list, so callers must pass every shape that should remain.
void Scene::setTableShapes(std::vector<TableShape> shapes) {
  std::lock_guard lock(mutex_);
  state_.tableShapes = std::move(shapes);
  ++state_.version;
}

void Scene::setPart(const PartOnNozzle& part) {
  std::lock_guard lock(mutex_);
  state_.part = part;
  ++state_.version;
}

void Scene::clearPart() {
  std::lock_guard lock(mutex_);
  state_.part.reset();
  ++state_.version;
}

bool Scene::hasPart() const {
  std::lock_guard lock(mutex_);
  return state_.part.has_value();
}

void Scene::setLook(const SceneLook& look) {
  std::lock_guard lock(mutex_);
  state_.look = look;
  ++state_.version;
}

SceneSnapshot Scene::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The scene may change between this call and a later snapshot; use the snapshot's own version to
// label its contents.
uint64_t Scene::version() const {
  std::lock_guard lock(mutex_);
  return state_.version;
}

}  // namespace sim
