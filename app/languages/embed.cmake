# Writes OUTPUT, a C++ file holding the bytes of each language file named in
# FILES (a ;-list), as texts::embedded::kFiles; run at build time by
# app/CMakeLists.txt, whenever a language file changes.
set(out "// Made by app/languages/embed.cmake from app/languages/*.txt; do not edit.\n")
string(APPEND out "#include \"embedded.h\"\n\nnamespace texts::embedded {\n\n")
set(rows "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(code "${file}" NAME_WE)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # "\xNN" for every byte, in lines of 32 bytes.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f]))" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND out "static const char kFile${index}[] =\n    \"${escaped}\";\n\n")
  string(APPEND rows "    {\"${code}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND out "const File kFiles[] = {\n${rows}};\nconst std::size_t kFileCount = ${index};\n\n}  // namespace texts::embedded\n")
file(WRITE "${OUTPUT}.new" "${out}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
