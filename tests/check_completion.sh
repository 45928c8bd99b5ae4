#!/usr/bin/env bash
# Sources the bash completion and asks it what bash would ask it: for each
# command line typed so far, the words it offers.
#
#   check_completion.sh COMPLETION_FILE TABLE_DIR
set -uo pipefail
completion=$1 tables=$2
# The completion finds the installed tables beside itself: lay them out so.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/share/bash-completion/completions" "$root/share/varnox/tables" "$root/work/tabs"
cp "$completion" "$root/share/bash-completion/completions/varnox"
cp "$tables"/*.tbl "$root/share/varnox/tables/"
touch "$root/work/my.tbl"
cd "$root/work"
# shellcheck disable=SC1091
source "$root/share/bash-completion/completions/varnox"
complete -p varnox >/dev/null || { echo "no completion registered for varnox"; exit 1; }
compopt() { :; }  # only a completion bash itself runs may change options

fail=0
offers() {
    local typed=$1 expected=$2
    COMP_LINE=$typed COMP_POINT=${#typed}
    COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
    read -ra COMP_WORDS <<< "$typed"
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    [[ "$typed" == *" " ]] && COMP_CWORD=${#COMP_WORDS[@]}
    COMPREPLY=()
    _varnox
    # Bash sorts what it shows: the order offered does not count.
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
    expected=$(printf '%s\n' $expected | sort | xargs)
    if [ "$got" != "$expected" ]; then
        echo "'$typed': offered '$got', expected '$expected'"
        fail=1
    fi
}
tabledir=$(cd "$root/share/varnox/tables" && pwd)
offers "varnox /Up" "/Upper"
offers "varnox -hex" "-HexDump"
offers "varnox /Search" "/SearchText /SearchTextCS"
offers "varnox /Upper /Rem" "/RemoveDupLines"
offers "varnox --v" "--version"
offers "varnox /Upper --h" ""
offers "varnox -BinToTxt:" "Compact"
offers "varnox -bintotxt:c" "Compact"
offers "varnox /TxtToBin:" "A E"
offers "varnox -HexDump:" "A E $tabledir/cp037.tbl $tabledir/cp1047.tbl $tabledir/cp1140.tbl $tabledir/cp500.tbl my.tbl tabs/"
offers "varnox -HexDump:m" "my.tbl"
offers "varnox /SearchText /U" ""
offers "varnox -HexDump:A /Up" ""
offers "varnox /BlankLine:" ""
# Where a colon does not break words, the whole word is offered.
COMP_WORDBREAKS=$' \t\n'
COMP_LINE="varnox /TxtToBin:" COMP_POINT=17
_varnox
[ "${COMPREPLY[*]}" = "/TxtToBin:A /TxtToBin:E" ] || { echo "without ':' breaks: '${COMPREPLY[*]}'"; fail=1; }
[ "$fail" = 0 ] && echo "completion: every case offers what it should"
exit "$fail"
