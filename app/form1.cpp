// Builds Form1 from its geometry table and routes clicks to the order lists and ui.ini.
#include "form1.h"

#include <QCheckBox>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifndef LINTARO_AUTHOR
#define LINTARO_AUTHOR "the Lintaro developers"
#endif
#ifndef LINTARO_CONTACT
#define LINTARO_CONTACT "the Lintaro developers"
#endif
#ifndef LINTARO_WEBSITE
#define LINTARO_WEBSITE "Lintaro project page"
#endif

using cmdbar::BarMode;
using cmdbar::ButtonToken;

namespace {

// Where every control sits, in twips from the top-left of its window or
// page. The two order pages share one layout: a row names the Skirmish/
// Missions control, then its Multiplayer twin.
struct Placement {
  const char* name;
  const char* multiplayerName;  // nullptr for controls outside the order pages
  int left, top, width, height;
};

constexpr Placement kPlacements[] = {
    // The window.
    {"Picture1", nullptr, 8040, 240, 495, 495},
    {"Label10", nullptr, 6960, 360, 975, 255},
    {"Command7", nullptr, 6960, 1080, 1575, 375},
    {"Command3", nullptr, 6960, 1440, 1575, 375},
    {"Command4", nullptr, 6960, 1800, 1575, 375},
    {"Command5", nullptr, 6960, 2160, 1575, 375},
    {"Command6", nullptr, 6960, 2520, 1575, 375},
    {"Frame3", nullptr, 120, 120, 6735, 2775},
    {"Frame1", "Frame2", 120, 120, 6735, 2775},
    // The Introduction page.
    {"Label5", nullptr, 240, 360, 6255, 495},
    {"Label6", nullptr, 240, 720, 5295, 255},
    {"Label7", nullptr, 240, 1080, 6375, 975},
    {"Label8", nullptr, 240, 2160, 5175, 255},
    {"Label9", nullptr, 240, 2400, 6375, 255},
    // The order pages; check boxes in the order of cmdbar::kButtons.
    {"Check1", "Check22", 120, 360, 1575, 255},
    {"Check2", "Check21", 120, 600, 1815, 255},
    {"Check3", "Check20", 120, 840, 1455, 255},
    {"Check4", "Check19", 120, 1080, 1935, 255},
    {"Check5", "Check18", 120, 1320, 1815, 255},
    {"Check6", "Check17", 120, 1560, 1935, 255},
    {"Check7", "Check16", 2280, 360, 855, 255},
    {"Check8", "Check15", 2280, 600, 975, 255},
    {"Check9", "Check14", 2280, 840, 1215, 255},
    {"Check10", "Check13", 2280, 1080, 1095, 255},
    {"Check11", "Check12", 2280, 1320, 1575, 255},
    {"Label1", "Label4", 4440, 240, 1695, 255},
    {"List1", "List2", 4440, 480, 2175, 1230},
    {"Command2", "Command8", 4440, 1680, 2175, 375},
    {"Label2", "Label3", 120, 2160, 6495, 495},
};

// Space left beyond the right-most and lowest control, so nothing touches the edge.
constexpr int kWindowMarginTwips = 120;
// Where the window first opens on the screen.
constexpr int kWindowLeftTwips = 2460;
constexpr int kWindowTopTwips = 3465;

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGrey(128, 128, 128);
const QColor kDarkGrey(64, 64, 64);

const char kInstructions[] =
    "To Customise your Advanced Command Bar in Red Alert 2, just click on either the "
    "\"Skirmish\" button (to edit your Advanced Command Bar in Skirmish/Mission mode) or the "
    "\"Multiplayer\" button (to edit your Advanced Command Bar in Multiplayer Online mode).  "
    "Make sure these files are in your RA2 Directory.";
const char kOrderHint[] =
    "Clicking on a Checkbox will add that item to the Order Box shown above.  "
    "Items at the top will be viewed on the left ingame";

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Verdana at `points`, or the system's sans-serif face where Verdana is missing.
QFont VerdanaFont(double points, bool bold = false) {
  QFont font(QStringLiteral("Verdana"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// A plain-text label; an invalid `colour` keeps the window's text colour.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text,
                  const QColor& colour = QColor()) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  if (colour.isValid()) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
  }
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

// `path` as an absolute path without "." or ".." steps, for the player to
// read; as it stands when the working directory cannot be found.
QString AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return QFile::decodeName(error ? path.c_str() : absolute.lexically_normal().c_str());
}

QString CheckName(BarMode mode, std::size_t index) {
  // Skirmish/Missions boxes count up from Check1, Multiplayer boxes down from Check22.
  const std::size_t number = mode == BarMode::SkirmishMissions ? index + 1 : 22 - index;
  return QStringLiteral("Check%1").arg(number);
}

}  // namespace

