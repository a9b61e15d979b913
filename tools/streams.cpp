// lintaro-ini's standard streams, written and read with the system's plain
// calls: the command starts without iostream's set-up, since scripts and
// benchmarks run it once per query.
#include "streams.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstring>

namespace tool {

Output gOut;

void Output::WriteOut() {
  std::string_view rest(block_.data(), used_);
  while (!error_ && !rest.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = std::error_code(errno, std::generic_category());
    else rest.remove_prefix(static_cast<std::size_t>(n));
  }
  used_ = 0;
}

void WriteErr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void GuardStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
#ifdef _WIN32
    if (::_get_osfhandle(fd) != -1) {
      ::_setmode(fd, _O_BINARY);
      continue;
    }
    const int opened = ::open("NUL", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0) ::_setmode(opened, _O_BINARY);
#else
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
#endif
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    if (fd == STDOUT_FILENO) gOut.MarkClosed();
  }
}

Input::Read Input::Next(std::string& line) {
  line.clear();
  for (;;) {
    const char* begin = block_.data() + begin_;
    if (const void* lf = std::memchr(begin, '\n', end_ - begin_)) {
      const std::size_t n = static_cast<const char*>(lf) - begin;
      line.append(begin, n);
      begin_ += n + 1;
      break;
    }
    line.append(begin, end_ - begin_);
    begin_ = end_ = 0;
    if (!Fill()) return line.empty() ? Read::End : Read::CutShort;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Read::Line;
}

bool Input::Fill() {
  gOut.Flush();
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block_.data(), kSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

}  // namespace tool
