// Tests that click through the real editor window under Qt's offscreen platform.
#include "form1.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QGlyphRun>
#include <QStyle>
#include <QTextLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_recorder.h"
#include "editor_cases.h"
#include "launch.h"
#include "platform.h"
#include "temp_dir.h"
#include "texts.h"
#include "unwritable_folder.h"

using cmdbar::BarMode;

namespace {

QApplication& App() {
  // No display is needed: the offscreen platform unless the caller chose one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window's language and the system's words in English, whatever the
  // desktop running the tests speaks; a test that asks for another says so.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ::unsetenv(name);
  ::setenv("LANG", "C.UTF-8", 1);
  static int argc = 1;
  static char name[] = "form1_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing Qt down during static destruction crashes.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Fixture for tests that use the window opened with its default folder. It checks both what the
// controls show, through Lines, and what the editor holds, through Tokens.
class Form1Test : public testing::Test {
 protected:
  // Waits for the window to become active because Qt gives keyboard focus only inside an active
  // window; without it setFocus and focusWidget in the key tests would not work. EXPECT is used
  // since a gtest ASSERT cannot stand in a constructor.
  Form1Test() {
    form_.show();
    form_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form_));
  }

  // Looks a child up by object name at any depth. A widget with the right name but a class other
  // than T counts as missing too, which records a failure naming it.
  template <typename T = QWidget>
  T* Find(const char* name) {
    T* widget = form_.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Clicks the middle of the widget, which suits the push buttons it is used for here. The check
  // boxes need the offset that QtDriver::Click works out.
  void Click(const char* name) { QTest::mouseClick(Find(name), Qt::LeftButton); }

  std::vector<std::string> Lines(const char* list) {
    std::vector<std::string> lines;
    auto* box = Find<QListWidget>(list);
    for (int i = 0; i < box->count(); ++i) lines.push_back(box->item(i)->text().toStdString());
    return lines;
  }
  // Reads the order from the editor rather than from the list box, so a test can tell a wrong
  // display from a wrong order.
  std::vector<std::string> Tokens(BarMode mode) {
    std::vector<std::string> tokens;
    for (auto token : form_.editor().orderList(mode).Items())
      tokens.emplace_back(cmdbar::TokenText(token));
    return tokens;
  }
  // Members are built in order: the application must exist before the window.
  struct AppReady {
    AppReady() { App(); }
  } appReady_;
  // Declared before form_, so it is in place while the window is built and is destroyed only after
  // the window has gone.
  BoxRecorder boxes_;
  Form1 form_;
};

using Strings = std::vector<std::string>;

// Makes `path` the working directory while it lives, as the player's shell would.
class WorkingDirectory {
 public:
  // The initializer stores the old directory before the body changes it. The working directory
  // belongs to the whole process, so two of these must be nested, the later one ending first.
  explicit WorkingDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// A window for one game folder, built and clicked apart from the fixture's.
class GameFolder : public testing::Test {
 protected:
  // Takes the window as an argument because these tests build their own, often several in one test
  // and with different folders.
  static QPushButton* Button(Form1& form, const char* name) {
    auto* button = form.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
  }

  struct AppReady {
    AppReady() { App(); }
  } appReady_;
  BoxRecorder boxes_;
  TempDir dir_;
};

// The window as lintaro starts it from a command line.
class Started : public testing::Test {
 protected:
  // Undoes process-wide settings that would otherwise leak into the next test. The recorder goes
  // first, so the handler is cleared after whatever its removal does; form_ is still alive here,
  // since members are destroyed after this body.
  ~Started() override {
    boxes_.reset();
    platform::SetMessageBoxHandler({});
    QApplication::setQuitOnLastWindowClosed(true);
  }

  // Starts the window for `arguments`, with its boxes recorded from then on;
  // `answer` is what the folder question gives, and asks_ counts the questions.
  Form1* Start(const std::vector<std::string>& arguments,
               std::optional<std::string> answer = std::nullopt) {
    boxes_.reset();
    form_ = StartWindow(ParseLaunchArguments(arguments),
                        [this, answer](const std::string& start, const std::string& title) {
                          ++asks_;
                          startedAt_ = start;
                          askedAs_ = title;
                          return answer;
                        });
    boxes_.emplace();  // after StartWindow's own handler, which it replaces
    return form_.get();
  }