int TwipsToPixels(int twips) { return (twips + 7) / 15; }

Form1::Form1(const std::string& gameFolder, QWidget* parent)
    : QDialog(parent), uiIni_(cmdbar::UiIniPath(gameFolder)) {
  // The artwork lives in this static library; register it before first use.
  Q_INIT_RESOURCE(lintaro);
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Lintaro"));
  setWindowIcon(QIcon(QStringLiteral(":/lintaro.png")));
  // A tool window keeps the close box but has no minimize or maximize button
  // and stays out of the taskbar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFont(VerdanaFont(8.25));

  createIntroduction();
  createOrderPage(BarMode::SkirmishMissions);
  createOrderPage(BarMode::Multiplayer);
  createButtonColumn();
  createTabOrder();

  int right = 0;
  int bottom = 0;
  for (const Placement& p : kPlacements) {
    right = std::max(right, p.left + p.width);
    bottom = std::max(bottom, p.top + p.height);
  }
  setFixedSize(TwipsToPixels(right + kWindowMarginTwips),
               TwipsToPixels(bottom + kWindowMarginTwips));
  move(TwipsToPixels(kWindowLeftTwips), TwipsToPixels(kWindowTopTwips));
  page(BarMode::SkirmishMissions).frame->hide();
  page(BarMode::Multiplayer).frame->hide();
}

const cmdbar::OrderList& Form1::orderList(BarMode mode) const {
  return pages_[static_cast<std::size_t>(mode)].order;
}

void Form1::createButtonColumn() {
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Picture1"));
  place(picture);
  const qreal ratio = devicePixelRatioF();
  QPixmap art = QPixmap(QStringLiteral(":/lintaro.png"))
                    .scaled(picture->size() * ratio, Qt::KeepAspectRatio,
                            Qt::SmoothTransformation);
  art.setDevicePixelRatio(ratio);
  picture->setPixmap(art);

  place(MakeLabel(this, "Label10", QStringLiteral("Red Alert 2"), kRed));

  QPushButton* save = MakeButton(this, "Command7", "Save >>");
  QPushButton* skirmish = MakeButton(this, "Command3", "<< Skirmish");
  QPushButton* multiplayer = MakeButton(this, "Command4", "<< Multiplayer");
  QPushButton* reset = MakeButton(this, "Command5", "Reset to Default");
  QPushButton* exit = MakeButton(this, "Command6", "Exit");
  column_ = {save, skirmish, multiplayer, reset, exit};
  for (QPushButton* button : column_) place(button);
  const QString uiIni = AbsolutePath(uiIni_);
  save->setToolTip(QStringLiteral("Writes ") + uiIni);
  reset->setToolTip(QStringLiteral("Deletes ") + uiIni);

  connect(save, &QPushButton::clicked, this, [this] {
    cmdbar::Save(uiIni_, page(BarMode::SkirmishMissions).order, page(BarMode::Multiplayer).order);
  });
  connect(skirmish, &QPushButton::clicked, this, [this] { showPage(BarMode::SkirmishMissions); });
  connect(multiplayer, &QPushButton::clicked, this, [this] { showPage(BarMode::Multiplayer); });
  connect(reset, &QPushButton::clicked, this, [this] { cmdbar::ResetToDefault(uiIni_); });
  connect(exit, &QPushButton::clicked, this, &QWidget::close);
}

