#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need. Safe to run again: it installs
# only what is missing. Uses apt-get as root, through sudo otherwise. Then puts the npm reader of
# Outlook data files that the reader-agreement test runs (pst-extractor, a pinned version) into
# the build folder ($QN_BUILD_DIR, build/ by default), with Debian's nodejs and npm.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
node_dir="${QN_BUILD_DIR:-$root/build}/node"
pst_extractor=pst-extractor@1.12.0

packages=(
  cmake make g++ pkg-config libpff-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  binutils-mingw-w64-x86-64 mingw-w64-tools clang libclang-rt-14-dev
  qt6-base-dev qt6-translations-l10n xvfb xauth fonts-dejavu-core
  pff-tools pst-utils python3-pypff locales
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 nsis
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686 osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node and npm by their commands: a machine may have them from elsewhere than Debian's packages.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
# The locales that a Polish and an English desktop run under; tests run under the Polish one.
locales=(pl_PL en_US)
missing_locales=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "$l.utf-\?8" || missing_locales+=("$l")
done

# The npm reader, in the build folder only (never global); skipped without npm or the registry.
install_node_reader() {
  [ -f "$node_dir/node_modules/pst-extractor/package.json" ] &&
    grep -q "\"version\": \"${pst_extractor#*@}\"" "$node_dir/node_modules/pst-extractor/package.json" && return 0
  command -v npm >/dev/null 2>&1 || { echo "setup: npm is missing; the npm reader is not installed" >&2; return 0; }
  mkdir -p "$node_dir"
  echo "setup: installing $pst_extractor into $node_dir" >&2
  npm install --prefix "$node_dir" --no-save --no-audit --no-fund --ignore-scripts "$pst_extractor" >/dev/null ||
    echo "setup: $pst_extractor could not be installed; the reader-agreement test will skip it" >&2
}

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ]; then
  install_node_reader
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
for l in "${missing_locales[@]}"; do
  echo "setup: generating the locale $l.UTF-8" >&2
  "${as_root[@]}" localedef -i "$l" -f UTF-8 "$l.UTF-8"
done
install_node_reader
