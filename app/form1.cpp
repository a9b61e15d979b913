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
#include <QWheelEvent>

#include <QStyle>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

using layout::Kind;
using layout::TwipsToPixels;

namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// `language`'s face at `points`, or the system's sans-serif face where it
// is missing (letters the face lacks come from a face that has them).
QFont WindowFont(const texts::Language& language, double points, bool bold = false) {
  QFont font(Text(language.font()));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

QFont FontOf(const texts::Language& language, const layout::Control& control) {
  return WindowFont(language, control.points, control.bold);
}

// Logical pixels (as Qt lays out at any scale) in twips, rounded up to a
// whole pixel, so the pixels of the twips (TwipsToPixels) hold them.
int Twips(qreal pixels) { return static_cast<int>(std::ceil(pixels - 1e-6)) * 15; }

QLabel* MakeLabel(QWidget* parent, const layout::Control& control, const texts::Language& language,
                  const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  if (control.colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     QColor(control.colour->red, control.colour->green, control.colour->blue));
    label->setPalette(palette);
  }
  if (control.points != 8.25 || control.bold) label->setFont(FontOf(language, control));
  if (control.wraps) {
    label->setWordWrap(true);
    // The status line stays centred in its line, as when it did not wrap.
    if (control.kind == Kind::Label) label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
  BarStrip(QWidget* parent, bool followsEnd, QFont font)
      : QAbstractScrollArea(parent), followsEnd_(followsEnd), font_(std::move(font)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
  }

  void setButtons(std::vector<layout::StripButton> buttons) {
    if (buttons == buttons_) return;
    const bool grew = buttons.size() > buttons_.size();
    buttons_ = std::move(buttons);
    const QFontMetrics metrics(CellFont());
    cells_ = layout::StripCells(buttons_, [&metrics](std::string_view caption) {
      return metrics.horizontalAdvance(Text(caption)) * 15;  // logical pixels to twips
    });
    setAccessibleName(Text(layout::StripName(buttons_)));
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
  const QFont& CellFont() const { return font_; }

  void updateRange() {
    const int width = layout::TwipsToPixels(layout::StripWidth(cells_));
    QScrollBar* bar = horizontalScrollBar();
    bar->setRange(0, std::max(0, width - viewport()->width()));
    bar->setPageStep(viewport()->width());
    bar->setSingleStep(layout::TwipsToPixels(layout::kCellMinimum) / 2);
  }

  bool followsEnd_;
  QFont font_;  // the captions'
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

// What the texts of `language` need in the window's fonts, drawn by `style`.
layout::Needs NeedsOf(const texts::Language& language, const QStyle& style) {
  const auto widest = [&language](const layout::Control& control) {
    const QFontMetricsF metrics(FontOf(language, control));
    qreal width = 0;
    for (const std::string& text : Editor::TextsToFit(control, language))
      width = std::max(width, metrics.horizontalAdvance(Text(text)));
    return width;
  };
  layout::Needs needs;
  needs.width = [&style, widest](const layout::Control& control) -> int {
    const qreal text = widest(control);
    if (text == 0) return 0;
    switch (control.kind) {
      case Kind::Button:
        return Twips(text + style.pixelMetric(QStyle::PM_ButtonMargin) +
                     2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth));
      case Kind::CheckBox:
        return Twips(text + style.pixelMetric(QStyle::PM_IndicatorWidth) +
                     style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 1);
      default:
        return Twips(text);
    }
  };
  needs.height = [&language, &style](const layout::Control& control, int width) -> int {
    const std::vector<std::string> texts = Editor::TextsToFit(control, language);
    if (texts.empty()) return 0;
    const QFontMetricsF metrics(FontOf(language, control));
    qreal height = metrics.height();
    if (control.wraps) {
      const QRectF room(0, 0, std::floor(layout::TwipsToPixels(width)), 100000);
      for (const std::string& text : texts)
        height = std::max(height, metrics.boundingRect(room, Qt::TextWordWrap, Text(text)).height());
    }
    if (control.kind == Kind::Button) height += 2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth);
    if (control.kind == Kind::CheckBox)
      height = std::max<qreal>(height, style.pixelMetric(QStyle::PM_IndicatorHeight));
    return Twips(height);
  };
  return needs;
}

}  // namespace

Form1::Form1(const std::string& gameFolder, const texts::Language& language, QWidget* parent)
    : QDialog(parent), editor_(gameFolder, [this] { redraw(); }, language) {
  // The artwork lives in this static library; register it before first use.
  Q_INIT_RESOURCE(lintaro);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Text(language.Text(layout::kCaptionKey)));
  setWindowIcon(QIcon(QStringLiteral(":/lintaro.png")));
  // A tool window keeps the close box but has no minimize or maximize button
  // and stays out of the taskbar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFont(WindowFont(language, 8.25));
  const layout::Placement placement = layout::Fit(NeedsOf(language, *style()));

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
    const layout::Rect place = placement.places[widgets_.size()];
    widgets_.push_back(widget);
    widget->setObjectName(Text(control.name));
    widget->setGeometry(TwipsToPixels(place.left), TwipsToPixels(place.top),
                        TwipsToPixels(place.width), TwipsToPixels(place.height));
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

  setFixedSize(TwipsToPixels(placement.clientWidth), TwipsToPixels(placement.clientHeight));
  move(TwipsToPixels(layout::kWindowLeft), TwipsToPixels(layout::kWindowTop));
  retry_.setInterval(Editor::kRetryInterval);
  connect(&retry_, &QTimer::timeout, this, [this] { editor_.Tick(); });
  redraw();
}

void Form1::reject() { editor_.Close(); }

QWidget* Form1::createControl(const layout::Control& control, QWidget* parent) {
  const QString text = Text(editor_.text(control));
  switch (control.kind) {
    case Kind::Picture:
      return new QLabel(parent);
    case Kind::Label:
    case Kind::Status:
      return MakeLabel(parent, control, editor_.language(), text);
    case Kind::Button: {
      auto* button = new QPushButton(text, parent);
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, &control] { editor_.Click(control); });
      return button;
    }
    case Kind::Page:
      return new QGroupBox(text, parent);
    case Kind::CheckBox: {
      auto* box = new QCheckBox(text, parent);
      // clicked covers mouse and space bar, and is not sent for setChecked().
      connect(box, &QCheckBox::clicked, this, [this, &control] { editor_.Click(control); });
      return box;
    }
    case Kind::Strip:
      return new BarStrip(parent, control.live == layout::Live::OrderBar,
                          WindowFont(editor_.language(), layout::kCellPoints));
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
        if (layout::TextChanges(control))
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
