#!/usr/bin/env bash
# The layering check against a small tree of its own: each kind of broken include is reported,
# and the includes that the rules allow are not. Run by scripts/test.sh with the check itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() { # file, line
  mkdir -p "$tree/$(dirname "$1")"
  printf '%s\n' "$2" >>"$tree/$1"
}
# Broken: the platform includes the add-in (both spellings); Qt outside the GUI emulation (three
# spellings); a private header from another folder (by path and by a bare name).
put src/engine/Exporter.h '#pragma once'
put platform/win/Planted.cpp '#include "engine/Exporter.h"'
put platform/com/Planted.cpp '  #  include "src/engine/Exporter.h"'
put platform/mapi/Planted.cpp '#include <QString>'
put src/engine/PlantedQt.cpp '#include <QtWidgets/QWidget>'
put fuzz/planted.cpp '#include <QtCore>'
put platform/mapi/Store.h '// Private to platform/mapi: only its own sources and tests include this file.'
put src/engine/PlantedPrivate.cpp '#include "platform/mapi/Store.h"'
put host/planted/Bare.cpp '#include "Store.h"'
# Allowed: Qt in the GUI emulation, names that only start with "Q", the platform's own headers, a
# private header in its folder and its tests, a bare name that is the includer's own header.
put platform/gui/Window.cpp '#include <QWidget>'
put host/qnoutlook/qnoutlook.cpp '#include <QApplication>'
put tests/platform/gui/GuiTest.cpp '#include <QMainWindow>'
put platform/outlook/Ribbon.cpp '#include "QnRibbonXml.h"'
put platform/outlook/Ribbon.cpp '#include "platform/mapi/MAPIDefs.h"'
put platform/mapi/Session.cpp '#include "platform/mapi/Store.h"'
put platform/mapi/Session.cpp '#include "Store.h"'
put tests/platform/mapi/ProviderTest.cpp '#include "platform/mapi/Store.h"'
put host/other/Store.h '#pragma once'
put host/other/Own.cpp '#include "Store.h"'

if out=$(bash "$here/check-layering.sh" "$tree" 2>&1); then
  echo "check-layering-test: the planted includes were not reported" >&2
  exit 1
fi
reported=$(printf '%s\n' "$out" | sed -nE 's/^check-layering: ([^:]+):.*/\1/p' | sort | tr '\n' ' ')
expected="fuzz/planted.cpp host/planted/Bare.cpp platform/com/Planted.cpp platform/mapi/Planted.cpp platform/win/Planted.cpp src/engine/PlantedPrivate.cpp src/engine/PlantedQt.cpp "
if [ "$reported" != "$expected" ]; then
  echo "check-layering-test: reported  $reported" >&2
  echo "check-layering-test: expected  $expected" >&2
  printf '%s\n' "$out" >&2
  exit 1
fi
echo "check-layering-test: every planted include reported, nothing else"
