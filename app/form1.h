// Form1, the editor window: an Introduction page, one order page per command
// bar, and the button column that switches pages, saves and resets ui.ini.
#pragma once

#include <QDialog>

#include <array>
#include <string>

#include "cmdbar.h"

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;

// Logical pixels for a length in twips: 15 twips are one pixel at 96 DPI,
// rounded to the nearest pixel. The only place the window converts twips.
int TwipsToPixels(int twips);

// The editor window. Controls carry the object names the player-facing
// layout uses ("Check1" to "Check22", "Command2" to "Command8", "List1",
// "List2", "Frame1" to "Frame3", "Label1" to "Label10", "Picture1"), so tests
// can find them. It opens with the Introduction page shown, every box
// unchecked and both lists empty.
class Form1 : public QDialog {
  Q_OBJECT

 public:
  // "Save >>" and "Reset to Default" act on ui.ini in `gameFolder` (absolute,
  // or relative to the working directory), or on the working directory's
  // ui.ini when it is empty. The folder is not checked here: a missing or
  // unwritable one shows "Save Failed" when the player saves. The two
  // buttons' tool tips say "Writes " and "Deletes " followed by that file's
  // absolute path, built when the window is made (the program never changes
  // its working directory).
  explicit Form1(const std::string& gameFolder = {}, QWidget* parent = nullptr);

  // The order list the player has built for `mode` so far.
  const cmdbar::OrderList& orderList(cmdbar::BarMode mode) const;

 private:
  struct Page {
    QGroupBox* frame = nullptr;
    std::array<QCheckBox*, cmdbar::kButtons.size()> boxes{};  // indexed by ButtonToken
    QListWidget* list = nullptr;
    QPushButton* clear = nullptr;
    cmdbar::OrderList order;
  };

  void createButtonColumn();
  void createIntroduction();
  void createOrderPage(cmdbar::BarMode mode);
  void createTabOrder();
  void place(QWidget* widget) const;

  Page& page(cmdbar::BarMode mode);
  void showPage(cmdbar::BarMode mode);
  void boxClicked(cmdbar::BarMode mode, cmdbar::ButtonToken token);
  void clearPage(cmdbar::BarMode mode);

  std::string uiIni_;  // the path Save and Reset hand to cmdbar
  QGroupBox* introduction_ = nullptr;
  std::array<QPushButton*, 5> column_{};  // Save, Skirmish, Multiplayer, Reset, Exit
  std::array<Page, 2> pages_;             // indexed by BarMode
};
