// The message-box seam: every box goes to the one installed handler.
#include <utility>

#include "messagebox.h"
#include "platform.h"

namespace platform {
namespace {

void WriteToStderr(const MessageBoxRequest& box) {
  WriteStandard(Stream::Error, ShownAsText(box, "\n") + "\n");
}

// The static is built on first call, so it holds the default before any handler is installed; the
// reference lets SetMessageBoxHandler swap it in place.
MessageBoxHandler& CurrentHandler() {
  static MessageBoxHandler handler = WriteToStderr;
  return handler;
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes of 0x80 and up are negative and would pass the < 0x20 test, so
    // UTF-8 text would be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      // High four bits first: 0x1b gives "1", then "b", so \x1b.
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string ShownAsText(const MessageBoxRequest& box, std::string_view lineBreak) {
  std::string shown = box.title + ": ";
  std::size_t at = 0;
  const auto fixed = [&](std::size_t end) {
    for (; at < end; ++at) {
      const char c = box.text[at];
      // The LF that follows writes the break, so CR LF gives one, not two.
      if (c == '\r' && at + 1 < end && box.text[at + 1] == '\n') continue;  // one break
      if (c == '\r' || c == '\n') {
        shown += lineBreak;
      } else {
        shown += c;
      }
    }
  };
  for (const auto& [offset, length] : box.names) {
    // Skipping a range that starts before `at` or ends past the text keeps `at` from moving back
    // and substr within bounds.
    if (offset < at || offset + length > box.text.size()) continue;  // not a range of this text
    fixed(offset);
    shown += Escaped(std::string_view(box.text).substr(offset, length));
    at = offset + length;
  }
  fixed(box.text.size());
  return shown;
}

MessageText& MessageText::Append(const MessageText& other) {
  // Must run before text_ grows: a name at 0 in `other`, appended to 12 bytes, is recorded at 12.
  for (const auto& [offset, length] : other.names_) names_.emplace_back(text_.size() + offset, length);
  text_ += other.text_;
  return *this;
}

MessageText PathReason(std::string_view path, std::error_code error) {
  MessageText text;
  text.AddName(path).Add(": ").Add(error.message());
  return text;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // Calling an empty std::function throws, so the stored handler is never left empty here.
  if (!handler) handler = WriteToStderr;
  return std::exchange(CurrentHandler(), std::move(handler));
}

void ShowMessageBox(const MessageText& text, const std::string& title, int style) {
  CurrentHandler()(MessageBoxRequest{title, text.text(), style, text.names()});
}

}  // namespace platform
