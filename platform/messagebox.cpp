// The message-box seam: every box goes to the one installed handler.
#include "platform.h"

#include <cstdio>
#include <utility>

namespace platform {
namespace {

void WriteToStderr(const MessageBoxRequest& box) {
  std::string text = box.title + ": ";
  for (std::size_t i = 0; i < box.text.size(); ++i) {
    // CR LF inside a box's text reads as one line break on a terminal.
    if (box.text[i] == '\r' && i + 1 < box.text.size() && box.text[i + 1] == '\n') continue;
    text += box.text[i];
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

MessageBoxHandler& CurrentHandler() {
  static MessageBoxHandler handler = WriteToStderr;
  return handler;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  if (!handler) handler = WriteToStderr;
  return std::exchange(CurrentHandler(), std::move(handler));
}

void ShowMessageBox(const std::string& text, const std::string& title, int style) {
  CurrentHandler()(MessageBoxRequest{title, text, style});
}

}  // namespace platform