void Form1::createIntroduction() {
  introduction_ = new QGroupBox(QStringLiteral("Introduction"), this);
  introduction_->setObjectName(QStringLiteral("Frame3"));
  place(introduction_);

  QLabel* title = MakeLabel(introduction_, "Label5", QStringLiteral("Lintaro"), kDarkGrey);
  title->setFont(VerdanaFont(15.75, true));
  place(title);
  place(MakeLabel(introduction_, "Label6",
                  QStringLiteral("Programmed by ") + QString::fromUtf8(LINTARO_AUTHOR), kGrey));
  QLabel* instructions =
      MakeLabel(introduction_, "Label7", QString::fromLatin1(kInstructions));
  instructions->setWordWrap(true);
  instructions->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  place(instructions);
  place(MakeLabel(introduction_, "Label8",
                  QStringLiteral("Please mail any questions to ") +
                      QString::fromUtf8(LINTARO_CONTACT),
                  kRed));
  place(MakeLabel(introduction_, "Label9",
                  QStringLiteral("For updates, visit our web site [") +
                      QString::fromUtf8(LINTARO_WEBSITE) + QStringLiteral("]"),
                  kBlue));
}

void Form1::createOrderPage(BarMode mode) {
  const bool skirmish = mode == BarMode::SkirmishMissions;
  Page& p = page(mode);
  p.frame = new QGroupBox(Text(cmdbar::PageCaption(mode)), this);
  p.frame->setObjectName(QString::fromLatin1(skirmish ? "Frame1" : "Frame2"));
  place(p.frame);

  for (std::size_t i = 0; i < cmdbar::kButtons.size(); ++i) {
    const cmdbar::ButtonInfo& button = cmdbar::kButtons[i];
    auto* box = new QCheckBox(Text(button.caption), p.frame);
    box->setObjectName(CheckName(mode, i));
    place(box);
    // clicked covers mouse and space bar, and is not sent for setChecked().
    connect(box, &QCheckBox::clicked, this,
            [this, mode, token = button.token] { boxClicked(mode, token); });
    p.boxes[i] = box;
  }

  QLabel* heading = MakeLabel(p.frame, skirmish ? "Label1" : "Label4",
                              QStringLiteral("Customise Order"), kDarkGrey);
  heading->setFont(VerdanaFont(8.25, true));
  place(heading);

  p.list = new QListWidget(p.frame);
  p.list->setObjectName(QString::fromLatin1(skirmish ? "List1" : "List2"));
  p.list->setSortingEnabled(false);
  p.list->setSelectionMode(QAbstractItemView::NoSelection);
  p.list->setFocusPolicy(Qt::ClickFocus);  // the tab chain runs from the boxes to Clear
  place(p.list);

  p.clear = MakeButton(p.frame, skirmish ? "Command2" : "Command8", "Clear");
  place(p.clear);
  connect(p.clear, &QPushButton::clicked, this, [this, mode] { clearPage(mode); });

  QLabel* hint = MakeLabel(p.frame, skirmish ? "Label2" : "Label3",
                           QString::fromLatin1(kOrderHint), kDarkGrey);
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  place(hint);
}

void Form1::createTabOrder() {
  // Each page's boxes top to bottom, left column first, then its Clear; hidden
  // pages drop out of the chain. The button column follows, top to bottom.
  QWidget* previous = nullptr;
  const auto chain = [&previous](QWidget* next) {
    if (previous) QWidget::setTabOrder(previous, next);
    previous = next;
  };
  for (Page& p : pages_) {
    for (QCheckBox* box : p.boxes) chain(box);
    chain(p.clear);
  }
  for (QPushButton* button : column_) chain(button);
}

void Form1::place(QWidget* widget) const {
  const QString name = widget->objectName();
  for (const Placement& p : kPlacements) {
    if (name == QLatin1String(p.name) ||
        (p.multiplayerName && name == QLatin1String(p.multiplayerName))) {
      widget->setGeometry(TwipsToPixels(p.left), TwipsToPixels(p.top), TwipsToPixels(p.width),
                          TwipsToPixels(p.height));
      return;
    }
  }
  Q_ASSERT_X(false, "Form1::place", "control missing from kPlacements");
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
