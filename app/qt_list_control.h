// The list control over a Qt list widget, so the list-box search routines can
// search and edit a QListWidget.
#pragma once

#include <QPointer>
#include <QListWidget>

#include <string>

#include "listsearch.h"

// Presents the items of a QListWidget as a listsearch::ListControl, registered
// under a new handle while the adapter lives. The widget is not owned: when it
// is destroyed first, the adapter reads as an empty list (searches give -1 and
// setting an item's text does nothing). Texts cross in the local 8-bit
// encoding both ways.
class QtListControl : public listsearch::ListControl {
 public:
  explicit QtListControl(QListWidget& list);

  int ItemCount() const override;
  std::string ItemText(int index) const override;
  void SetItemText(int index, const std::string& text) override;

 private:
  QPointer<QListWidget> list_;
};
