// What lintaro-ini's forms share: exit statuses, boxes, calls, dry runs.
#include "command.h"

#include <variant>

#include "messagebox.h"
#include "platform.h"
#include "streams.h"

namespace tool {
namespace {

// Raised only by the handler PrintBoxes installs and never reset, so one box anywhere in the run
// makes ExitStatus give at least 1, and RunBatch stops at the first call that raises it.
int gBoxes = 0;

// The box as one line: its line breaks (CR LF, or a lone CR or LF in the
// fixed words) a space, the names it shows escaped.
std::string OneLine(const platform::MessageBoxRequest& box) {
  std::string line = "lintaro-ini: " + box.title + ": ";
  std::size_t at = 0;
  const auto fixed = [&](std::size_t end) {
    for (; at < end; ++at) {
      const char c = box.text[at];
      // A CR before an LF is dropped and the LF becomes the space, so "a\r\nb" gives "a b" with
      // one space, not two.
      if (c == '\r' && at + 1 < end && box.text[at + 1] == '\n') continue;
      line += c == '\r' || c == '\n' ? ' ' : c;
    }
  };
  for (const auto& [offset, length] : box.names) {
    // `at` is the end of the last name copied, so names must come in rising order; a range that
    // overlaps an earlier one is passed over, and what is left of it is copied as fixed text.
    if (offset < at || offset + length > box.text.size()) continue;  // not a range of this text
    fixed(offset);
    line += platform::Escaped(std::string_view(box.text).substr(offset, length));
    at = offset + length;
  }
  fixed(box.text.size());
  line += '\n';
  return line;
}

}  // namespace

void PrintBoxes() {
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& box) {
    ++gBoxes;
    // Answers wait in gOut's block while standard error is written directly, so without this flush
    // the box would come out ahead of the answers before it.
    gOut.Flush();
    WriteErr(OneLine(box));
  });
}

int Boxes() { return gBoxes; }

int ExitStatus(bool changedSinceRead) {
  // Tested first because a conflict shows a box too, which would otherwise turn the 3 into a 1.
  if (changedSinceRead) return kExitChanged;
  return gBoxes > 0 ? kExitRefused : kExitAnswered;
}

int UsageError(std::string_view reason) {
  WriteErr("lintaro-ini: " + std::string(reason) + "\n");
  return kExitUsage;
}

int Failed(const std::exception& error) {
  gOut.Flush();
  WriteErr("lintaro-ini: " + std::string(error.what()) + "\n");
  return kExitRefused;
}

int OutputFailed(std::string_view whatBecame) {
  WriteErr("lintaro-ini: cannot write to standard output: " + gOut.error().message() + "; " +
           std::string(whatBecame) + "\n");
  return kExitRefused;
}

std::string Shown(const ini::Answer& answer) {
  struct Line {
    // Without its own overload a bool would promote to int and print as 1 or 0.
    std::string operator()(bool result) const { return result ? "true" : "false"; }
    std::string operator()(std::int16_t result) const { return std::to_string(result); }
    std::string operator()(std::int32_t result) const { return std::to_string(result); }
    std::string operator()(const std::string& result) const { return result; }
  };
  return std::visit(Line{}, answer);
}

Call Prepare(std::string_view name, const std::string* text, std::size_t count, bool withPath,
             ini::Absent absent) {
  Call call;
  call.routine = ini::FindRoutine(name);
  if (!call.routine) {
    call.error = "unknown routine: " + platform::Escaped(name) + std::string(kSeeHelp);
    return call;
  }
  // ProfilePut has three parameters: a single call wants 4 words, path included, while a batch
  // line wants 3.
  const std::size_t fromPath = withPath && call.routine->takesFile ? 1 : 0;
  const std::size_t wanted = call.routine->params.size() + fromPath;
  if (count != wanted) {
    std::string synopsis = Synopsis(*call.routine);
    if (!withPath && call.routine->takesFile) synopsis.erase(name.size(), 5);  // " PATH"
    call.error = std::string(name) + " takes " + std::to_string(wanted) +
                 (wanted == 1 ? " argument, " : " arguments, ") + std::to_string(count) +
                 " given: " + synopsis;
    return call;
  }
  // Stepping past the path lines text[i] up with params[i] for the loop below.
  if (fromPath) call.path = text++;
  call.args.text = text;
  call.args.absent = absent;
  for (std::size_t i = 0; i < call.routine->params.size(); ++i) {
    const ini::Param& param = call.routine->params[i];
    // Index arguments are parsed here, before the routine runs, so "12x" or 40000 is a usage error
    // and leaves the file untouched.
    if (param.kind == ini::Kind::Index && !ParseWhole(text[i], call.args.index[i])) {
      call.error = std::string(name) + ": " + std::string(param.name) +
                   " must be a decimal integer from -32768 to 32767, not " +
                   platform::Escaped(text[i]);
      return call;
    }
  }
  return call;
}

bool Bytes::Open(const std::string& path, bool game) {
  if (path == kStandardInput) {
    source_ = &input_.emplace();
  } else {
    source_ = &version_.emplace(path);
    if (version_->kind() != filechange::FileKind::Regular) return false;
  }
  // The game view reads through the source chosen above, so that one is set first; source_ points
  // into this object's own members, which must stay in place while it is used.
  if (game) source_ = &game_.emplace(*source_);
  return true;
}

int PrintDryRun(ini::OneFile& file) {
  gOut.Add(file.Diff(platform::Escaped(file.path())));
  if (!gOut.Flush()) return OutputFailed("nothing written (a dry run)");
  return ExitStatus(file.conflicted());
}

}  // namespace tool
