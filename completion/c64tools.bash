# Bash completion for the six tools of c64tools: kestro, fennik, marlok,
# turven, d64dir and lzh2d64. One script serves all six; it is installed under each
# tool's name in bash-completion's folder, which loads it when that tool is
# first completed, and it may as well be sourced by hand.

# The current word as the shell will pass it, quotes and backslashes taken
# away, so that compgen matches it against file names; in REPLY.
_c64tools_dequote() {
  local word=$1 out="" i
  for ((i = 0; i < ${#word}; i++)); do
    case ${word:i:1} in
      \\) i=$((i + 1)); out+=${word:i:1} ;;
      \" | \') ;;
      *) out+=${word:i:1} ;;
    esac
  done
  REPLY=$out
}

# The files that begin with the current word and end in one of the suffixes
# given, in any letter case (every file when none is given), and every
# directory, to go down into.
_c64tools_files() {
  local f lower suffix
  compopt -o filenames 2>/dev/null
  while IFS= read -r f; do
    if [ $# -eq 0 ] || [ -d "$f" ]; then
      COMPREPLY+=("$f")
      continue
    fi
    lower=${f,,}
    for suffix; do
      if [[ $lower == *"$suffix" ]]; then
        COMPREPLY+=("$f")
        break
      fi
    done
  done < <(compgen -f -- "$cur")
}

_c64tools_dirs() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

_c64tools_options() {
  [[ $cur == -* ]] || return 1
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
  # An option that ends in "=" has its value joined to it: no blank behind.
  if [ ${#COMPREPLY[@]} -eq 1 ] && [[ ${COMPREPLY[0]} == *= ]]; then
    compopt -o nospace 2>/dev/null
  fi
  return 0
}

# A word that redirects: the next word is its file.
_c64tools_redirection() {
  case $1 in
    \> | \>\> | \< | \>\| | \&\> | \&\>\> | [0-9]\> | [0-9]\>\> | [0-9]\<) return 0 ;;
  esac
  return 1
}

# complete -F: $1 is the tool, the words are in COMP_WORDS. The four old
# tools take --help, -h or --version only as their one argument, and any
# other word as an argument (kestro's --list before its directory aside);
# d64dir takes options up to "--".
_c64tools() {
  local tool=${1##*/} cur prev="" word i args=0 options=0
  local old_options="--help -h --version"
  local d64dir_options="-l --lower -b --bam -q --quiet -x --extract= --no-limit --json -h --help --version"
  local lzh2d64_options="-j -u -o --keep --json -h --help --version"
  _c64tools_dequote "${COMP_WORDS[COMP_CWORD]}"
  cur=$REPLY
  [ "$COMP_CWORD" -eq 0 ] || prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if _c64tools_redirection "$prev"; then
    _c64tools_files
    return
  fi
  [ "$tool" != d64dir ] && [ "$tool" != lzh2d64 ] || options=1
  # The arguments before the current word; options and redirections aside.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if _c64tools_redirection "$word"; then
      i=$((i + 1))
    elif [ "$options" -eq 1 ] && [ "$word" = -- ]; then
      options=0
    elif [ "$options" -eq 0 ] || [[ $word != -?* ]]; then
      args=$((args + 1))
    fi
  done
  case $tool in
    kestro)
      # --list is followed by the directory alone.
      if [ "$args" -eq 1 ] && [ "$COMP_CWORD" -eq 2 ] && [ "${COMP_WORDS[1]}" = --list ]; then
        _c64tools_dirs
        return
      fi
      [ "$args" -eq 0 ] || return
      _c64tools_options "--list $old_options" || _c64tools_dirs
      ;;
    fennik)
      [ "$args" -eq 0 ] || return
      _c64tools_options "$old_options" || _c64tools_files .lzh .lha
      ;;
    marlok | turven)
      # marlok's third argument is the load address, which names no file.
      [ "$args" -lt 2 ] || return
      { [ "$args" -eq 0 ] && _c64tools_options "$old_options"; } || _c64tools_files
      ;;
    d64dir)
      # -x DIR and --extract=DIR take a directory; the shell parts the
      # latter at "=" (COMP_WORDBREAKS), or leaves it whole.
      if [ "$options" -eq 1 ]; then
        if [ "$prev" = -x ] || { [ "$prev" = --extract ] && [ "$cur" = = ]; }; then
          [ "$cur" != = ] || cur=""
          _c64tools_dirs
          return
        fi
        if [ "$prev" = = ] && [ "$COMP_CWORD" -ge 2 ] && [ "${COMP_WORDS[COMP_CWORD - 2]}" = --extract ]; then
          _c64tools_dirs
          return
        fi
        if [[ $cur == --extract=* ]]; then
          cur=${cur#--extract=}
          _c64tools_dirs
          COMPREPLY=("${COMPREPLY[@]/#/--extract=}")
          return
        fi
      fi
      { [ "$options" -eq 1 ] && _c64tools_options "$d64dir_options"; } || _c64tools_files .d64
      ;;
    lzh2d64)
      # -o takes a directory, -j a number (nothing to complete).
      if [ "$options" -eq 1 ] && [ "$prev" = -o ]; then
        _c64tools_dirs
        return
      fi
      [ "$options" -eq 0 ] || [ "$prev" != -j ] || return
      { [ "$options" -eq 1 ] && _c64tools_options "$lzh2d64_options"; } || _c64tools_files .lzh .lha
      ;;
  esac
}

complete -F _c64tools kestro fennik marlok turven d64dir lzh2d64
