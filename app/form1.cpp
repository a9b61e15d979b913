// Builds the Qt Form1 from the window's table, passes its events to the editor and redraws from it.
#include "form1.h"

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <string_view>
#include <vector>

using layout::Kind;
using layout::TwipsToPixels;

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The window's face at `points`, or the system's sans-serif face where it is missing.
QFont WindowFont(double points, bool bold = false) {
  QFont font(Text(layout::kFontFace));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const layout::Control& control) {
  auto* label = new QLabel(Text(control.text), parent);
  label->setTextFormat(Qt::PlainText);
  if (control.colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     QColor(control.colour->red, control.colour->green, control.colour->blue));
    label->setPalette(palette);
  }
  if (control.points != 8.25 || control.bold)
    label->setFont(WindowFont(control.points, control.bold));
  if (control.wraps) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  return label;
}

// Whether `list` already shows `tokens`, one per line.
bool Shows(const QListWidget& list, const std::vector<cmdbar::ButtonToken>& tokens) {
  if (list.count() != static_cast<int>(tokens.size())) return false;
  for (int i = 0; i < list.count(); ++i)
    if (list.item(i)->text() != Text(cmdbar::TokenText(tokens[static_cast<std::size_t>(i)])))
      return false;
  return true;
}

}  // namespace

Form1::Form1(const std::string& gameFolder, QWidget* parent)
    : QDialog(parent), editor_(gameFolder, [this] { redraw(); }) {
  // The artwork lives in this static library; register it before first use.
  Q_INIT_RESOURCE(lintaro);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Text(layout::kCaption));
  setWindowIcon(QIcon(QStringLiteral(":/lintaro.png")));
  // A tool window keeps the close box but has no minimize or maximize button
  // and stays out of the taskbar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFont(WindowFont(8.25));

  // The table lists a page before its controls and the focusable controls in
  // Tab order, so one pass makes, places and chains them all.
  QWidget* previous = nullptr;
  for (const layout::Control& control : layout::Controls()) {
    QWidget* parent = this;
    if (control.container != layout::Container::Window) {  // its page, made before it
      const layout::Control& page = layout::PageControl(control.container);
      parent = widgets_[static_cast<std::size_t>(&page - layout::Controls().data())];
    }
    QWidget* widget = createControl(control, parent);
    widgets_.push_back(widget);
    widget->setObjectName(Text(control.name));
    widget->setGeometry(TwipsToPixels(control.place.left), TwipsToPixels(control.place.top),
                        TwipsToPixels(control.place.width), TwipsToPixels(control.place.height));
    if (const std::string tip = editor_.toolTip(control); !tip.empty())
      widget->setToolTip(Text(tip));
    if (control.kind == Kind::CheckBox || control.kind == Kind::Button) {
      if (previous) QWidget::setTabOrder(previous, widget);
      previous = widget;
    }
  }
  // The picture is scaled once its size is known.
  if (auto* picture = findChild<QLabel*>(QStringLiteral("Picture1"))) {
    const qreal ratio = devicePixelRatioF();
    QPixmap art = QPixmap(QStringLiteral(":/lintaro.png"))
                      .scaled(picture->size() * ratio, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
    art.setDevicePixelRatio(ratio);
    picture->setPixmap(art);
  }

  setFixedSize(TwipsToPixels(layout::ClientWidth()), TwipsToPixels(layout::ClientHeight()));
  move(TwipsToPixels(layout::kWindowLeft), TwipsToPixels(layout::kWindowTop));
  retry_.setInterval(Editor::kRetryInterval);
  connect(&retry_, &QTimer::timeout, this, [this] { editor_.Tick(); });
  redraw();
}

void Form1::reject() { editor_.Close(); }

QWidget* Form1::createControl(const layout::Control& control, QWidget* parent) {
  switch (control.kind) {
    case Kind::Picture:
      return new QLabel(parent);
    case Kind::Label:
    case Kind::Status:
      return MakeLabel(parent, control);
    case Kind::Button: {
      auto* button = new QPushButton(Text(control.text), parent);
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, &control] { editor_.Click(control); });
      return button;
    }
    case Kind::Page:
      return new QGroupBox(Text(control.text), parent);
    case Kind::CheckBox: {
      auto* box = new QCheckBox(Text(control.text), parent);
      // clicked covers mouse and space bar, and is not sent for setChecked().
      connect(box, &QCheckBox::clicked, this, [this, &control] { editor_.Click(control); });
      return box;
    }
    case Kind::List: {
      auto* list = new QListWidget(parent);
      list->setSortingEnabled(false);
      list->setSelectionMode(QAbstractItemView::NoSelection);
      list->setFocusPolicy(Qt::ClickFocus);  // the tab chain runs from the boxes to Clear
      return list;
    }
  }
  return nullptr;
}

void Form1::redraw() {
  if (editor_.closed()) {
    retry_.stop();
    QDialog::reject();
    return;
  }
  const auto& controls = layout::Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const layout::Control& control = controls[i];
    QWidget* widget = widgets_[i];
    widget->setVisible(editor_.visible(control));
    switch (control.kind) {
      case Kind::CheckBox:
        static_cast<QCheckBox*>(widget)->setChecked(editor_.checked(control.mode, control.token));
        break;
      case Kind::List: {
        auto* list = static_cast<QListWidget*>(widget);
        const auto& tokens = editor_.orderList(control.mode).Items();
        if (Shows(*list, tokens)) break;
        list->clear();
        for (const cmdbar::ButtonToken token : tokens) list->addItem(Text(cmdbar::TokenText(token)));
        list->scrollToBottom();
        break;
      }
      case Kind::Button:
        widget->setEnabled(editor_.enabled(control));
        break;
      case Kind::Status:
        static_cast<QLabel*>(widget)->setText(Text(editor_.status()));
        break;
      case Kind::Picture:
      case Kind::Label:
      case Kind::Page:
        break;
    }
  }
  if (!editor_.waiting()) retry_.stop();
  else if (!retry_.isActive()) retry_.start();
}
