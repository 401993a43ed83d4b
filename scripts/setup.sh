#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need. Safe to run again: it installs
# only what is missing. Uses apt-get as root, through sudo otherwise.
set -euo pipefail

packages=(
  cmake make g++ pkg-config libpff-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  binutils-mingw-w64-x86-64 mingw-w64-tools clang libclang-rt-14-dev
  qt6-base-dev qt6-translations-l10n xvfb xauth fonts-dejavu-core
  pff-tools locales
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 nsis
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686 osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The locales that a Polish and an English desktop run under; tests run under the Polish one.
locales=(pl_PL en_US)
missing_locales=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "$l.utf-\?8" || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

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
