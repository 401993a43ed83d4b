#!/bin/bash
# Signing as the build does it (scripts/sign-windows.sh), with a throw-away certificate made here:
# the add-in, its modules (64- and 32-bit) and the installer (with the uninstaller inside) built again into a
# folder of their own with the certificate in the environment, each signature verified by
# osslsigncode against that certificate, and the signed add-in still registered by Wine's
# regsvr32. The ordinary build, without a certificate, is not signed.
#
#   signing.sh SOURCE_DIR BUILD_DIR
set -u
root=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qnsign.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brantwell Software (test)" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || { echo "openssl failed"; exit 1; }

setup=$(ls "$build"/QnFernwick-*-setup.exe | head -1)
mkdir -p "$work/x86"
modules=(QnFernwickExt.dll ResEN.dll QnRes.dll QnResEN.dll x86/QnFernwickExt.dll x86/ResEN.dll x86/QnRes.dll x86/QnResEN.dll)
for f in "${modules[@]}" "$(basename "$setup")"; do
  osslsigncode verify -in "$build/$f" >/dev/null 2>&1 && fail "$f of the build without a certificate is signed"
  cp "$build/$f" "$work/$f"
done

export QN_SIGN_CERT=$work/cert.pem QN_SIGN_KEY=$work/key.pem
bash "$root/scripts/sign-windows.sh" "$work"/*.dll "$work"/x86/*.dll || fail "signing the modules"
version=$(basename "$setup" | sed 's/^QnFernwick-\(.*\)-setup.exe$/\1/')
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DBUILD="$work" -DOUTFILE="$work/setup.exe" \
  -DSIGN="$root/scripts/sign-windows.sh" "$root/packaging/QnFernwick.nsi" >/dev/null || fail "makensis"
for f in "${modules[@]}" setup.exe; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/$f" 2>&1 | grep -q "Signature verification: ok" ||
    fail "$f: $(osslsigncode verify -CAfile "$work/cert.pem" -in "$work/$f" 2>&1 | tail -3)"
done

# The uninstaller inside the installer, as the installer writes it out.
source "$root/tests/windows/wine-prefix.sh"
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$prefix" "$work"' EXIT
wine reg add 'HKLM\Software\Classes\Outlook.Application\CLSID' /ve /d '{0006F03A-0000-0000-C000-000000000046}' /f \
  >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Office\ClickToRun\Configuration' /v Platform /d x64 /f /reg:64 >/dev/null 2>&1
wine "$work/setup.exe" /S /CurrentUser || fail "the signed installer"
wineserver -w
installed=$(find "$prefix/drive_c/users" -type d -path '*/Programs/Brantwell Fernwick' | head -1)
for f in QnFernwickExt.dll uninstall.exe; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$installed/$f" 2>&1 | grep -q "Signature verification: ok" ||
    fail "the installed $f is not signed"
done
wine reg query 'HKCU\Software\Classes\CLSID\{52B2003D-6A23-47C3-81F4-86EA37EA58BA}\InprocServer32' >/dev/null 2>&1 ||
  fail "the signed add-in was not registered"
exit $status
