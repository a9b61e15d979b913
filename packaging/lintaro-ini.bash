# Bash completion for lintaro-ini: routine names and options as the first
# word, then file names where an INI file's path goes.

_lintaro_ini() {
  local IFS=$' \t\n'
  local cur=${COMP_WORDS[COMP_CWORD]}
  # The routines, as tools/lintaro_ini.cpp's table names them: the first two
  # take a line of text, every other one the INI file's path first.
  local line_routines="IsSectionLine IsKeyLine"
  local path_routines="NumSections NumKeyLines SectionExists ProfileGet
    ProfilePut GetSection GetSectionIndex NumKeys DeleteSection RenameSection
    KeyExists KeyExists2 GetKeyValue GetKey GetKey2 GetKeyIndex GetKeyIndex2
    DeleteKey DeleteKeyValue RenameKey"
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$line_routines $path_routines --help --version --batch" -- "$cur"))
  elif ((COMP_CWORD == 2)) && [[ " --batch $path_routines " == *[[:space:]]"${COMP_WORDS[1]}"[[:space:]]* ]]; then
    # One name a line, so names with spaces stay whole.
    IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _lintaro_ini lintaro-ini
