#!/usr/bin/env bash
# Signs Windows modules and installers in place with Debian's osslsigncode (Authenticode, SHA-256)
# when a certificate is given, and does nothing otherwise (an unsigned build):
#
#   QN_SIGN_CERT  the certificate (PEM or DER; with its chain for a real release)
#   QN_SIGN_KEY   its private key (PEM or DER)
#   QN_SIGN_PASS  the key's password, if it has one (from the environment only)
#   QN_SIGN_TIMESTAMP  a time-stamping server's URL (a release's signature outlives its
#                 certificate); none when unset
#
#   sign-windows.sh FILE...
set -euo pipefail
[ -n "${QN_SIGN_CERT:-}" ] || exit 0
: "${QN_SIGN_KEY:?QN_SIGN_CERT is set but QN_SIGN_KEY is not}"
for file in "$@"; do
  args=(sign -certs "$QN_SIGN_CERT" -key "$QN_SIGN_KEY" -h sha256 -n "Brantwell Fernwick"
        -i "https://brantwell.example/fernwick")
  [ -n "${QN_SIGN_PASS:-}" ] && args+=(-pass "$QN_SIGN_PASS")
  [ -n "${QN_SIGN_TIMESTAMP:-}" ] && args+=(-ts "$QN_SIGN_TIMESTAMP")
  rm -f "$file.signed"
  osslsigncode "${args[@]}" -in "$file" -out "$file.signed" >/dev/null
  mv -f "$file.signed" "$file"
done
