// The message-box seam: every box goes to the one installed handler.
#include <cstdio>
#include <utility>

#include "messagebox.h"

namespace platform {
namespace {

// Carries a box from the code that reports something to the one installed handler, by default a
// writer to stderr. ShowMessageBox packs the text, title, style and name ranges into a request;
// the default handler copies the fixed words and passes the names through Escaped. That depends on
// the ranges staying in order and in step with the text, which Append sees to when it joins two
// texts.
void WriteToStderr(const MessageBoxRequest& box) {
  std::string line = box.title + ": ";
  std::size_t at = 0;
  // The fixed words between names, with CR LF read as one line break.
  const auto fixed = [&](std::size_t end) {
    for (; at < end; ++at) {
      if (box.text[at] == '\r' && at + 1 < end && box.text[at + 1] == '\n') continue;
      line += box.text[at];
    }
  };
  for (const auto& [offset, length] : box.names) {
    if (offset < at || offset + length > box.text.size()) continue;  // not a range of this text
    fixed(offset);
    line += Escaped(std::string_view(box.text).substr(offset, length));
    at = offset + length;
  }
  fixed(box.text.size());
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

MessageBoxHandler& CurrentHandler() {
  static MessageBoxHandler handler = WriteToStderr;
  return handler;
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Compared as unsigned, since where char is signed the bytes of a UTF-8 letter would be
    // negative and count as below 0x20. The byte 0x1b comes out as \x1b.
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
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

MessageText& MessageText::Append(const MessageText& other) {
  // Must come before the text is joined, while text_.size() is still where `other` will start:
  // after 5 bytes of text, a name at (2, 3) becomes (7, 3).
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
  // Keeps the current handler from ever being empty, which is why ShowMessageBox calls it without
  // a check.
  if (!handler) handler = WriteToStderr;
  return std::exchange(CurrentHandler(), std::move(handler));
}

void ShowMessageBox(const MessageText& text, const std::string& title, int style) {
  CurrentHandler()(MessageBoxRequest{title, text.text(), style, text.names()});
}

}  // namespace platform
