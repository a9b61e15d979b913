// Save and Reset to Default of the games' files: each file one change under
// its turn, its other bytes kept.
#include "cmdbar.h"
#include "document.h"
#include "filechange.h"
#include "inifile.h"

namespace cmdbar {
namespace {

const std::string kKeyName(kKey);

std::string Joined(std::span<const ButtonToken> tokens) {
  OrderList list;
  for (const ButtonToken token : tokens) list.Append(token);
  return JoinTokens(list);
}

// The file's bytes, read under its turn.
std::error_code ReadAll(filechange::Change& change, std::string& bytes) {
  try {
    filechange::Source& source = change.source();
    bytes = filechange::ReadBytes(source, 0, source.Size());
    return {};
  } catch (const std::system_error& error) {
    return error.code();
  }
}

// Puts the two values into `document` as the profile store puts a value;
// true when that changed anything.
bool PutBars(inifile::Document& document, const std::string& skirmish,
             const std::string& multiplayer) {
  bool changed = false;
  for (const BarMode mode : {BarMode::SkirmishMissions, BarMode::Multiplayer}) {
    const std::string section(SectionName(mode));
    const std::string& value = mode == BarMode::SkirmishMissions ? skirmish : multiplayer;
    changed |= inifile::PutStoreChange(document, section, &kKeyName, &value).has_value();
  }
  return changed;
}

// Writes `document` as the file's new version when it changed.
std::error_code Write(filechange::Change& change, inifile::Document& document, bool changed) {
  if (!changed) return {};
  return change.Commit({{0, filechange::npos, filechange::ReadBytes(document, 0, document.Size())}});
}

// True when the file holds nothing but what Save writes into a new file: its
// comment line, empty lines, the two section lines and ButtonList lines
// within them (a byte-order mark aside).
bool OnlySavesLines(inifile::Document& document) {
  const std::string comment = ";Created by Lintaro";
  const std::string keyLine = kKeyName + "=";
  inifile::LineReader reader(document);
  inifile::LineReader::Line line;
  bool inBar = false;
  while (reader.Next(line)) {
    if (line.empty()) continue;
    const std::string text = reader.Text(line);
    if (inifile::IsSectionLine(text)) {
      inBar = text == inifile::Header(SectionName(BarMode::SkirmishMissions)) ||
              text == inifile::Header(SectionName(BarMode::Multiplayer));
      if (!inBar) return false;
    } else if (text != comment && !(inBar && text.starts_with(keyLine))) {
      return false;
    }
  }
  return true;
}

std::error_code SaveFile(const std::string& path, const std::string& skirmish,
                         const std::string& multiplayer, const std::string& newFile,
                         std::chrono::milliseconds wait) {
  filechange::Change change(path, wait);
  // Nothing there (or a directory, device or pipe, which Replace refuses).
  if (change.kind() != filechange::FileKind::Regular) return change.Replace(newFile);
  if (const std::error_code error = change.error()) return error;
  std::string bytes;
  if (const std::error_code error = ReadAll(change, bytes)) return error;
  if (bytes.empty()) return change.Replace(newFile);
  inifile::Document document(std::move(bytes));
  return Write(change, document, PutBars(document, skirmish, multiplayer));
}

FileOutcome ResetFile(const std::string& path, std::chrono::milliseconds wait) {
  FileOutcome outcome{.path = path};
  filechange::Change change(path, wait);
  if (change.kind() != filechange::FileKind::Regular) {
    outcome.error = change.Remove();  // nothing there is nothing to remove
    return outcome;
  }
  outcome.error = change.error();
  std::string bytes;
  if (!outcome.error) outcome.error = ReadAll(change, bytes);
  if (outcome.error) return outcome;
  inifile::Document document(std::move(bytes));
  if (OnlySavesLines(document)) {
    outcome.error = change.Remove();
    return outcome;
  }
  outcome.inPlace = true;
  outcome.error = Write(change, document,
                        PutBars(document, Joined(kBuiltInSkirmish), Joined(kBuiltInMultiplayer)));
  return outcome;
}

}  // namespace

FolderChange::FolderChange(bool save, const std::vector<GameFile>& files) : save_(save) {
  for (const GameFile& file : files) outcomes_.push_back({.path = file.path});
}

FolderChange FolderChange::Save(const std::vector<GameFile>& files, const OrderList& skirmish,
                                const OrderList& multiplayer) {
  FolderChange change(true, files);
  change.skirmish_ = JoinTokens(skirmish);
  change.multiplayer_ = JoinTokens(multiplayer);
  change.newFile_ = CommandBarFileText(skirmish, multiplayer);
  return change;
}

FolderChange FolderChange::Reset(const std::vector<GameFile>& files) {
  return FolderChange(false, files);
}

void FolderChange::Try(std::chrono::milliseconds wait) {
  for (FileOutcome& outcome : outcomes_) {
    if (outcome.done) continue;
    if (save_) {
      outcome.error = SaveFile(outcome.path, skirmish_, multiplayer_, newFile_, wait);
    } else {
      outcome = ResetFile(outcome.path, wait);
    }
    outcome.done = outcome.error != filechange::Errc::Busy;
  }
}

bool FolderChange::waiting() const { return waitingFor() != nullptr; }

const FileOutcome* FolderChange::waitingFor() const {
  for (const FileOutcome& outcome : outcomes_)
    if (!outcome.done && outcome.error == filechange::Errc::Busy) return &outcome;
  return nullptr;
}

bool FolderChange::succeeded() const {
  for (const FileOutcome& outcome : outcomes_)
    if (!outcome.done || outcome.error) return false;
  return true;
}

}  // namespace cmdbar
