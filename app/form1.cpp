// Builds the Qt Form1 from the window's table, passes its events to the editor and redraws from it.
#include "form1.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QWheelEvent>

#include <algorithm>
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

QColor ColourOf(const layout::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// A picture of a command bar (layout.h): the cells StripCells gives, drawn
// on a dark band that scrolls sideways when the row is wider than the strip.
// Its accessible name lists the captions, left to right, for screen readers
// and tests.
class BarStrip : public QAbstractScrollArea {
 public:
  // `followsEnd`: the row scrolls to its last button whenever one is added.
  BarStrip(QWidget* parent, bool followsEnd)
      : QAbstractScrollArea(parent), followsEnd_(followsEnd) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
  }

  void setButtons(std::vector<layout::StripButton> buttons) {
    if (buttons.size() == buttons_.size() &&
        std::equal(buttons.begin(), buttons.end(), buttons_.begin(), [](const auto& a, const auto& b) {
          return a.caption == b.caption && a.known == b.known;
        })) {
      return;
    }
    const bool grew = buttons.size() > buttons_.size();
    buttons_ = std::move(buttons);
    const QFontMetrics metrics(CellFont());
    cells_ = layout::StripCells(buttons_, [&metrics](std::string_view caption) {
      return metrics.horizontalAdvance(Text(caption)) * 15;  // logical pixels to twips
    });
    QStringList captions;
    for (const layout::StripButton& button : buttons_) captions << Text(button.caption);
    setAccessibleName(captions.join(QStringLiteral(", ")));
    updateRange();
    if (grew && followsEnd_) horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
    viewport()->update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), ColourOf(layout::kStripBackground));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(CellFont());
    const int height = layout::TwipsToPixels(layout::kCellHeight);
    const int top = (viewport()->height() - height) / 2;
    const int offset = horizontalScrollBar()->value();
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const bool known = buttons_[i].known;
      const QRectF cell(layout::TwipsToPixels(cells_[i].left) - offset + 0.5, top + 0.5,
                        layout::TwipsToPixels(cells_[i].width) - 1, height - 1);
      painter.setPen(ColourOf(known ? layout::kCellFrame : layout::kUnknownFrame));
      painter.setBrush(ColourOf(known ? layout::kCellFill : layout::kUnknownFill));
      painter.drawRoundedRect(cell, 3, 3);
      painter.setPen(ColourOf(known ? layout::kCellText : layout::kUnknownText));
      painter.drawText(cell, Qt::AlignCenter, Text(buttons_[i].caption));
    }
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
  }
  // The wheel turns the row, which only scrolls sideways.
  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    const int steps = delta.x() != 0 ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps / 2);
    event->accept();
  }

 private:
  static QFont CellFont() { return WindowFont(layout::kCellPoints); }

  void updateRange() {
    const int width = layout::TwipsToPixels(layout::StripWidth(cells_));
    QScrollBar* bar = horizontalScrollBar();
    bar->setRange(0, std::max(0, width - viewport()->width()));
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(layout::TwipsToPixels(layout::kCellMinimum) / 2);
  }

  bool followsEnd_;
  std::vector<layout::StripButton> buttons_;
  std::vector<layout::StripCell> cells_;
};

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
    case Kind::Strip:
      return new BarStrip(parent, control.live == layout::Live::OrderBar);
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
      case Kind::Label:
        if (control.kind == Kind::Status || control.live != layout::Live::None)
          static_cast<QLabel*>(widget)->setText(Text(editor_.text(control)));
        break;
      case Kind::Strip:
        static_cast<BarStrip*>(widget)->setButtons(editor_.strip(control));
        break;
      case Kind::Picture:
      case Kind::Page:
        break;
    }
  }
  if (!editor_.waiting()) retry_.stop();
  else if (!retry_.isActive()) retry_.start();
}
