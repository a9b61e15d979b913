// Lintaro's message boxes: how a library reports what it refuses. Every box
// goes to the one handler the program installed (a window shows a modal
// dialog, lintaro-ini prints it, a test records it).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// Message-box style values: one OK button plus an icon.
inline constexpr int kIconCritical = 16;
inline constexpr int kIconInformation = 64;

// A box's text built from fixed words and names the caller gave (paths,
// section and key names, values). The names' places are kept, so a handler
// that prints the box can show control characters inside them escaped.
class MessageText {
 public:
  MessageText() = default;
  MessageText(std::string fixed) : text_(std::move(fixed)) {}  // NOLINT: plain text converts
  MessageText(const char* fixed) : text_(fixed) {}             // NOLINT

  MessageText& Add(std::string_view fixed) {
    text_ += fixed;
    return *this;
  }
  MessageText& AddName(std::string_view name) {
    names_.emplace_back(text_.size(), name.size());
    text_ += name;
    return *this;
  }
  // Appends `other`, its names kept as names.
  MessageText& Append(const MessageText& other);

  const std::string& text() const { return text_; }
  // (offset, length) in text() of each name, in order.
  const std::vector<std::pair<std::size_t, std::size_t>>& names() const { return names_; }

 private:
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> names_;
};

// "path: reason", the one way a failure on a file is worded, e.g.
// "ui.ini: Is a directory"; the path is a name of the text.
MessageText PathReason(std::string_view path, std::error_code error);

struct MessageBoxRequest {
  std::string title;
  std::string text;  // may hold CR LF line breaks
  int style = kIconInformation;
  // (offset, length) in text of each name the caller gave.
  std::vector<std::pair<std::size_t, std::size_t>> names;
};

using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;

// Installs the handler that shows every box and returns the one it replaces.
// The window installs one that shows a modal dialog, tests one that records.
// An empty handler restores the default, which writes the box to standard
// error as ShownAsText(box, "\n") and a line feed.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a modal box; returns when the handler returns (the user pressed OK).
void ShowMessageBox(const MessageText& text, const std::string& title, int style);

// `text` as a box printed as text shows a name: every control character
// written as an escape (\r, \n, \t, or \xNN), the other bytes as they are.
std::string Escaped(std::string_view text);

// A box as text: "TITLE: TEXT", each line break of its fixed words (CR LF,
// or a lone CR or LF) given as `lineBreak`, and each name in it Escaped, so
// that a name can neither break the line nor forge another.
std::string ShownAsText(const MessageBoxRequest& box, std::string_view lineBreak);

}  // namespace platform
