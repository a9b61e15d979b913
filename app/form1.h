// Form1, the editor window in Qt: every control of the table in layout.h,
// its events passed to the editor's behaviour (editor.h), redrawn from it.
#pragma once

#include <QDialog>
#include <QTimer>

#include <string>
#include <vector>

#include "editor.h"
#include "layout.h"
#include "texts.h"

// The editor window. Controls carry the table's names as object names
// ("Check1" to "Check22", "Command2" to "Command8", "List1", "List2",
// "Frame1" to "Frame3", "Label1" to "Label11", "Picture1"), so tests can
// find them. It closes (finished, rejected) when the editor says so.
class Form1 : public QDialog {
  Q_OBJECT

 public:
  // The window of an Editor for `gameFolder` (see Editor::Editor), its texts
  // in `language`, its controls placed as layout::Fit places them for what
  // those texts need in the window's fonts and style.
  explicit Form1(const std::string& gameFolder = {},
                 const texts::Language& language = texts::English(), QWidget* parent = nullptr);


  const Editor& editor() const { return editor_; }

  // The close box and Escape: passed to the editor, which may hold the close.
  void reject() override;

 private:
  QWidget* createControl(const layout::Control& control, QWidget* parent);
  void redraw();

  Editor editor_;
  std::vector<QWidget*> widgets_;  // indexed as layout::Controls()
  QTimer retry_;                   // calls Editor::Tick while it waits
};