  QPushButton* Button(const char* name) {
    auto* button = form_->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
  }

  struct AppReady {
    AppReady() { App(); }
  } appReady_;
  TempDir dir_;
  std::unique_ptr<Form1> form_;
  std::optional<BoxRecorder> boxes_;
  int asks_ = 0;
  std::string startedAt_;  // where the last folder question opened
  std::string askedAs_;    // and its title
};

// Counts the requests to quit the application and refuses them while it lives.
class QuitRecorder : public QObject {
 public:
  // A filter on the application object sees an event before the application handles it, which is
  // what lets the request be counted and stopped.
  QuitRecorder() { qApp->installEventFilter(this); }
  ~QuitRecorder() override { qApp->removeEventFilter(this); }

  int quits = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets an event go on as usual; returning true for Quit swallows it, so the
    // event loop keeps running and the test can go on to look at the window.
    if (watched != qApp || event->type() != QEvent::Quit) return false;
    ++quits;
    return true;
  }
};

// What ui.ini must contain after Save in a window where no box was ticked.
const std::string kEmptyFile = editor_cases::FileWith("", "");

// The Qt window as the shared cases drive it: clicks by QTest, its events by
// QTest::qWait.
class QtDriver {
 public:
  // The shared cases are templates that call these members by name, so they must keep the names
  // and meanings that the Win32 driver offers. The window is shown without waiting for activation,
  // since QTest hands mouse events straight to the widget.
  explicit QtDriver(const std::string& folder) : form_(folder) { form_.show(); }

  const Editor& editor() const { return form_.editor(); }
  // A box takes clicks on its mark and caption only: it is clicked on its mark.
  void Click(const std::string& name) {
    QWidget* widget = Find(name);
    const QPoint at = qobject_cast<QCheckBox*>(widget) ? QPoint(6, widget->height() / 2)
                                                       : widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
  }
  void Close() { form_.close(); }
  void Pump(std::chrono::milliseconds time) { QTest::qWait(static_cast<int>(time.count())); }
  Strings Lines(const std::string& list) {
    Strings lines;
    auto* box = static_cast<QListWidget*>(Find(list));
    for (int i = 0; i < box->count(); ++i) lines.push_back(box->item(i)->text().toStdString());
    return lines;
  }
  bool Checked(const std::string& box) { return static_cast<QCheckBox*>(Find(box))->isChecked(); }
  bool Visible(const std::string& name) { return Find(name)->isVisible(); }
  bool Enabled(const std::string& name) { return Find(name)->isEnabled(); }
  std::string Text(const std::string& name) {
    return static_cast<QLabel*>(Find(name))->text().toStdString();
  }
  // A strip's accessible name lists its captions.
  Strings Strip(const std::string& name) {
    Strings captions;
    const QString names = Find(name)->accessibleName();
    if (names.isEmpty()) return captions;
    for (const QString& caption : names.split(QStringLiteral(", ")))
      captions.push_back(caption.toStdString());
    return captions;
  }
  bool Closed() { return !form_.isVisible(); }

