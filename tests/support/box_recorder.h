// Test helper: records every message box shown while it lives.
#pragma once

#include <vector>

#include "messagebox.h"

// Installs a handler that appends each request to a list, and puts the previous handler back when
// destroyed, so nested recorders must end in reverse order.
class BoxRecorder {
 public:
  BoxRecorder()
      : previous_(platform::SetMessageBoxHandler(
            [this](const platform::MessageBoxRequest& box) { boxes.push_back(box); })) {}
  ~BoxRecorder() { platform::SetMessageBoxHandler(previous_); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<platform::MessageBoxRequest> boxes;

 private:
  platform::MessageBoxHandler previous_;
};
