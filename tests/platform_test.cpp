// Tests for the seam to the system: message-box routing and printing, and
// faults armed on the system calls.
#include "platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "box_recorder.h"
#include "temp_dir.h"

TEST(ShowMessageBox, GoesToTheInstalledHandlerAndRestores) {
  {
    BoxRecorder boxes;
    platform::ShowMessageBox(platform::MessageText().AddName("a.ini").Add(" not found."),
                             "File Not Found", platform::kIconCritical);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "File Not Found");
    EXPECT_EQ(boxes.boxes[0].text, "a.ini not found.");
    EXPECT_EQ(boxes.boxes[0].style, 16);
    using Names = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(boxes.boxes[0].names, (Names{{0, 5}}));
  }
  // The default handler writes "title: text" to stderr, CR LF read as one break.
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("one\r\ntwo", "T", platform::kIconInformation);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "T: one\ntwo\n");
}

TEST(ShowMessageBox, DefaultHandlerEscapesControlCharactersInNames) {
  const struct {
    std::string name;
    std::string printed;
  } cases[] = {
      {"plain", "plain"},
      {"a\nForged: line", "a\\nForged: line"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"esc\x1b[31m", "esc\\x1b[31m"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},  // other bytes pass as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    testing::internal::CaptureStderr();
    platform::ShowMessageBox(platform::MessageText("Key, ").AddName(c.name).Add(", Not Found.\r\nVerify"),
                             "Key Not Found.", platform::kIconInformation);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Key Not Found.: Key, " + c.printed + ", Not Found.\nVerify\n");
  }
}

TEST(InjectFault, FailsTheNamedCallAfterTheCallsLetThrough) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "0123456789");
  const int fd = platform::Open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[4];
  {
    const platform::ScopedFault fault({platform::Call::Read, EIO, 1});
    EXPECT_EQ(platform::Pread(fd, buffer, 4, 0), 4);  // let through
    EXPECT_EQ(platform::Pread(fd, buffer, 4, 0), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(platform::Read(fd, buffer, 4), -1);  // and from then on
  }
  EXPECT_EQ(platform::Pread(fd, buffer, 4, 0), 4);  // cleared with the scope
  platform::Close(fd);
}

TEST(InjectFault, APartialWriteMovesHalfThenFails) {
  TempDir dir;
  const int fd = platform::Open(dir.File("out").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  {
    const platform::ScopedFault fault({platform::Call::Write, ENOSPC, 0, true});
    EXPECT_EQ(platform::Write(fd, "abcdefgh", 8), 4);
    EXPECT_EQ(platform::Write(fd, "efgh", 4), -1);
    EXPECT_EQ(errno, ENOSPC);
  }
  platform::Close(fd);
  EXPECT_EQ(TempDir::Read(dir.File("out")), "abcd");
}