 private:
  QWidget* Find(const std::string& name) {
    auto* widget = form_.findChild<QWidget*>(QString::fromStdString(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Must stay ahead of form_: members are built in order of declaration, and a widget made before
  // the application aborts the program.
  struct AppReady {
    AppReady() { App(); }
  } appReady_;
  Form1 form_;
};

}  // namespace

namespace {

// Whether every letter of `text` has a glyph in `font` or the faces that
// stand in for it: no box for a missing letter.
bool Drawn(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns())
    for (const quint32 glyph : run.glyphIndexes())
      if (glyph == 0) return false;
  return true;
}

// The text a widget of the window shows, and the room it has for it there:
// a box's and a button's chrome taken off as the style draws them.
struct Shown {
  QString text;
  QFont font;
  qreal width = 0, height = 0;
  bool wraps = false;
};

std::optional<Shown> ShownBy(QWidget* widget) {
  const QStyle& style = *widget->style();
  const int frame = style.pixelMetric(QStyle::PM_DefaultFrameWidth);
  if (auto* box = qobject_cast<QCheckBox*>(widget))
    return Shown{box->text(), box->font(),
                 box->width() - style.pixelMetric(QStyle::PM_IndicatorWidth) -
                     style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing) - 1.0,
                 static_cast<qreal>(box->height())};
  if (auto* button = qobject_cast<QPushButton*>(widget))
    return Shown{button->text(), button->font(),
                 button->width() - style.pixelMetric(QStyle::PM_ButtonMargin) - 2.0 * frame,
                 button->height() - 2.0 * frame};
  if (auto* label = qobject_cast<QLabel*>(widget))
    return Shown{label->text(), label->font(), static_cast<qreal>(label->width()),
                 static_cast<qreal>(label->height()), label->wordWrap()};
  if (auto* page = qobject_cast<QGroupBox*>(widget))
    return Shown{page->title(), page->font(), page->width() - 16.0, 100000.0};
  return std::nullopt;
}

// Whether `text` in `font` has room in `width` x `height` logical pixels.
bool HasRoom(const QString& text, const QFont& font, qreal width, qreal height, bool wraps) {
  const QFontMetricsF metrics(font);
  if (!wraps) return metrics.horizontalAdvance(text) <= width + 0.01 && metrics.height() <= height;
  const QRectF room(0, 0, std::floor(width), 100000);
  return metrics.boundingRect(room, Qt::TextWordWrap, text).height() <= height + 0.01;
}

QRect OnWindow(QWidget* widget, QWidget* window) {
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// A game folder as most players have it: both games, and a uimd.ini whose
// bar holds a button Lintaro does not know.
void MakeGameFolder(const TempDir& game) {
  game.Write("RA2.EXE", "");
  game.Write("GAMEMD.EXE", "");
  game.Write("uimd.ini", editor_cases::GameUimd("Team01,SWSidebar", "Beacon"));
}

}  // namespace

// Each language, the pseudo-language among them, at this process's scale
// (the tests run once at 100 % and once at 200 %, QT_SCALE_FACTOR=2): every
// text the window shows, and every text the editor may put in a control
// (Editor::TextsToFit), has room in its control with the control's font and
// every letter drawn; no two controls overlap that do not in the table;
// nothing moves left or up, and the English window is the table.
TEST(Form1Languages, EveryTextHasRoomInItsControl) {
  App();
  const TempDir game;
  MakeGameFolder(game);
  std::vector<const texts::Language*> languages = texts::Languages();
  languages.push_back(&texts::Pseudo());
  for (const texts::Language* language : languages) {
    SCOPED_TRACE(language->code() + " at scale " + std::to_string(qApp->devicePixelRatio()));
    Form1 form(TempDir::Utf8(game.path()), *language);
    form.show();
    std::map<std::string, QRect> placed;
    const auto& controls = layout::Controls();
    for (const layout::Control& control : controls) {
      SCOPED_TRACE(control.name);
      auto* widget = form.findChild<QWidget*>(QString::fromStdString(control.name));
      ASSERT_NE(widget, nullptr);
      placed[control.name] = OnWindow(widget, &form);
      const QRect table(layout::TwipsToPixels(layout::OnWindow(control).left),
                        layout::TwipsToPixels(layout::OnWindow(control).top),
                        layout::TwipsToPixels(control.place.width),
                        layout::TwipsToPixels(control.place.height));
      if (language == &texts::English()) {
        EXPECT_EQ(placed[control.name], table);
      }
      EXPECT_GE(placed[control.name].left(), table.left());
      EXPECT_GE(placed[control.name].top(), table.top());
      const std::optional<Shown> shown = ShownBy(widget);
      if (!shown) continue;
      std::vector<QString> texts = {shown->text};
      for (const std::string& text : Editor::TextsToFit(control, *language))
        texts.push_back(QString::fromStdString(text));
      for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(HasRoom(text, shown->font, shown->width, shown->height, shown->wraps));
        EXPECT_TRUE(Drawn(text, shown->font));
      }
    }
    for (std::size_t a = 0; a < controls.size(); ++a) {
      for (std::size_t b = a + 1; b < controls.size(); ++b) {
        if (!editor_cases::KeptApart(controls[a], controls[b])) continue;
        EXPECT_FALSE(placed[controls[a].name].intersects(placed[controls[b].name]))
            << controls[a].name << " and " << controls[b].name;
      }
    }
    // Everything the pseudo-language's window shows is from the table: bracketed.
    if (language == &texts::Pseudo()) {
      EXPECT_TRUE(form.windowTitle().startsWith('['));
      for (QWidget* widget : form.findChildren<QWidget*>()) {
        const std::optional<Shown> shown = ShownBy(widget);
        if (!shown || shown->text.isEmpty() || widget->objectName() == "Picture1") continue;
        EXPECT_TRUE(shown->text.startsWith('[') && shown->text.endsWith(']'))
            << widget->objectName().toStdString() << ": " << shown->text.toStdString();
      }
    }
  }
}

// The window opens in the language asked for, its boxes' titles and texts too.
TEST(Form1Languages, SpeaksItsLanguageInItsBoxes) {
  App();
  const TempDir game;
  BoxRecorder boxes;
  for (const texts::Language* language : texts::Languages()) {
    SCOPED_TRACE(language->code());
    Form1 form(TempDir::Utf8(game.path()), *language);
    form.show();
    EXPECT_EQ(form.findChild<QPushButton*>("Command7")->text().toStdString(),
              language->Text("column.save"));
    EXPECT_EQ(form.findChild<QCheckBox*>("Check8")->text().toStdString(),
              language->Text("button.Team01"));
    EXPECT_EQ(form.findChild<QPushButton*>("Command7")->toolTip().toStdString(),
              language->Format("column.save.tip", {form.editor().uiIni()}));
    boxes.boxes.clear();
    QTest::mouseClick(form.findChild<QPushButton*>("Command7"), Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, language->Text("box.saved.title"));
    EXPECT_EQ(boxes.boxes[0].text, language->Text("box.saved"));
    // Only the window's words change: the file is the same in every language.
    EXPECT_EQ(TempDir::Read(form.editor().uiIni()), kEmptyFile);
  }
}

LINTARO_EDITOR_CASES(Form1, QtDriver)

TEST_F(Form1Test, ControlsSitWhereTheLayoutTableSays) {
  // name, left, top, width, height in twips, relative to the window or page.
  const struct { const char* name; int left, top, width, height; } cases[] = {
      {"Picture1", 8040, 240, 495, 495},    {"Label10", 6960, 360, 975, 255},
      {"Command7", 6960, 1080, 1575, 375},  {"Command3", 6960, 1440, 1575, 375},
      {"Command4", 6960, 1800, 1575, 375},  {"Command5", 6960, 2160, 1575, 375},
      {"Command6", 6960, 2520, 1575, 375},  {"Frame3", 120, 120, 6735, 5970},
      {"Frame1", 120, 120, 6735, 5970},     {"Frame2", 120, 120, 6735, 5970},
      {"Label5", 240, 360, 6255, 495},      {"Label6", 240, 720, 5295, 255},
      {"Label7", 240, 1080, 6375, 975},     {"Label8", 240, 2160, 5175, 255},
      {"Label9", 240, 2400, 6375, 255},
      {"Check1", 120, 360, 1575, 255},      {"Check22", 120, 360, 1575, 255},
      {"Check2", 120, 600, 1815, 255},      {"Check21", 120, 600, 1815, 255},
      {"Check3", 120, 840, 1455, 255},      {"Check20", 120, 840, 1455, 255},
      {"Check4", 120, 1080, 1935, 255},     {"Check19", 120, 1080, 1935, 255},
      {"Check5", 120, 1320, 1815, 255},     {"Check18", 120, 1320, 1815, 255},
      {"Check6", 120, 1560, 1935, 255},     {"Check17", 120, 1560, 1935, 255},
      {"Check7", 2280, 360, 855, 255},      {"Check16", 2280, 360, 855, 255},
      {"Check8", 2280, 600, 975, 255},      {"Check15", 2280, 600, 975, 255},
      {"Check9", 2280, 840, 1215, 255},     {"Check14", 2280, 840, 1215, 255},
      {"Check10", 2280, 1080, 1095, 255},   {"Check13", 2280, 1080, 1095, 255},
      {"Check11", 2280, 1320, 1575, 255},   {"Check12", 2280, 1320, 1575, 255},
      {"Label1", 4440, 240, 1695, 255},     {"Label4", 4440, 240, 1695, 255},
      {"List1", 4440, 480, 2175, 1230},     {"List2", 4440, 480, 2175, 1230},
      {"Command2", 4440, 1680, 2175, 375},  {"Command8", 4440, 1680, 2175, 375},
      {"Label2", 120, 2160, 6495, 495},     {"Label3", 120, 2160, 6495, 495},
      {"Label11", 120, 6120, 8415, 225},
      {"Label12", 240, 2760, 6375, 480},    {"Label15", 120, 2700, 6495, 255},
      {"Picture2", 120, 2955, 6495, 660},   {"Label16", 120, 3690, 5160, 390},
      {"Command9", 5400, 3690, 1215, 345},  {"Picture3", 120, 4080, 6495, 660},
      {"Command12", 5400, 4815, 1215, 345}, {"Picture7", 120, 5205, 6495, 660},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect expected(layout::TwipsToPixels(c.left), layout::TwipsToPixels(c.top), layout::TwipsToPixels(c.width),
                         layout::TwipsToPixels(c.height));
    EXPECT_EQ(Find(c.name)->geometry(), expected);
  }
  // Fixed size, reaching past the farthest control (8535 x 6345 twips) by a small margin.
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize());
  EXPECT_GT(form_.width(), layout::TwipsToPixels(8535));
  EXPECT_GT(form_.height(), layout::TwipsToPixels(6345));
  EXPECT_LE(form_.width(), layout::TwipsToPixels(8535 + 300));
  EXPECT_LE(form_.height(), layout::TwipsToPixels(6345 + 300));
}

