// Tests for the message boxes: routing to the installed handler, and how the
// default handler prints a box.
#include "messagebox.h"

#include <gtest/gtest.h>

#include "box_recorder.h"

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
