# Bash completion for lintaro-ini: the routines, options and formats as
# `lintaro-ini --help` lists them (so they are the command's own table),
# then file names where an INI file's path goes.

# Reads the help of the lintaro-ini being completed into the arrays
# _lintaro_ini_routines, _lintaro_ini_path_routines (those taking PATH
# first), _lintaro_ini_options and _lintaro_ini_formats.
_lintaro_ini_read_help() {
  local line word in_routines=
  _lintaro_ini_routines=() _lintaro_ini_path_routines=() _lintaro_ini_options=()
  _lintaro_ini_formats=()
  while IFS= read -r line; do
    if [[ $line == Routines* ]]; then
      in_routines=1
    elif [[ $in_routines ]]; then
      [[ $line =~ ^\ \ ([A-Za-z0-9]+)(\ PATH)? ]] || continue
      _lintaro_ini_routines+=("${BASH_REMATCH[1]}")
      [[ ${BASH_REMATCH[2]} ]] && _lintaro_ini_path_routines+=("${BASH_REMATCH[1]}")
    elif [[ $line == usage:* || $line == " "*lintaro-ini* ]]; then
      # The forms: [--existing] --batch FILE, --dump [--format=lines|tsv|json] ...
      for word in $line; do
        word=${word#[} word=${word%]}
        if [[ $word == --format=* ]]; then
          IFS='|' read -r -a _lintaro_ini_formats <<<"${word#--format=}"
          word=--format=
        fi
        [[ $word == --* && " ${_lintaro_ini_options[*]} " != *" $word "* ]] &&
          _lintaro_ini_options+=("$word")
      done
    fi
  done < <("$1" --help 2>/dev/null)
}

_lintaro_ini() {
  local IFS=$' \t\n'
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local before=${COMP_WORDS[COMP_CWORD-2]:-}
  COMPREPLY=()
  local program=${COMP_WORDS[0]}
  command -v "$program" >/dev/null 2>&1 || program=lintaro-ini
  _lintaro_ini_read_help "$program"

  # A format, after --format= (one word, or three where "=" breaks words).
  if [[ $cur == --format=* ]]; then
    COMPREPLY=($(compgen -P --format= -W "${_lintaro_ini_formats[*]}" -- "${cur#--format=}"))
    return
  fi
  if [[ $prev == --format || ($prev == = && $before == --format) ]]; then
    [[ $cur == = ]] && cur=
    COMPREPLY=($(compgen -W "${_lintaro_ini_formats[*]}" -- "$cur"))
    return
  fi
  [[ $prev == --index || $prev == --wait ]] && return

  # What the words before this one chose: a form (--batch, --dump...) or a
  # routine, and how many operands follow it.
  local i word form= routine= operands=0 options=1
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $routine && $options && $word == --* ]]; then
      case $word in
        --) options= ;;
        --format | --index | --wait) [[ ${COMP_WORDS[i+1]} == = ]] && ((i++)); ((i++)) ;;
        --existing | --dry-run | --game | --format=* | --index=* | --wait=*) ;;
        *) form=$word ;;
      esac
    elif [[ -z $form && -z $routine ]]; then
      routine=$word
    else
      ((operands++))
    fi
  done

  # --format= and --index only once --dump is there.
  local firsts=() option
  for option in "${_lintaro_ini_options[@]}"; do
    [[ $option == --format= || $option == --index ]] || firsts+=("$option")
  done
  if [[ -z $form && -z $routine ]]; then
    COMPREPLY=($(compgen -W "${_lintaro_ini_routines[*]} ${firsts[*]}" -- "$cur"))
  elif [[ $cur == --* && $form == --dump ]]; then
    COMPREPLY=($(compgen -W "${_lintaro_ini_options[*]}" -- "$cur"))
    # "--format=" takes its value in the same word.
    [[ ${#COMPREPLY[@]} == 1 && $COMPREPLY == *= ]] && compopt -o nospace 2>/dev/null
  elif [[ $form == --help ]]; then
    ((operands == 0)) && COMPREPLY=($(compgen -W "${_lintaro_ini_routines[*]}" -- "$cur"))
  elif { ((operands == 0)) && [[ $form == --batch || $form == --sections || $form == --dump ||
                                $form == --merge ||
                                " ${_lintaro_ini_path_routines[*]} " == *" $routine "* ]]; } ||
       { ((operands == 1)) && [[ $form == --merge ]]; }; then
    # FILE, and a --merge's MOD.
    # One name a line, so names with spaces stay whole.
    IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _lintaro_ini lintaro-ini