TEST_F(Form1Test, CaptionsAndWindowFrame) {
  EXPECT_EQ(form_.windowTitle(), "Lintaro");
  EXPECT_FALSE(form_.windowIcon().isNull());
  const Qt::WindowFlags flags = form_.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  // The mask holds both hints, so the check fails if either button is present.
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(Find<QGroupBox>("Frame1")->title(), "Skirmish/Missions");
  EXPECT_EQ(Find<QGroupBox>("Frame2")->title(), "Multiplayer Gaming");
  EXPECT_EQ(Find<QGroupBox>("Frame3")->title(), "Introduction");
  EXPECT_EQ(Find<QCheckBox>("Check8")->text(), "Team 1");
  // The pages number their boxes in opposite directions: two boxes at the same place add up to 23,
  // as 8 + 15 do here and 1 + 22 for Attack Move below.
  EXPECT_EQ(Find<QCheckBox>("Check15")->text(), "Team 1");
  EXPECT_EQ(Find<QCheckBox>("Check22")->text(), "Attack Move");
  EXPECT_EQ(Find<QPushButton>("Command7")->text(), "Save >>");
}

TEST_F(Form1Test, SpaceBarOnAFocusedBoxAppends) {
  // Opens the multiplayer page first, since a box on a hidden page cannot take the focus.
  Click("Command4");
  auto* beacon = Find<QCheckBox>("Check21");
  beacon->setFocus();
  QTest::keyClick(beacon, Qt::Key_Space);
  EXPECT_TRUE(beacon->isChecked());
  EXPECT_EQ(Lines("List2"), Strings{"Beacon"});
  EXPECT_EQ(Tokens(BarMode::Multiplayer), Strings{"Beacon"});
}

