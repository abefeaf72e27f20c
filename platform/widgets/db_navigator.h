#pragma once
// The row of buttons that moves through a data source and edits it: any subset of first,
// prior, next, last, insert, delete, edit, post, cancel and refresh, each with a hint. The
// buttons follow the table's state (no "next" at the end, "post" only while editing). A delete
// asks first unless told not to. `clicked` follows each completed action, so a window can
// react to a post (redraw, refresh a calculated view).

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "platform/dataset/data_source.h"

class QToolButton;

namespace platform::widgets {

enum class NavButton { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
inline constexpr int kNavButtonCount = 10;

class DbNavigator : public QWidget {
  Q_OBJECT
 public:
  explicit DbNavigator(QWidget* parent = nullptr);
  ~DbNavigator() override;

  void setDataSource(platform::dataset::DataSource* source);
  platform::dataset::DataSource* dataSource() const { return link_.dataSource(); }
  void setVisibleButtons(const std::vector<NavButton>& buttons);
  void setHint(NavButton button, const QString& hint);
  void setConfirmDelete(bool on) { confirmDelete_ = on; }
  // The question before a delete; the default is a Yes/No box "Delete record?".
  void setDeleteConfirmer(std::function<bool()> confirmer) { confirmer_ = std::move(confirmer); }
  QToolButton* button(NavButton b) const { return buttons_[static_cast<size_t>(b)]; }

  // Does what pressing the button does (errors go to the error reporter).
  void press(NavButton b);

 signals:
  void clicked(platform::widgets::NavButton button);

 private:
  void updateButtons();
  void act(NavButton b);

  class Link : public platform::dataset::DataLink {
   public:
    std::function<void()> onChange;
    void dataChanged(const platform::dataset::Field*) override { onChange(); }
    void stateChanged() override { onChange(); }
    void tableChanged() override { onChange(); }
  };
  Link link_;
  std::array<QToolButton*, kNavButtonCount> buttons_{};
  bool confirmDelete_ = true;
  std::function<bool()> confirmer_;
};

}  // namespace platform::widgets
