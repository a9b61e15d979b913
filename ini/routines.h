// Private to the toolkit: what the routines' bodies share, beside their file
// (file.h) and their boxes (boxes.h): their tags from the table, their
// results' widths, and the plans and refusals of the profile store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file.h"
#include "one_file.h"

namespace ini::detail {

// The tags of the routine named `name` in the table; a name the table lacks
// does not compile.
consteval const Tags& TagsOf(std::string_view name) {
  for (const Routine& routine : kRoutines) {
    if (routine.name == name) return routine.tags;
  }
  throw "no routine of that name in the table";
}

// `n` as a 16- or 32-bit result; throws std::overflow_error naming `what`
// when it does not fit.
std::int16_t To16(std::int64_t n, const char* what);
std::int32_t To32(std::int64_t n, const char* what);

// The store's change of a key that must be there, refused with `tags`'
// section and key boxes when it is not: DeleteKey (`value` null),
// DeleteKeyValue (`value` the empty text), or ProfilePut with
// Absent::Refuse (`value` the new value).
Plan ExistingKeyPlan(File& file, const std::string& section, const std::string& key,
                     const std::string* value, const Tags& tags);

// ---------------------------------------------------------------------------
// The profile store's rules

// The profile store's refusal of these names and value in words, or "" when
// they may be written: a section, key or value holding CR or LF, a key
// holding "=" or beginning with "[", a null section, and a value with a null
// key. CR and LF show as \r and \n, e.g.
// `Key name "a=b" cannot be written: it holds "=".`
std::string StoreRefusal(const char* section, const char* key, const char* value);

// The "Invalid Name." box for names and a value (null: not written) that the
// store may not write, or that hold a NUL (a file's text never does); none
// when they may be written.
std::optional<Box> Refusal(const std::string& section, const std::string* key,
                           const std::string* value);

// The store's set-value, empty-value or delete-key change (`value` null: the
// key goes), or delete-section (`key` null), planned on `file`.
Plan StorePlan(File& file, const std::string& section, const std::string* key,
               const std::string* value);

}  // namespace ini::detail
