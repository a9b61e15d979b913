// Form1, the editor window in Qt: an Introduction page, one order page per
// command bar, and the button column that switches pages, saves and resets
// ui.ini; every control built from the table in layout.h.
#pragma once

#include <QDialog>

#include <array>
#include <string>

#include "cmdbar.h"
#include "layout.h"

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;

// The editor window. Controls carry the table's names as object names
// ("Check1" to "Check22", "Command2" to "Command8", "List1", "List2",
// "Frame1" to "Frame3", "Label1" to "Label10", "Picture1"), so tests can find
// them. It opens with the Introduction page shown, every box unchecked and
// both lists empty.
class Form1 : public QDialog {
  Q_OBJECT

 public:
  // "Save >>" and "Reset to Default" act on the ui.ini of `gameFolder` (as
  // given on the command line; empty for the working directory), resolved
  // once, here, by cmdbar::ResolveUiIni; the two buttons' tool tips ("Writes
  // " and "Deletes " before it) name exactly that file. The folder is not
  // checked here: a missing or unwritable one shows "Save Failed" when the
  // player saves.
  explicit Form1(const std::string& gameFolder = {}, QWidget* parent = nullptr);

  // The order list the player has built for `mode` so far.
  const cmdbar::OrderList& orderList(cmdbar::BarMode mode) const;

 private:
  struct Page {
    QGroupBox* frame = nullptr;
    std::array<QCheckBox*, cmdbar::kButtons.size()> boxes{};  // indexed by ButtonToken
    QListWidget* list = nullptr;
    cmdbar::OrderList order;
  };

  QWidget* createControl(const layout::Control& control, QWidget* parent);
  QPushButton* createButton(const layout::Control& control, QWidget* parent);
  QWidget* holder(layout::Container container);

  Page& page(cmdbar::BarMode mode);
  void showPage(cmdbar::BarMode mode);
  void boxClicked(cmdbar::BarMode mode, cmdbar::ButtonToken token);
  void clearPage(cmdbar::BarMode mode);

  std::string uiIni_;  // the path Save and Reset hand to cmdbar
  QGroupBox* introduction_ = nullptr;
  std::array<Page, 2> pages_;  // indexed by BarMode
};
