#!/bin/bash
# Runs signal-export.txt over a mailbox of many mails made here (long enough for the signal to
# come during the run): run-script.sh ARGS... with the store appended.
set -eu
store=$(mktemp "${TMPDIR:-/tmp}/qnoutlook-big.XXXXXX.json")
trap 'rm -f "$store"' EXIT
{
  printf '{"store": {"name": "Big"}, "folders": [{"name": "Inbox", "class": "IPF.Note", "items": ['
  for ((k = 1; k <= 40000; k++)); do
    [ "$k" -gt 1 ] && printf ','
    printf '{"class": "IPM.Note", "props": {"PR_SUBJECT": "Wiadomość %d"}}' "$k"
  done
  printf ']}]}\n'
} >"$store"
bash "$(dirname "$0")/run-script.sh" "$@" --store "$store"
