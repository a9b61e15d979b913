// Tests that drive the real Win32 editor window through its messages
// (BM_CLICK, list box reads, key messages); under Wine no display is needed.
#include "form1_win32.h"

#include <commctrl.h>

#include <algorithm>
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
#include "messagebox.h"
#include "platform.h"
#include "temp_dir.h"
#include "texts.h"

using cmdbar::BarMode;
using Strings = std::vector<std::string>;

namespace {

// What a save writes while neither bar holds a button. Tests compare the whole file with it, so a
// stray byte fails them.
const std::string kEmptyFile = editor_cases::FileWith("", "");

std::string ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return platform::Utf8(name);
}

// The buffer has one extra place for the terminating null, and the count that was copied then
// trims it off. A five-letter caption gets a buffer of six and ends as five, and an empty caption
// ends as an empty string.
std::string TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return platform::Utf8(text);
}

// The lines a list box shows.
Strings LinesOf(HWND list) {
  Strings lines;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes, so without the extra
    // place the copy would run past the buffer.
    std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
    lines.push_back(platform::Utf8(text));
  }
  return lines;
}

// Makes `path` the working directory while it lives, as the player's shell would.
class WorkingDirectory {
 public:
  // The old directory is read in the initializer list, before the body changes it. If the change
  // throws, no object exists and nothing has to be restored.
  explicit WorkingDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Gives each test a freshly shown window. The recorder is declared before the form, so it exists
// before the form is built and is destroyed after it, which covers boxes raised at either end of
// the form's life.
class Form1Test : public testing::Test {
 protected:
  Form1Test() { form_.show(); }

