/*
 * Turns button clicks into calls on the linked table and keeps the buttons' enabled state in step
 * with it. A click goes to press, which runs act under guarded so that an error is reported
 * instead of escaping into Qt's event loop, then recomputes the buttons and emits clicked only if
 * act finished. The link's data, state and table notifications end in the same updateButtons, so a
 * move made by another widget on the same source shows here too.
 */
#include "platform/widgets/db_navigator.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QToolButton>
#include <algorithm>

#include "platform/dataset/table.h"
#include "platform/widgets/error_report.h"
#include "platform/widgets/operator_box.h"

namespace platform::widgets {

using platform::dataset::Table;
using platform::dataset::TableState;

namespace {
struct ButtonLook {
  const char* symbol;
  const char* hint;
};
// Must keep the order of NavButton: the constructor uses one index for the look, the enum value
// and the slot in buttons_.
constexpr std::array<ButtonLook, kNavButtonCount> kLooks{{
    {"|<", "First record"},
    {"<", "Prior record"},
    {">", "Next record"},
    {">|", "Last record"},
    {"+", "Insert record"},
    {"-", "Delete record"},
    {"^", "Edit record"},
    {"\u2713", "Post edit"},
    {"x", "Cancel edit"},
    {"\u21bb", "Refresh data"},
}};

bool askDelete(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("Delete record?"),
                  QMessageBox::Yes | QMessageBox::No, parent);
  bringToFrontWhenShown(box);
  return box.exec() == QMessageBox::Yes;
}
}  // namespace

DbNavigator::DbNavigator(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (int i = 0; i < kNavButtonCount; ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(kLooks[static_cast<size_t>(i)].symbol));
    b->setToolTip(QString::fromUtf8(kLooks[static_cast<size_t>(i)].hint));
    const auto which = static_cast<NavButton>(i);
    connect(b, &QToolButton::clicked, this, [this, which] { press(which); });
    row->addWidget(b);
    buttons_[static_cast<size_t>(i)] = b;
  }
  // Has to be set before a source is linked, because the link calls onChange unchecked and an
  // empty std::function throws.
  link_.onChange = [this] { updateButtons(); };
  updateButtons();
}

DbNavigator::~DbNavigator() = default;

void DbNavigator::setDataSource(platform::dataset::DataSource* source) {
  link_.setDataSource(source);
  updateButtons();
}

// A button missing from the list is hidden but stays in buttons_ and is still enabled and disabled
// with the rest. The order of the list has no effect.
void DbNavigator::setVisibleButtons(const std::vector<NavButton>& visible) {
  for (int i = 0; i < kNavButtonCount; ++i) {
    const bool shown =
        std::find(visible.begin(), visible.end(), static_cast<NavButton>(i)) != visible.end();
    buttons_[static_cast<size_t>(i)]->setVisible(shown);
  }
}

void DbNavigator::setHint(NavButton b, const QString& hint) {
  button(b)->setToolTip(hint);
}

void DbNavigator::updateButtons() {
  // Without an active table t is null and bof, eof and empty count as true, which leaves every
  // button disabled.
  Table* t = link_.active() ? link_.table() : nullptr;
  const bool editing = t && (t->state() == TableState::Edit || t->state() == TableState::Insert);
  const bool bof = !t || t->bof();
  const bool eof = !t || t->eof();
  const bool empty = !t || t->isEmpty();
  auto enable = [&](NavButton b, bool on) { button(b)->setEnabled(on); };
  enable(NavButton::First, t && !bof);
  enable(NavButton::Prior, t && !bof);
  enable(NavButton::Next, t && !eof);
  enable(NavButton::Last, t && !eof);
  enable(NavButton::Insert, t != nullptr);
  enable(NavButton::Delete, t && !empty);
  enable(NavButton::Edit, t && !editing);
  enable(NavButton::Post, editing);
  enable(NavButton::Cancel, editing);
  enable(NavButton::Refresh, t != nullptr);
}

void DbNavigator::press(NavButton b) {
  if (!link_.active()) return;
  bool done = false;
  // An error in act leaves done false, so clicked is not emitted for a refused post. The buttons
  // are recomputed either way.
  guarded([&] {
    act(b);
    done = true;
  });
  updateButtons();
  if (done) emit clicked(b);
}

void DbNavigator::act(NavButton b) {
  // Dereferenced without a check; press has already returned if the link is inactive.
  Table& t = *link_.table();
  switch (b) {
    case NavButton::First:
      t.first();
      return;
    case NavButton::Prior:
      t.prior();
      return;
    case NavButton::Next:
      t.next();
      return;
    case NavButton::Last:
      t.last();
      return;
    case NavButton::Insert:
      t.insert();
      return;
    case NavButton::Edit:
      t.edit();
      return;
    case NavButton::Post:
      t.post();
      return;
    case NavButton::Cancel:
      t.cancel();
      return;
    case NavButton::Refresh:
      t.refresh();
      return;
    case NavButton::Delete: {
      if (confirmDelete_) {
        // An installed confirmer replaces the built-in box entirely. The box gets the top-level
        // window as its parent, not this row of buttons.
        const bool yes = confirmer_ ? confirmer_() : askDelete(window());
        if (!yes) return;  // declined: nothing deleted, the click is still reported
      }
      t.deleteRecord();
      return;
    }
  }
}

}  // namespace platform::widgets
