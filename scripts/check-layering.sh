#!/usr/bin/env bash
# Checks the layering of the sources (run by scripts/test.sh before the suite):
#  - platform/ includes nothing of the add-in (src/ and its folders: "engine/...", "ui/...");
#  - only the GUI emulation includes Qt: platform/gui, the qnoutlook program (host/qnoutlook)
#    and the dialog framework's own tests (tests/platform/gui);
#  - a private header, one whose first lines say "// Private to <folder>", is included only
#    from that folder and its tests (tests/<folder>).
# Prints each include that breaks a rule and exits with 1; 0 when there is none.
# Usage: check-layering.sh [ROOT] (the repository by default).
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

status=0
fail() { # file:line:text, rule
  echo "check-layering: $1" >&2
  echo "  $2" >&2
  status=1
}

sources() { # folders... : the C and C++ sources and headers under them
  local dir
  for dir in "$@"; do
    [ -d "$dir" ] && find "$dir" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print
  done | sort
  return 0
}

# The add-in's headers are included as "src/..." or relative to src/ ("engine/Exporter.h").
src_dirs=src
for dir in src/*/; do
  [ -d "$dir" ] && src_dirs="$src_dirs|$(basename "$dir")"
done
while IFS= read -r hit; do
  [ -n "$hit" ] && fail "$hit" "platform/ includes nothing of the add-in (src/)"
done < <(sources platform | xargs -r grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(\.\./)*($src_dirs)/" || true)

# Qt's headers: <QWidget>, <QtWidgets/QWidget>, <QtCore>, <qglobal.h>.
qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Qt[A-Za-z]*/)?(Q[A-Z]|Qt[A-Za-z]*[>"]|q[a-z]+\.h>)'
while IFS= read -r hit; do
  case $hit in
  platform/gui/* | host/qnoutlook/* | tests/platform/gui/*) ;;
  *) [ -n "$hit" ] && fail "$hit" "only the GUI emulation (platform/gui, host/qnoutlook) includes Qt" ;;
  esac
done < <(sources src platform host bench fuzz tests | xargs -r grep -HnE "$qt_include" || true)

# Private headers.
while IFS= read -r header; do
  owner=$(head -n 5 "$header" | sed -nE 's|^// Private to ([A-Za-z0-9_/]+).*|\1|p' | head -n 1)
  [ -n "$owner" ] || continue
  name=$(basename "$header")
  rel=${header#"$owner"/}
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    file=${hit%%:*}
    case $hit in
    "$owner"/* | tests/"$owner"/*) continue ;;
    esac
    # A bare name from another folder is that folder's own header when it has one.
    if [[ $hit =~ \"$name\" ]] && [ -e "$(dirname "$file")/$name" ]; then continue; fi
    fail "$hit" "$header is private to $owner"
  done < <(sources src platform host bench fuzz tests |
           xargs -r grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*/)?${owner##*/}/${rel//./\\.}\"|^[[:space:]]*#[[:space:]]*include[[:space:]]*\"${name//./\\.}\"" || true)
done < <(sources platform src host)

exit $status
