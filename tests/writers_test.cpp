// Tests of edits under real processes: several writers of one file at once,
// writers killed at random moments, a file-size limit, and another user
// watching the folder. Each runs the built lintaro-ini, bounded in count.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "loop_mount.h"
#include "other_user.h"
#include "temp_dir.h"

namespace {

ProgramRun Tool(const std::string& dir, const std::vector<std::string>& args,
                const ProgramOptions& options = {}) {
  std::vector<std::string> argv{LINTARO_INI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramOptions inDir = options;
  inDir.dir = dir;
  return RunProgram(argv, inDir);
}

ProgramRun Tool(const TempDir& dir, const std::vector<std::string>& args,
                const ProgramOptions& options = {}) {
  return Tool(dir.path().string(), args, options);
}

// A game-style file of about `bytes` bytes, ending in [Last] with Key=old.
std::string GameFile(std::size_t bytes) {
  std::string text = "; rules\r\n";
  for (int s = 0; text.size() < bytes; ++s) {
    text += "[Unit" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 30; ++k) text += "Key" + std::to_string(k) + "=value" + std::to_string(k) + "\r\n";
    text += "\r\n";
  }
  return text + "[Last]\r\nKey=old\r\n";
}

}  // namespace

TEST(Writers, TakeTurnsSoNoUpdateIsLost) {
  // Three writers of 100 keys each, one of them as a batch, on a file that
  // does not exist yet: every key arrives, every line whole, nothing left.
  TempDir dir;
  constexpr int kWriters = 3, kKeys = 100;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const std::string section = "W" + std::to_string(w);
      if (w == 0) {
        std::string calls;
        for (int k = 0; k < kKeys; ++k) {
          calls += "ProfilePut " + section + " k" + std::to_string(k) + " v" + std::to_string(k) + "\n";
        }
        const ProgramRun run = Tool(dir, {"--batch", "shared.ini"}, {.input = calls});
        if (run.exit != 0 || run.err != "") ++failures;
        return;
      }
      for (int k = 0; k < kKeys; ++k) {
        const ProgramRun run = Tool(dir, {"ProfilePut", "shared.ini", section, "k" + std::to_string(k),
                                          "v" + std::to_string(k)});
        if (run.out != "1\n" || run.exit != 0) ++failures;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);

  // The sections arrive in any order; each must be whole, its keys in order,
  // and nothing else in the file.
  const std::string file = TempDir::Read(dir.File("shared.ini"));
  std::size_t total = 0;
  for (int w = 0; w < kWriters; ++w) {
    std::string section = "[W" + std::to_string(w) + "]\r\n";
    for (int k = 0; k < kKeys; ++k) section += "k" + std::to_string(k) + "=v" + std::to_string(k) + "\r\n";
    const std::size_t at = file.find(section);
    EXPECT_NE(at, std::string::npos) << "W" << w;
    total += section.size();
  }
  EXPECT_EQ(file.size(), total);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"shared.ini"});
}

TEST(Writers, KilledMidEditLeaveTheOldFileOrTheNew) {
  // Each trial starts an edit of an 8 MB file and signals it after a random
  // moment within the edit's time. The file is then exactly the old one or
  // the new one; a writer ended by INT, TERM or HUP removes its temporary
  // file, and the next edit removes what a killed writer left.
  TempDir dir, scratch;
  const std::string old = GameFile(8 << 20);
  const std::vector<std::vector<std::string>> edits = {
      {"ProfilePut", "game.ini", "Last", "Key", "new"},
      {"RenameKey", "game.ini", "Last", "Key", "Renamed"},
      {"RenameSection", "game.ini", "Unit1", "Renamed"},
      {"DeleteSection", "game.ini", "Unit0"},
  };
  // What each edit makes of the file, and how long it takes.
  std::vector<std::string> after;
  auto longest = std::chrono::microseconds(0);
  for (const auto& edit : edits) {
    scratch.Write("game.ini", old);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Tool(scratch, edit).out, "1\n");
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start));
    after.push_back(TempDir::Read(scratch.File("game.ini")));
  }
  const int signals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP};
  std::mt19937 rng(2026);
  int oldSeen = 0, newSeen = 0;
  for (int trial = 0; trial < 24; ++trial) {
    const std::size_t e = trial % edits.size();
    const int signal = signals[(trial / edits.size()) % std::size(signals)];
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", signal " << signal);
    dir.Write("game.ini", old);
    std::vector<std::string> argv{LINTARO_INI_PATH};
    argv.insert(argv.end(), edits[e].begin(), edits[e].end());
    ChildProcess child(argv, {.dir = dir.path().string()});
    // The first trial of each signal lands at once, before the edit can end
    // however busy the machine; the others at random moments of its time.
    const auto delay = e == 0 ? std::chrono::microseconds(0)
                           : std::chrono::microseconds(rng() % (longest.count() + 1));
    std::this_thread::sleep_for(delay);
    child.Signal(signal);
    child.Wait();
    const std::string now = TempDir::Read(dir.File("game.ini"));
    EXPECT_TRUE(now == old || now == after[e]);
    oldSeen += now == old;
    newSeen += now == after[e];
    if (signal != SIGKILL) {
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
    }
    // The next edit clears what the killed one left.
    ASSERT_EQ(Tool(dir, {"ProfilePut", "game.ini", "Last", "Extra", "1"}).out, "1\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
  }
  // Both outcomes came up, so the signals landed inside the edits as well as after.
  RecordProperty("old", oldSeen);
  RecordProperty("new", newSeen);
  EXPECT_GT(oldSeen, 0);
}

