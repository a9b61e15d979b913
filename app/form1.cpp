// Builds the Qt Form1 from the window's table and routes clicks to the order lists and ui.ini.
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

using cmdbar::BarMode;
using cmdbar::ButtonToken;
using layout::Action;
using layout::Container;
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

}  // namespace

Form1::Form1(const std::string& gameFolder, QWidget* parent)
    : QDialog(parent), uiIni_(cmdbar::ResolveUiIni(gameFolder)) {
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
    QWidget* widget = createControl(control, holder(control.container));
    widget->setObjectName(Text(control.name));
    widget->setGeometry(TwipsToPixels(control.place.left), TwipsToPixels(control.place.top),
                        TwipsToPixels(control.place.width), TwipsToPixels(control.place.height));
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
  page(BarMode::SkirmishMissions).frame->hide();
  page(BarMode::Multiplayer).frame->hide();
}

const cmdbar::OrderList& Form1::orderList(BarMode mode) const {
  return pages_[static_cast<std::size_t>(mode)].order;
}

QWidget* Form1::createControl(const layout::Control& control, QWidget* parent) {
  switch (control.kind) {
    case Kind::Picture:
      return new QLabel(parent);
    case Kind::Label:
      return MakeLabel(parent, control);
    case Kind::Button:
      return createButton(control, parent);
    case Kind::Page: {
      auto* frame = new QGroupBox(Text(control.text), parent);
      if (&control == &layout::PageControl(Container::Introduction)) introduction_ = frame;
      else page(control.mode).frame = frame;
      return frame;
    }
    case Kind::CheckBox: {
      auto* box = new QCheckBox(Text(control.text), parent);
      // clicked covers mouse and space bar, and is not sent for setChecked().
      connect(box, &QCheckBox::clicked, this,
              [this, mode = control.mode, token = control.token] { boxClicked(mode, token); });
      page(control.mode).boxes[static_cast<std::size_t>(control.token)] = box;
      return box;
    }
    case Kind::List: {
      auto* list = new QListWidget(parent);
      list->setSortingEnabled(false);
      list->setSelectionMode(QAbstractItemView::NoSelection);
      list->setFocusPolicy(Qt::ClickFocus);  // the tab chain runs from the boxes to Clear
      page(control.mode).list = list;
      return list;
    }
  }
  return nullptr;
}

QPushButton* Form1::createButton(const layout::Control& control, QWidget* parent) {
  auto* button = new QPushButton(Text(control.text), parent);
  button->setAutoDefault(false);
  const BarMode mode = control.mode;
  switch (control.action) {
    case Action::Save:
      button->setToolTip(Text(layout::SaveToolTip(uiIni_)));
      connect(button, &QPushButton::clicked, this, [this] {
        cmdbar::Save(uiIni_, page(BarMode::SkirmishMissions).order,
                     page(BarMode::Multiplayer).order);
      });
      break;
    case Action::Reset:
      button->setToolTip(Text(layout::ResetToolTip(uiIni_)));
      connect(button, &QPushButton::clicked, this, [this] { cmdbar::ResetToDefault(uiIni_); });
      break;
    case Action::ShowSkirmish:
      connect(button, &QPushButton::clicked, this, [this] { showPage(BarMode::SkirmishMissions); });
      break;
    case Action::ShowMultiplayer:
      connect(button, &QPushButton::clicked, this, [this] { showPage(BarMode::Multiplayer); });
      break;
    case Action::Exit:
      connect(button, &QPushButton::clicked, this, &QWidget::close);
      break;
    case Action::Clear:
      connect(button, &QPushButton::clicked, this, [this, mode] { clearPage(mode); });
      break;
    case Action::None:
    case Action::AppendToken:
      break;
  }
  return button;
}

QWidget* Form1::holder(Container container) {
  switch (container) {
    case Container::Window:
      return this;
    case Container::Introduction:
      return introduction_;
    case Container::SkirmishPage:
      return page(BarMode::SkirmishMissions).frame;
    case Container::MultiplayerPage:
      return page(BarMode::Multiplayer).frame;
  }
  return this;
}

Form1::Page& Form1::page(BarMode mode) { return pages_[static_cast<std::size_t>(mode)]; }

void Form1::showPage(BarMode mode) {
  page(BarMode::SkirmishMissions).frame->setVisible(mode == BarMode::SkirmishMissions);
  page(BarMode::Multiplayer).frame->setVisible(mode == BarMode::Multiplayer);
  introduction_->setVisible(false);
}

void Form1::boxClicked(BarMode mode, ButtonToken token) {
  Page& p = page(mode);
  p.order.Append(token);
  p.list->addItem(Text(cmdbar::TokenText(token)));
  p.list->scrollToBottom();
}

void Form1::clearPage(BarMode mode) {
  Page& p = page(mode);
  for (QCheckBox* box : p.boxes) box->setChecked(false);
  // Emptied only after every box is reset, so nothing a reset reports survives.
  p.order.Clear();
  p.list->clear();
}