  // A name that is not found is recorded as a failure but does not stop the test. The null handle
  // goes on to the caller, whose own checks then fail as well.
  HWND Find(const char* name) {
    const HWND control = form_.control(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // SendMessageW returns only after the button and its parent have handled the click, so a test
  // can check the result on its next line without running a message loop.
  void Click(const char* name) { SendMessageW(Find(name), BM_CLICK, 0, 0); }
  bool Checked(const char* name) { return SendMessageW(Find(name), BM_GETCHECK, 0, 0) == BST_CHECKED; }

  Strings Lines(const char* list) { return LinesOf(Find(list)); }
  // Reads the bar from the editor's own order list and not from the list box. Comparing it with
  // Lines shows whether the model and the window agree.
  Strings Tokens(BarMode mode) {
    Strings tokens;
    for (auto token : form_.editor().orderList(mode).Items())
      tokens.emplace_back(cmdbar::TokenText(token));
    return tokens;
  }
  // A key pressed and released on `target`, passed through the window's own
  // navigation first as the message loop does.
  void Key(HWND target, WPARAM key) {
    // Both halves are needed: a button goes down on the space bar's WM_KEYDOWN and counts as
    // clicked only on WM_KEYUP. The messages are handed over directly, without passing through the
    // thread's queue.
    for (const UINT message : {WM_KEYDOWN, WM_KEYUP}) {
      MSG msg{target, message, key, 1, 0, {}};
      // A true result means the navigation has used the message, so it must not be dispatched a
      // second time.
      if (!form_.preTranslate(msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }

  BoxRecorder boxes_;
  Form1 form_;
};

// The Win32 window as the shared cases drive it: clicks by BM_CLICK, its
// events by a message loop of its own.
class Win32Driver {
 public:
  explicit Win32Driver(const std::string& folder) : form_(folder) { form_.show(); }

  const Editor& editor() const { return form_.editor(); }
  void Click(const std::string& name) { SendMessageW(Find(name), BM_CLICK, 0, 0); }
  void Close() { SendMessageW(form_.window(), WM_SYSCOMMAND, SC_CLOSE, 0); }
  // Runs the loop for at least the given time. The condition stands at the end, so even a time of
  // zero drains the queue once.
  void Pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    do {
      MSG message;
      // The null window handle takes messages for every window of this thread, timers included,
      // and the inner loop empties the queue before the deadline is looked at again.
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (form_.preTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      // Gives up the processor between rounds instead of spinning. The wait can therefore run a
      // little past the requested time.
      Sleep(5);
    } while (std::chrono::steady_clock::now() < end);
  }
  Strings Lines(const std::string& list) { return LinesOf(Find(list)); }
  bool Checked(const std::string& box) {
    return SendMessageW(Find(box), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  // IsWindowVisible also looks at the parents, so a control on a hidden page counts as not visible
  // even when its own style says visible.
  bool Visible(const std::string& name) { return IsWindowVisible(Find(name)); }
  bool Enabled(const std::string& name) { return IsWindowEnabled(Find(name)); }
  std::string Text(const std::string& name) { return TextOf(Find(name)); }
  // A strip's window text lists its captions.
  Strings Strip(const std::string& name) {
    Strings captions;
    const std::string names = TextOf(Find(name));
    // For "A, B" the first round finds the comma at 1, stores "A" and moves to 3. The second finds
    // no comma, stores "B" and sets the position to npos, which ends the loop. An empty text never
    // enters the loop, so it gives no captions and not one empty caption.
    for (std::size_t at = 0; !names.empty() && at != std::string::npos;) {
      const std::size_t comma = names.find(", ", at);
      // With no comma left, the length is a huge number that substr cuts to the end of the text.
      captions.push_back(names.substr(at, comma - at));
      at = comma == std::string::npos ? comma : comma + 2;
    }
    return captions;
  }
  bool Closed() { return form_.window() == nullptr; }

 private:
  HWND Find(const std::string& name) {
    const HWND control = form_.control(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  Form1 form_;
};

// Holds no form, unlike Form1Test, because these tests choose the folder each form opens on. The
// forms are locals of the tests, so they are gone before the temporary folder and the recorder
// are.
class GameFolder : public testing::Test {
 protected:
  static void Click(const Form1& form, const char* name) {
    SendMessageW(form.control(name), BM_CLICK, 0, 0);
  }
  BoxRecorder boxes_;
  TempDir dir_;
};

}  // namespace

namespace {

// Whether every letter of `text` has a glyph in the font selected into `dc`.
bool Drawn(HDC dc, const std::wstring& text) {
  std::vector<WORD> glyphs(text.size());
  // With this flag a character the font lacks comes back as 0xFFFF. Without it the font's default
  // glyph would be returned and could not be told from a real one.
  if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                       GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
    return false;
  return std::none_of(glyphs.begin(), glyphs.end(), [](WORD glyph) { return glyph == 0xFFFF; });
}

// Whether `text` has room in `control` (its font, its size, what it draws
// around its text) at `dpi`, and every letter of it is drawn.
void ExpectRoom(HWND control, const layout::Control& row, const std::wstring& text, int dpi) {
  SCOPED_TRACE(platform::Utf8(text));
  RECT client;
  GetClientRect(control, &client);
  const HDC dc = GetDC(control);
  // A device context starts with the system font, so the control's own font has to be selected
  // before anything is measured.
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  const SIZE chrome = Form1::TextChrome(row.kind, dpi);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  if (row.kind == layout::Kind::Page) {
    // A page's title: one line across its top.
  } else if (row.wraps) {
    // The width is fixed at the control's and the height starts at zero. DT_CALCRECT draws nothing
    // and moves the bottom down to fit the wrapped lines, so the bottom is the height the text
    // needs.
    RECT room{0, 0, client.right, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &room, Form1::kWrapping | DT_CALCRECT);
    EXPECT_LE(room.bottom, client.bottom);
  } else {
    // A text on one line is measured without its surroundings, so the space the control draws
    // around it is added on both axes. The height comes from the font's line height and does not
    // depend on which letters the text has.
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    EXPECT_LE(size.cx + chrome.cx, client.right);
    EXPECT_LE(metrics.tmHeight + chrome.cy, client.bottom);
  }
  EXPECT_TRUE(Drawn(dc, text));
  // The font belongs to the control, so the previous object goes back in before the context is
  // released.
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
}

// Gives a control's outer rectangle in the window's client coordinates, the ones the layout table
// uses. With the client area starting at (100, 50) on the screen, a control at (110, 70) comes out
// at (10, 20).
RECT OnWindow(HWND control, HWND window) {
  RECT r;
  GetWindowRect(control, &r);
  // A RECT is laid out as two POINTs, top left and bottom right, hence the cast and the count of
  // 2.
  MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

// Each language, the pseudo-language among them, at 100 % and then at 200 %
// (the window told its monitor's DPI changed): every text the window shows
// and every text the editor may put in a control (Editor::TextsToFit) has
// room in its control with the control's font, every letter drawn by that
// font; no two controls overlap that do not in the table; nothing moves
// left or up, and the English window is the table.
TEST(Form1Languages, EveryTextHasRoomInItsControl) {
  const TempDir game;
  game.Write("RA2.EXE", "");
  game.Write("GAMEMD.EXE", "");
  game.Write("uimd.ini", editor_cases::GameUimd("Team01,SWSidebar", "Beacon"));
  std::vector<const texts::Language*> languages = texts::Languages();
  // The vector is a local copy, so adding the pseudo-language here does not change the list that
  // the rest of the program sees.
  languages.push_back(&texts::Pseudo());
  const auto& controls = layout::Controls();
  for (const texts::Language* language : languages) {
    Form1 form(TempDir::Utf8(game.path()), *language);
    form.show();
    for (const int dpi : {96, 192}) {
      SCOPED_TRACE(language->code() + " at " + std::to_string(dpi) + " DPI");
      if (dpi != static_cast<int>(GetDpiForWindow(form.window()))) {
        RECT suggested;
        GetWindowRect(form.window(), &suggested);
        // Stands in for moving the window to another monitor. The word parts of wParam carry the
        // horizontal and vertical DPI, and lParam must point to a rectangle, here the window's
        // present one.
        SendMessageW(form.window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
      }
      std::vector<RECT> placed;
      for (std::size_t i = 0; i < controls.size(); ++i) {
        const layout::Control& row = controls[i];
        SCOPED_TRACE(row.name);
        const HWND control = form.control(row.name);
        // Stored before the early continue below, so that placed[i] belongs to controls[i] for
        // every control. The overlap check relies on the two sharing an index.
        placed.push_back(OnWindow(control, form.window()));
        const layout::Rect table = layout::OnWindow(row);
        // Compares addresses, so the list must hold the very object that English() returns. The
        // table is in twips, 1440 to the inch: a width of 1500 is 100 pixels at 96 DPI and 200 at
        // 192.
        if (language == &texts::English()) {
          EXPECT_EQ(placed[i].left, layout::TwipsToPixels(table.left, dpi));
          EXPECT_EQ(placed[i].right - placed[i].left, layout::TwipsToPixels(table.width, dpi));
          EXPECT_EQ(placed[i].bottom - placed[i].top, layout::TwipsToPixels(table.height, dpi));
        }
        // Other languages may push a control right or down to make room, so the table is only a
        // lower bound for them.
        EXPECT_GE(placed[i].left, layout::TwipsToPixels(table.left, dpi));
        EXPECT_GE(placed[i].top, layout::TwipsToPixels(table.top, dpi));
        if (row.kind == layout::Kind::List || row.kind == layout::Kind::Strip ||
            row.kind == layout::Kind::Picture)
          continue;
        // Gathers what the control shows now and what the editor could put there later, so a text
        // that appears only in some state is measured too.
        std::vector<std::wstring> texts;
        if (const std::wstring shown = platform::Wide(TextOf(control)); !shown.empty())
          texts.push_back(shown);
        for (const std::string& text : Editor::TextsToFit(row, *language))
          texts.push_back(platform::Wide(text));
        for (const std::wstring& text : texts) ExpectRoom(control, row, text, dpi);
      }
      for (std::size_t a = 0; a < controls.size(); ++a) {
        // Starting at a + 1 visits each pair once and never sets a control against itself.
        for (std::size_t b = a + 1; b < controls.size(); ++b) {
          if (!editor_cases::KeptApart(controls[a], controls[b])) continue;
          RECT both;
          // IntersectRect returns false for an empty intersection, so controls that merely share
          // an edge pass. The rectangle it fills is required by the call and not used.
          EXPECT_FALSE(IntersectRect(&both, &placed[a], &placed[b]))
              << controls[a].name << " and " << controls[b].name;
        }
      }
    }
    // Everything the pseudo-language's window shows is from the table: bracketed.
    if (language == &texts::Pseudo()) {
      EXPECT_EQ(TextOf(form.window()).front(), '[');
      EXPECT_EQ(form.toolTip("Command7").front(), '[');
      for (const layout::Control& row : controls) {
        const std::string text = TextOf(form.control(row.name));
        if (text.empty() || row.kind == layout::Kind::Strip) continue;  // a strip names a file's buttons
        EXPECT_TRUE(text.front() == '[' && text.back() == ']') << row.name << ": " << text;
      }
    }
  }
}

// The window speaks the language asked for, its boxes too; the file it
// writes is the same in every language.
TEST(Form1Languages, SpeaksItsLanguageInItsBoxes) {
  // One folder serves all languages, so each form after the first opens on the file its
  // predecessor saved. The expected content stays the same throughout.
  const TempDir game;
  BoxRecorder boxes;
  for (const texts::Language* language : texts::Languages()) {
    SCOPED_TRACE(language->code());
    Form1 form(TempDir::Utf8(game.path()), *language);
    form.show();
    EXPECT_EQ(TextOf(form.control("Command7")), language->Text("column.save"));
    EXPECT_EQ(TextOf(form.control("Check8")), language->Text("button.Team01"));
    EXPECT_EQ(form.toolTip("Command7"), language->Format("column.save.tip", {form.editor().uiIni()}));
    // Drops the boxes of the previous language, so that the count of one below belongs to this
    // save alone.
    boxes.boxes.clear();
    SendMessageW(form.control("Command7"), BM_CLICK, 0, 0);
    // An ASSERT and not an EXPECT, because the next lines read the first element and must not run
    // on an empty list.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, language->Text("box.saved.title"));
    EXPECT_EQ(boxes.boxes[0].text, language->Text("box.saved"));
    EXPECT_EQ(TempDir::Read(form.editor().uiIni()), kEmptyFile);
  }
}

// Runs the shared editor cases against the real window. Win32Driver's public methods are what
// those cases call, so a change to their names or results has to suit the cases too.
LINTARO_EDITOR_CASES(Form1, Win32Driver)

TEST_F(Form1Test, ControlsSitWhereTheTableSays) {
  // The expected pixels follow the window's actual DPI, so the test does not depend on the
  // display's scale.
  const int dpi = static_cast<int>(GetDpiForWindow(form_.window()));
  for (const layout::Control& c : layout::Controls()) {
    SCOPED_TRACE(c.name);
    RECT r;
    GetWindowRect(Find(c.name.c_str()), &r);
    MapWindowPoints(HWND_DESKTOP, form_.window(), reinterpret_cast<POINT*>(&r), 2);
    const layout::Rect place = layout::OnWindow(c);
    EXPECT_EQ(r.left, layout::TwipsToPixels(place.left, dpi));
    EXPECT_EQ(r.top, layout::TwipsToPixels(place.top, dpi));
    EXPECT_EQ(r.right - r.left, layout::TwipsToPixels(place.width, dpi));
    EXPECT_EQ(r.bottom - r.top, layout::TwipsToPixels(place.height, dpi));
  }
  RECT client;
  GetClientRect(form_.window(), &client);
  // The client area is compared and not the whole window, whose size also includes the frame and
  // title bar.
  EXPECT_EQ(client.right, layout::TwipsToPixels(layout::ClientWidth(), dpi));
  EXPECT_EQ(client.bottom, layout::TwipsToPixels(layout::ClientHeight(), dpi));
}

TEST_F(Form1Test, CaptionsIconAndFrame) {
  EXPECT_EQ(TextOf(form_.window()), "Lintaro");
  EXPECT_NE(SendMessageW(form_.window(), WM_GETICON, ICON_SMALL, 0), 0);
  const LONG_PTR style = GetWindowLongPtrW(form_.window(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);  // the close box
  // The mask joins three style bits, and any one of them being set fails the check.
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  // Owned by a hidden window and no app window: no taskbar button.
  EXPECT_NE(GetWindow(form_.window(), GW_OWNER), nullptr);
  EXPECT_FALSE(GetWindowLongPtrW(form_.window(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // Group boxes, check boxes and push buttons all have the window class "Button" and differ only
  // in style, which is why frames and commands share it here.
  const struct { const char* name; const char* cls; const char* text; } cases[] = {
      {"Frame1", "Button", "Skirmish/Missions"}, {"Frame2", "Button", "Multiplayer Gaming"},
      {"Frame3", "Button", "Introduction"},      {"Check8", "Button", "Team 1"},
      {"Check15", "Button", "Team 1"},           {"Check22", "Button", "Attack Move"},
      {"Command7", "Button", "Save >>"},         {"Label5", "Static", "Lintaro"},
      {"List1", "ListBox", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassOf(Find(c.name)), c.cls);
    EXPECT_EQ(TextOf(Find(c.name)), c.text);
  }
  EXPECT_EQ(TextOf(Find("Label7")), layout::TextOf(*layout::Find("Label7"), texts::English()));
}

TEST_F(Form1Test, SpaceBarOnAFocusedBoxAppends) {
  // Brings up the page that holds Check21. A control on a hidden page would not be a fair target
  // for the keyboard.
  Click("Command4");
  const HWND beacon = Find("Check21");
  SetFocus(beacon);
  Key(beacon, VK_SPACE);
  EXPECT_TRUE(Checked("Check21"));
  // The list box and the editor's order list are both checked, since the key has to change the
  // window and the model alike.
  EXPECT_EQ(Lines("List2"), Strings{"Beacon"});
  EXPECT_EQ(Tokens(BarMode::Multiplayer), Strings{"Beacon"});
}

TEST_F(Form1Test, TabRunsThroughThePageThenClearThenTheColumn) {
  // These five stops follow the page's own stops in both cases, because the column stays in place
  // when the page changes.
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
  // Turns a window handle back into its table name, so a failure prints readable names. A stop
  // that is not in the table shows as "?".
  const auto nameOf = [this](HWND window) {
    for (const layout::Control& c : layout::Controls())
      if (form_.control(c.name) == window) return c.name;
    return std::string("?");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageButton);
    Click(c.pageButton);
    Strings expected = c.page;
    expected.insert(expected.end(), column.begin(), column.end());
    Strings seen;
    HWND at = Find(c.page.front().c_str());
    // GetNextDlgTabItem wraps round at the end, so the walk is bounded by the expected count, 13
    // page stops plus 5 column stops. An extra or missing stop shifts the names after it and the
    // lists differ.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      seen.push_back(nameOf(at));
      // FALSE asks for the next stop and not the previous one. Hidden and disabled controls are
      // passed over, which keeps the other page out of the walk.
      at = GetNextDlgTabItem(form_.window(), at, FALSE);
    }
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(Form1Test, EscapeExitAndTheCloseBoxEndTheWindow) {
  Key(Find("Command7"), VK_ESCAPE);
  EXPECT_EQ(form_.window(), nullptr);

  Form1 exited;
  exited.show();
  SendMessageW(exited.control("Command6"), BM_CLICK, 0, 0);
  EXPECT_EQ(exited.window(), nullptr);

  Form1 closed;
  closed.show();
  // The handle is kept because the form gives null once it has closed. With it the last check can
  // show that the system's window is gone too, not just the form's record of it.
  const HWND window = closed.window();
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(closed.window(), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(GameFolder, SaveAndResetActOnTheFolderResolvedAtStart) {
  std::filesystem::create_directory(dir_.File("game"));
  std::filesystem::create_directory(dir_.File("work"));
  // The expected paths are compared as text, so they are brought to canonical form first; the
  // temporary folder may be reached by another spelling.
  const std::string game = std::filesystem::canonical(dir_.File("game")).string();
  const std::string work = std::filesystem::canonical(dir_.File("work")).string();
  // Four ways to name the folder: empty for the working directory, a full path, the same with a
  // trailing slash, and a path relative to "work". The last three must all lead to the same file.
  const struct { std::string folder, file; } cases[] = {
      {"", work + "\\ui.ini"},
      {dir_.File("game"), game + "\\ui.ini"},
      {dir_.File("game") + "/", game + "\\ui.ini"},
      {"..\\game", game + "\\ui.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    boxes_.boxes.clear();
    // Held by pointer so that the old working directory can return while the form is still alive.
    // A form that resolved its folder only on saving would then write to the wrong place.
    auto here = std::make_unique<WorkingDirectory>(dir_.File("work"));
    Form1 form(c.folder);
    here.reset();  // resolved when the window was made
    EXPECT_EQ(form.toolTip("Command7"), "Writes " + c.file);
    // rfind with position 0 can match only at the very start, so this tests for a prefix and
    // leaves the rest of the tip open.
    EXPECT_EQ(form.toolTip("Command5").rfind("Resets " + c.file + ": ", 0), 0u);
    EXPECT_EQ(form.toolTip("Command3"), "");
    Click(form, "Command7");
    EXPECT_EQ(TempDir::Read(c.file), kEmptyFile);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].title, "Status");
    EXPECT_EQ(boxes_.boxes[0].style, platform::kIconInformation);
    Click(form, "Command5");
    // Reset removes the file, which also lets the next case on the same folder start without one.
    EXPECT_FALSE(std::filesystem::exists(c.file));
    // Still the one box from the save: the reset showed none.
    EXPECT_EQ(boxes_.boxes.size(), 1u);
  }
}

TEST_F(GameFolder, SaveIntoAMissingFolderFailsWithABox) {
  Form1 form(dir_.File("missing"));
  Click(form, "Command7");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "Save Failed");
  EXPECT_EQ(boxes_.boxes[0].style, platform::kIconCritical);
  // The tip reads "Writes " and then the path, and substr(7) drops those seven characters, leaving
  // the path that the box has to name.
  EXPECT_EQ(boxes_.boxes[0].text.rfind("Could not save " + form.toolTip("Command7").substr(7) + ": ", 0), 0u);
  // A failed save must not create the missing folder or leave a partial file behind.
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST(StartWindow, OpensOnTheFolderChosenAndNoneWhenCancelled) {
  BoxRecorder boxes;
  int asks = 0;
  std::string startedAt;
  // The callback stands in for the folder dialog. An empty optional means the user cancelled, and
  // StartWindow then returns no form.
  EXPECT_EQ(StartWindow(ParseLaunchArguments({"--ask-folder"}),
                        [&](const std::string& start, const std::string&) {
              ++asks;
              startedAt = start;
              return std::optional<std::string>();
            }),
            nullptr);
  EXPECT_EQ(asks, 1);
  EXPECT_EQ(startedAt, FolderQuestionStart());

  TempDir dir;
  const std::string game = std::filesystem::canonical(dir.path()).string();
  const std::unique_ptr<Form1> form =
      StartWindow(ParseLaunchArguments({"--ask-folder"}),
                  [&](const std::string&, const std::string&) { return std::optional(game); });
  ASSERT_NE(form, nullptr);
  // The test never calls show itself, so this proves that StartWindow returns a window already on
  // the screen.
  EXPECT_TRUE(IsWindowVisible(form->window()));
  EXPECT_EQ(form->toolTip("Command7"), "Writes " + game + "\\ui.ini");
  platform::SetMessageBoxHandler({});
}