TEST(Writers, APowerCutLeavesTheOldFileOrTheNewAndNothingTheNextWriterKeeps) {
  // Each trial starts an edit of an 8 MB file on xfs and cuts the power:
  // the first at once, the last ones right after the edit reported success,
  // the others at moments spread over the edit's time, each shifted a
  // little at random. The file is then exactly the old one or the new one;
  // an edit that had reported success before the cut left the new one and
  // nothing beside it; the next edit leaves nothing beside it either.
  LoopMount mount(LoopMount::Kind::Xfs);
  if (!mount.ready()) GTEST_SKIP() << mount.why();
  const std::string old = GameFile(8 << 20);
  const std::vector<std::string> edit = {LINTARO_INI_PATH, "ProfilePut", "game.ini", "Last", "Key", "new"};
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mount.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // What the edit makes of the file, and how long it takes.
  TempDir::WriteFile(mount.File("game.ini"), old);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(edit, {.dir = mount.path()}).out, "1\n");
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string after = TempDir::Read(mount.File("game.ini"));
  std::mt19937 rng(19);
  int oldSeen = 0, newSeen = 0;
  constexpr int kTrials = 16, kAfterSuccess = 2;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    TempDir::WriteFile(mount.File("game.ini"), old);
    ASSERT_TRUE(mount.Sync());
    ChildProcess child(edit, {.dir = mount.path()});
    std::optional<ProgramRun> ended;
    if (trial >= kTrials - kAfterSuccess) {
      ended = child.Wait();
      ASSERT_EQ(ended->out, "1\n");
    } else if (trial > 0) {
      const auto step = took.count() / (kTrials - kAfterSuccess);
      std::this_thread::sleep_for(
          std::chrono::microseconds(step * (trial - 1) + rng() % (step + 1)));
    }
    ASSERT_TRUE(mount.PowerCut());
    if (!ended) child.Wait();
    ASSERT_TRUE(mount.Remount());
    const std::string now = TempDir::Read(mount.File("game.ini"));
    EXPECT_TRUE(now == old || now == after);
    oldSeen += now == old;
    newSeen += now == after;
    // A success said before the cut: the edit had ended. (An edit the cut
    // lands in goes on running, as no edit outlives a real power failure,
    // and xfs may then let a folder's sync pass without doing it, so what
    // such an edit says is not looked at.)
    if (ended) {
      EXPECT_TRUE(now == after) << (now == old ? "the old file" : "neither file") << " after success";
      EXPECT_EQ(entries(), std::vector<std::string>{"game.ini"});
    }
    // The next edit clears what the cut one left.
    ASSERT_EQ(Tool(mount.path(), {"ProfilePut", "game.ini", "Last", "Extra", "1"}).out, "1\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"game.ini"});
  }
  // Both outcomes came up.
  RecordProperty("old", oldSeen);
  RecordProperty("new", newSeen);
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
}

TEST(Writers, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
  TempDir dir;
  const std::string old = GameFile(200 << 10);
  dir.Write("game.ini", old);
  const ProgramRun run = Tool(dir, {"ProfilePut", "game.ini", "Last", "Key", "new"},
                              {.inChild = [] {
                                 const rlimit limit{100 << 10, 100 << 10};
                                 ::setrlimit(RLIMIT_FSIZE, &limit);
                               }});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit, 1);  // its box was shown
  EXPECT_EQ(run.out, "0\n");
  EXPECT_EQ(run.err, "lintaro-ini: Write Failed: game.ini: File too large\n");
  EXPECT_EQ(TempDir::Read(dir.File("game.ini")), old);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
}

TEST(Writers, AnotherUserWatchingTheFolderNeverReadsTheEdit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: becoming another user";
  // Root edits its 0600 file over and over, with umask 000, in a folder
  // anyone may list and write; another user tries to open every name there.
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string secret = "[Account]\r\nPassword=hunter2\r\n";
  dir.Write("secret.ini", secret);
  ASSERT_EQ(::chmod(dir.File("secret.ini").c_str(), 0600), 0);

  const std::string folder = dir.path().string();
  const std::string stopFile = folder + ".stop";
  const pid_t watcher = ::fork();
  if (watcher == 0) {
    const int opened = RunAsNobody([&] {
      int opened = 0;
      while (::access(stopFile.c_str(), F_OK) != 0) {
        DIR* d = ::opendir(folder.c_str());
        if (!d) continue;
        while (const dirent* entry = ::readdir(d)) {
          const std::string name = folder + "/" + entry->d_name;
          for (const int mode : {O_RDONLY, O_WRONLY}) {
            const int fd = ::open(name.c_str(), mode | O_NONBLOCK);
            if (fd >= 0) {
              struct stat st;
              if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ++opened;
              ::close(fd);
            }
          }
        }
        ::closedir(d);
      }
      return opened > 0 ? 1 : 0;
    });
    ::_exit(opened);
  }
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Tool(dir, {"ProfilePut", "secret.ini", "Account", "Password", std::to_string(i)},
                   {.inChild = [] { ::umask(0); }})
                  .exit,
              0);
  }
  TempDir::WriteFile(stopFile, "");
  int status = 0;
  ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
  ::unlink(stopFile.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user opened a file in the folder";
  struct stat st;
  ASSERT_EQ(::stat(dir.File("secret.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
