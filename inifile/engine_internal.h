// Private to the engine: block sizes, the descriptor source, the transaction
// behind FileChange and Batch, and the batch registry.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "inifile.h"
#include "platform.h"

namespace inifile {

// The fuzzing build uses tiny blocks so that short inputs cross block edges
// and make long lines.
#ifdef LINTARO_SMALL_BLOCKS
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kHeadSize = 5;
inline constexpr std::size_t kCopySize = 13;
inline constexpr std::size_t kHeldSize = 64;
#else
inline constexpr std::size_t kBlockSize = 1 << 18;
inline constexpr std::size_t kHeadSize = 4096;
inline constexpr std::size_t kCopySize = 8 << 20;  // per in-kernel copy; through a block otherwise
inline constexpr std::size_t kHeldSize = 4 << 20;  // a batch holds a file this small in memory
#endif

FileKind KindOf(mode_t mode);

// The start of the names of `name`'s temporary files:
// ".<name, cut to fit>.<hash of the whole name>.", followed by eight random
// hex digits and ".tmp".
std::string TemporaryPrefix(const std::string& name);

// A file's bytes read through a descriptor with pread.
class FdSource : public Source {
 public:
  FdSource(int fd, std::string path, std::uint64_t size, bool owned);
  ~FdSource() override;
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;
  std::uint64_t Size() override { return size_; }
  void set_size(std::uint64_t size) { size_ = size; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string path_;
  std::uint64_t size_;
  bool owned_;
};

// One change of one file: the turn, the descriptor, the temporary file and
// the rename (see FileChange). A splice's `to` may be npos: to the end.
class Transaction {
 public:
  explicit Transaction(const std::string& path);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  FileKind kind() const { return kind_; }
  // Why no change can be made; UTF-16 or UTF-32 text counts, though a
  // change that replaces every byte (Commit of one splice over the whole
  // file) may still be made.
  std::error_code error() const { return error_ ? error_ : encodingError_; }
  Source& source();
  std::error_code Commit(const std::vector<Splice>& splices);

 private:
  void Open();
  std::error_code Resolve();
  std::error_code TakeTurn(int fd);
  // Notes the kind of file `mode` gives; true for a directory, device or
  // pipe, which no change replaces (error() says why).
  bool NeverReplaced(mode_t mode);
  std::error_code WriteTemporary(const std::vector<Splice>& splices);
  std::error_code CopyUpTo(off_t& offset, std::uint64_t to);
  std::error_code WriteAll(std::string_view bytes);
  void Written(std::uint64_t bytes);
  std::error_code GiveOwnerAndMode();
  void RemoveStaleTemporaries();
  void DropTemporary();
  void Release();

  std::string path_;       // as the caller gave it
  std::string dirPath_;  // the path with links followed: its folder
  std::string name_;     // and its name there
  int dirfd_ = -1;
  bool dirReadable_ = false;  // opened for reading: it can be locked and synced
  int fd_ = -1;
  struct stat st_ = {};
  FileKind kind_ = FileKind::Missing;
  std::error_code error_;         // why no change can be made
  std::error_code encodingError_; // UTF-16 or UTF-32 text: no splice may keep its bytes
  std::error_code openError_;     // why the file cannot be read
  std::unique_ptr<FdSource> source_;
  std::string tempName_;
  int tempFd_ = -1;
  std::uint64_t written_ = 0;     // bytes in the temporary file
  std::uint64_t flushing_ = 0;    // how many of them are on their way to disk
  int slot_ = -1;                 // in the signal cleanup registry
  std::chrono::steady_clock::time_point deadline_;
};

// The staged version of a file during a Batch: the original bytes as pieces
// with the staged changes between them.
class Batch::Staged : public Source {
 public:
  explicit Staged(const std::string& path);

  const std::string& path() const { return path_; }
  FileKind kind() const { return kind_; }
  std::error_code error() const { return transaction_.error(); }
  Source& source();
  // Stages `splices` (in the staged version's offsets; `to` may be npos).
  void Apply(const std::vector<Splice>& splices);
  std::error_code Commit();

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;
  std::uint64_t Size() override { return size_; }

 private:
  struct Piece {
    bool original;        // bytes of the original file, else of literals_[literal]
    std::size_t literal;
    std::uint64_t offset;  // in the original, or in the literal
    std::uint64_t length;
  };
  void Start();
  void SplitAt(std::uint64_t offset);
  std::size_t PieceAt(std::uint64_t offset) const;
  void Replace(std::uint64_t from, std::uint64_t to, const std::string& insert);

  std::string path_;
  Transaction transaction_;
  FileKind kind_;
  bool started_ = false;
  bool changed_ = false;
  std::uint64_t originalSize_ = 0;
  std::string held_;  // the original's bytes, when it is small enough to hold
  std::vector<std::string> literals_;
  std::vector<Piece> pieces_;
  std::vector<std::uint64_t> starts_;  // staged offset of each piece
  std::uint64_t size_ = 0;
};

// The staged version of `path` when a Batch holds exactly that path on this
// thread, else null.
Batch::Staged* StagedFor(const std::string& path);

}  // namespace inifile
