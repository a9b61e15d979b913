// The list control over a Qt list widget.
#include "qt_list_control.h"

#include <QByteArray>
#include <QListWidgetItem>
#include <QString>

QtListControl::QtListControl(QListWidget& list) : list_(&list) {}

int QtListControl::ItemCount() const { return list_ ? list_->count() : 0; }

// An index outside the list gives a null item and so an empty string, the same answer as for an
// item with no text.
std::string QtListControl::ItemText(int index) const {
  const QListWidgetItem* item = list_ ? list_->item(index) : nullptr;
  return item ? item->text().toLocal8Bit().toStdString() : std::string();
}

// Passing the size keeps any zero bytes inside the text. An index without an item changes nothing.
void QtListControl::SetItemText(int index, const std::string& text) {
  if (QListWidgetItem* item = list_ ? list_->item(index) : nullptr)
    item->setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}