TEST_F(Form1Test, TabRunsThroughThePageThenClearThenTheColumn) {
  const Strings column = {"Command7", "Command3", "Command4", "Command5", "Command6"};
  const struct { const char* pageButton; Strings page; } cases[] = {
      {"Command3", {"Check1", "Check2", "Check3", "Check4", "Check5", "Check6", "Check7",
                    "Check8", "Check9", "Check10", "Check11", "Command2", "Command9"}},
      {"Command4", {"Check22", "Check21", "Check20", "Check19", "Check18", "Check17",
                    "Check16", "Check15", "Check14", "Check13", "Check12", "Command8",
                    "Command11"}},
  };
  // The window's folder holds no ui.ini: one held bar, the built-in one, on each page.
  ASSERT_EQ(form_.editor().folder().files.size(), 1u);
  ASSERT_EQ(TempDir::Read(form_.editor().uiIni()), editor_cases::kNoFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageButton);
    Click(c.pageButton);
    Find(c.page.front().c_str())->setFocus();
    Strings expected = c.page;
    expected.insert(expected.end(), column.begin(), column.end());
    Strings seen = {QApplication::focusWidget()->objectName().toStdString()};
    for (std::size_t i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(Form1Test, ExitClosesTheWindow) {
  // The spy must be connected before the click, or it would miss the signal. A count of exactly 1
  // also rules out a dialog that ends twice.
  QSignalSpy finished(&form_, &QDialog::finished);
  Click("Command6");
  EXPECT_FALSE(form_.isVisible());
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(GameFolder, ToolTipsNameTheFileSaveAndResetActOn) {
  std::filesystem::create_directory(dir_.File("work"));
  const WorkingDirectory work(dir_.File("work"));
  const std::string w = dir_.File("work");
  const struct { std::string folder, file; } cases[] = {
      {"", w + "/ui.ini"},
      {dir_.File("game"), dir_.File("game/ui.ini")},
      {dir_.File("game") + "/", dir_.File("game/ui.ini")},
      {"game", w + "/game/ui.ini"},
      {"./game/../RA2", w + "/RA2/ui.ini"},
      {"/", "/ui.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Form1 form(c.folder);
    EXPECT_EQ(Button(form, "Command7")->toolTip().toStdString(), "Writes " + c.file);
    EXPECT_EQ(Button(form, "Command5")->toolTip().toStdString().rfind("Resets " + c.file + ": ", 0),
              0u);
    EXPECT_EQ(Button(form, "Command7")->text(), "Save >>");
    EXPECT_EQ(Button(form, "Command5")->text(), "Reset to Default");
  }
}

TEST_F(GameFolder, SaveAndResetFromTheIntroductionActOnTheStartingDirectory) {
  std::filesystem::create_directory(dir_.File("work"));
  // Held by pointer so that the old directory can be restored in mid-test, between building the
  // window and clicking in it.
  auto work = std::make_unique<WorkingDirectory>(dir_.File("work"));
  Form1 form;
  work.reset();  // the folder was resolved when the window was made
  form.show();
  QTest::mouseClick(Button(form, "Command7"), Qt::LeftButton);
  EXPECT_EQ(TempDir::Read(dir_.File("work/ui.ini")), kEmptyFile);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "Status");
  QTest::mouseClick(Button(form, "Command5"), Qt::LeftButton);
  // An empty folder means that Reset removed ui.ini and that neither button left a helper file
  // behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("work")));
  EXPECT_TRUE(form.findChild<QWidget*>(QStringLiteral("Frame3"))->isVisible());
}

TEST_F(GameFolder, SaveAndResetActOnUiIniInTheFolder) {
  std::filesystem::create_directory(dir_.File("game"));
  std::filesystem::create_directory(dir_.File("work"));
  const WorkingDirectory work(dir_.File("work"));
  Form1 form(dir_.File("game"));
  form.show();
  QTest::mouseClick(Button(form, "Command7"), Qt::LeftButton);
  EXPECT_EQ(TempDir::Read(dir_.File("game/ui.ini")), kEmptyFile);
  // With the working directory different from the folder given, a file written to the wrong one of
  // the two would show here.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("work")));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "Status");
  QTest::mouseClick(Button(form, "Command5"), Qt::LeftButton);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("game")));
  // Still the one box from Save: a Reset that succeeds says nothing.
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(GameFolder, SaveIntoAFolderThatTakesNoFileFails) {
  dir_.Write("file", "x");
  std::filesystem::create_directory(dir_.File("locked"));
  // Permission bits do not stop root, so a refusal that root meets comes with the other error
  // text, chosen in the table below.
  const bool root = ::geteuid() == 0;
  // The folder that refuses new files refuses the lock file first, which the box names.
  const std::string lock = dir_.File("locked") + "/" + platform::CompanionName("ui.ini", ".lock");
  const struct { std::string folder, reason; } cases[] = {
      {dir_.File("missing"), "No such file or directory"},
      {dir_.File("file"), "Not a directory"},
      {dir_.File("locked"),
       "lock file " + lock + ": " + (root ? "Operation not permitted" : "Permission denied")},
  };
  // Stays in force to the end of the test, the final checks included, and is undone before dir_,
  // which belongs to the fixture.
  const UnwritableFolder locked(dir_.File("locked"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // The locked folder is the last case, so the other two have been checked by the time this
    // skips. The skip leaves the test at once, without the checks after the loop.
    if (c.folder == dir_.File("locked") && !locked.refuses())
      GTEST_SKIP() << "this file system cannot make a folder refuse new files";
    // Each case starts from no boxes, so the count of 1 below is its own.
    boxes_.boxes.clear();
    Form1 form(c.folder);
    form.show();
    QTest::mouseClick(Button(form, "Command7"), Qt::LeftButton);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].title, "Save Failed");
    EXPECT_EQ(boxes_.boxes[0].text, "Could not save " + c.folder + "/ui.ini: " + c.reason);
    EXPECT_EQ(boxes_.boxes[0].style, platform::kIconCritical);
  }
  // A failed Save must leave no trace: the missing folder is not created and no partial file
  // stays.
  EXPECT_EQ(dir_.Entries(), (Strings{"file", "locked"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("locked")));
}

TEST_F(Started, OpensOnTheGameFolderGivenOrChosen) {
  const std::string game = dir_.File("game");
  std::filesystem::create_directory(game);
  // A folder on the command line must open the window without a question, so asks is 0;
  // --ask-folder must ask once and use the answer.
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> answer;
    int asks;
  } cases[] = {
      {{game}, std::nullopt, 0},
      {{"--ask-folder"}, game, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    asks_ = 0;
    ASSERT_NE(Start(c.arguments, c.answer), nullptr);
    EXPECT_EQ(asks_, c.asks);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(Button("Command7")->toolTip().toStdString(), "Writes " + game + "/ui.ini");
    QTest::mouseClick(Button("Command7"), Qt::LeftButton);
    EXPECT_EQ(TempDir::Read(game + "/ui.ini"), kEmptyFile);
    ASSERT_EQ(boxes_->boxes.size(), 1u);
    EXPECT_EQ(boxes_->boxes[0].title, "Status");
    QTest::mouseClick(Button("Command5"), Qt::LeftButton);
    // Also leaves the folder empty for the next case, which uses the same one.
    EXPECT_TRUE(std::filesystem::is_empty(game));
  }
}

TEST_F(Started, TheFolderQuestionOpensAtTheGameElseAtHome) {
  const std::optional<std::string> home = platform::EnvironmentValue("HOME");
  const std::optional<std::string> prefix = platform::EnvironmentValue("WINEPREFIX");
  ::unsetenv("WINEPREFIX");
  ::setenv("HOME", dir_.File("home").c_str(), 1);
  std::filesystem::create_directories(dir_.File("home/.wine/drive_c/Westwood/RA2"));
  EXPECT_EQ(Start({"--ask-folder"}), nullptr);
  EXPECT_EQ(startedAt_, dir_.File("home"));
  dir_.Write("home/.wine/drive_c/Westwood/RA2/RA2.EXE", "");
  EXPECT_EQ(Start({"--ask-folder"}), nullptr);
  EXPECT_EQ(startedAt_, dir_.File("home/.wine/drive_c/Westwood/RA2"));
  if (home) ::setenv("HOME", home->c_str(), 1);
  if (prefix) ::setenv("WINEPREFIX", prefix->c_str(), 1);
}

TEST_F(Started, CancelledFolderQuestionOpensNoWindow) {
  // No answer is passed, so the question gives nullopt, which stands for a cancelled choice.
  EXPECT_EQ(Start({"--ask-folder"}), nullptr);
  EXPECT_EQ(asks_, 1);
  // A null result alone would not show a window that was opened and left on screen, so every
  // top-level widget is looked at.
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
}

TEST_F(Started, ClosingABoxNeverQuitsClosingTheWindowDoes) {
  // The window's own box handler: Save into a missing folder shows a real "Save Failed".
  form_ = StartWindow(ParseLaunchArguments({dir_.File("missing")}), nullptr);
  // No window is active, as when no window manager runs or focus is elsewhere.
  QApplication::setActiveWindow(nullptr);
  ASSERT_EQ(QApplication::activeWindow(), nullptr);

  const QuitRecorder recorder;
  QString boxTitle;
  // Starts at -1 so that a callback that never ran cannot pass for a count of 0.
  int quitsAfterBox = -1;
  bool visibleAfterBox = false;
  // Qt decides to quit on a last window closed only inside the application's event loop.
  QTimer::singleShot(0, form_.get(), [&] {
    // Queued before the click because the click blocks: this timer fires inside the box's own
    // event loop and is what closes it.
    QTimer::singleShot(0, [&] {
      // Looks for the modal widget, not the active window, since the test has made sure that none
      // is active.
      if (QWidget* box = QApplication::activeModalWidget()) {
        boxTitle = box->windowTitle();
        box->close();
      }
    });
    Button("Command7")->click();  // returns once the box is closed
    // A quit request may be posted rather than sent at once. Delivering posted events here makes
    // sure that one caused by the box is counted before the number is read.
    QCoreApplication::sendPostedEvents();
    quitsAfterBox = recorder.quits;
    visibleAfterBox = form_->isVisible();
    QTest::keyClick(form_.get(), Qt::Key_Escape);  // the window's own ending
    QCoreApplication::sendPostedEvents();
    QCoreApplication::exit(0);  // ends the loop without a quit request
  });
  QApplication::exec();

  EXPECT_EQ(boxTitle, "Save Failed");
  EXPECT_EQ(quitsAfterBox, 0);
  EXPECT_TRUE(visibleAfterBox);
  // The total for the run: none from the box and one from the window's own ending. Leaving by
  // exit(0) adds none.
  EXPECT_EQ(recorder.quits, 1);
}

TEST_F(Started, SpeaksTheLanguageAskedForElseTheDesktops) {
  const std::string game = dir_.File("game");
  std::filesystem::create_directory(game);
  const char* variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : variables) saved[name] = platform::EnvironmentValue(name);
  const struct {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    const char* code;
  } cases[] = {
      {{"--language", "de", "--ask-folder"}, {{"LANG", "fr_FR.UTF-8"}}, "de"},
      {{"--language=zh-Hant", "--ask-folder"}, {}, "zh_TW"},
      {{"--language", "pt_BR", "--ask-folder"}, {{"LANG", "fr_FR.UTF-8"}}, "en"},
      {{"--ask-folder"}, {{"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", "ko:de"}}, "ko"},
      {{"--ask-folder"}, {{"LC_ALL", "zh_SG.UTF-8"}, {"LANG", "de_DE"}}, "zh_CN"},
      {{"--ask-folder"}, {{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    for (const char* name : variables) ::unsetenv(name);
    for (const auto& [name, value] : c.environment) ::setenv(name.c_str(), value.c_str(), 1);
    const texts::Language& language = texts::Choose({c.code});
    ASSERT_NE(Start(c.arguments, game), nullptr);
    EXPECT_EQ(askedAs_, language.Text("dialog.folder"));
    EXPECT_EQ(form_->windowTitle().toStdString(), language.Text("caption"));
    EXPECT_EQ(Button("Command5")->text().toStdString(), language.Text("column.reset"));
    EXPECT_EQ(form_->findChild<QGroupBox*>("Frame1")->title().toStdString(),
              language.Text("page.skirmish"));
    // Qt's own words in its dialogs, from its catalogue of the language.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel") == "Cancel", c.code == std::string("en"))
        << QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString();
  }
  for (const char* name : variables) {
    if (saved[name]) ::setenv(name, saved[name]->c_str(), 1);
    else ::unsetenv(name);
  }
}
