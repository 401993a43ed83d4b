#!/usr/bin/python3
"""Reads a generated Outlook data file with one reader and compares what it read with the
generator's manifest (one JSON object per item that was meant to be written).

    compare.py --reader NAME --pst FILE --manifest FILE [--work DIR] [--node-modules DIR]
               [--export-tool PATH]

Readers: pypff, pffexport (with pffinfo), readpst, pst-extractor, fernwick. Exit 0 when they
agree, 1 with the differences listed, 77 when the reader is not on this machine.
"""
import argparse
import binascii
import csv
import email
import email.policy
import json
import os
import re
import shutil
import subprocess
import sys
import zlib

SKIP = 77
KINDS = {"IPM.Note": "mail", "IPM.Contact": "contact", "IPM.Appointment": "appointment", "IPM.Task": "task"}


_TABLE = []


def pst_crc(data):
    if not _TABLE:
        for i in range(256):
            c = i
            for _ in range(8):
                c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
            _TABLE.append(c)
    c = 0
    for b in data:
        c = _TABLE[(c ^ b) & 0xFF] ^ (c >> 8)
    return c


def text(s):
    """Bodies compared without line-end differences or trailing blanks."""
    if s is None:
        return None
    if isinstance(s, bytes):
        s = s.decode("utf-8", "replace")
    return "\n".join(line.rstrip() for line in s.replace("\r\n", "\n").strip().split("\n"))


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def need(program):
    if not shutil.which(program):
        skip("%s is not installed" % program)


# --------------------------------------------------------------------------------------------
# Each reader gives a list of items: {"folder", "kind", "subject", ...the fields it shows}.


def read_pypff(args):
    try:
        sys.path.insert(0, "/usr/lib/python3/dist-packages")
        import pypff
    except ImportError:
        skip("python3 pypff is not installed")
    f = pypff.file()
    f.open(args.pst)
    items = []

    def walk(folder, path):
        for m in folder.sub_messages:
            # The message class is not among pypff's attributes: the folder tells the kind.
            item = {"folder": path, "subject": m.subject}
            body = m.plain_text_body
            if path in ("Inbox", "Inbox/Projekty", "Sent Items"):
                item["kind"] = "mail"
                item["sender"] = m.sender_name
                item["body"] = text(body)
                item["html"] = bool(m.html_body)
                item["rtf"] = bool(m.rtf_body)
                atts = []
                for a in m.attachments:
                    data = a.read_buffer(a.size) if a.size else b""
                    atts.append({"size": len(data), "crc": "%08x" % pst_crc(data)})
                item["attachments"] = atts
            items.append(item)
        for sub in folder.sub_folders:
            walk(sub, sub.name if not path else path + "/" + sub.name)

    root = f.get_root_folder()
    for top in root.sub_folders:
        walk(top, "")
    return items


def fields(path):
    out = {}
    with open(path, encoding="utf-8", errors="replace") as fh:
        for line in fh:
            m = re.match(r"^([A-Za-z][A-Za-z0-9 ]*):\t+(.*)$", line.rstrip("\n"))
            if m:
                out.setdefault(m.group(1), m.group(2))
    return out


def read_pffexport(args):
    need("pffexport")
    need("pffinfo")
    info = subprocess.run(["pffinfo", args.pst], capture_output=True, text=True)
    if info.returncode != 0 or "Personal Folder File information" not in info.stdout:
        print("pffinfo failed: " + info.stdout + info.stderr)
        sys.exit(1)
    target = os.path.join(args.work, "pffexport")
    shutil.rmtree(target + ".export", ignore_errors=True)
    run = subprocess.run(["pffexport", "-q", "-m", "all", "-t", target, args.pst], capture_output=True, text=True)
    if run.returncode != 0:
        print("pffexport failed: " + run.stdout + run.stderr)
        sys.exit(1)
    top = os.path.join(target + ".export", "Top of Outlook data file")
    items = []
    for dirpath, dirnames, filenames in os.walk(top):
        name = os.path.basename(dirpath)
        m = re.match(r"^(Message|Contact|Appointment|Task)\d{5}$", name)
        if not m:
            continue
        dirnames[:] = [d for d in dirnames if d == "Attachments"]
        folder = os.path.relpath(os.path.dirname(dirpath), top)
        kind = {"Message": "mail", "Contact": "contact", "Appointment": "appointment", "Task": "task"}[m.group(1)]
        main = {"mail": "OutlookHeaders.txt", "contact": "Contact.txt", "appointment": "Appointment.txt",
                "task": "Task.txt"}[kind]
        f = fields(os.path.join(dirpath, main))
        item = {"folder": folder, "kind": kind, "subject": f.get("Subject")}
        if kind == "mail":
            item["sender"] = f.get("Sender name")
            item["senderEmail"] = f.get("Sender email address")
            with open(os.path.join(dirpath, "Message.txt"), "rb") as fh:
                item["body"] = text(fh.read())
            recipients = {"To": [], "CC": []}
            rpath = os.path.join(dirpath, "Recipients.txt")
            if os.path.exists(rpath):
                with open(rpath, encoding="utf-8") as fh:
                    for block in fh.read().split("\n\n"):
                        r = dict(re.findall(r"^([A-Za-z ]+):\t+(.*)$", block, re.M))
                        if "Display name" in r:
                            recipients.setdefault(r.get("Recipient type", "To"), []).append(
                                {"name": r["Display name"], "email": r.get("Email address")})
            item["to"] = recipients["To"]
            item["cc"] = recipients["CC"]
            atts = []
            adir = os.path.join(dirpath, "Attachments")
            if os.path.isdir(adir):
                for fn in sorted(os.listdir(adir), key=lambda n: int(n.split("_", 1)[0])):
                    with open(os.path.join(adir, fn), "rb") as fh:
                        data = fh.read()
                    atts.append({"name": fn.split("_", 1)[1], "size": len(data), "crc": "%08x" % pst_crc(data)})
            item["attachments"] = atts
        elif kind == "contact":
            item["given"] = f.get("Given name")
            item["surname"] = f.get("Surname")
            item["company"] = f.get("Company name")
            item["email"] = f.get("Email address 1")
            item["mobile"] = f.get("Mobile phone number")
        elif kind == "appointment":
            item["location"] = f.get("Location")
            item["start"] = pff_time(f.get("Start time"))
            item["end"] = pff_time(f.get("End time"))
        elif kind == "task":
            item["due"] = pff_time(f.get("Due date"))
        items.append(item)
    return items


MONTHS = {m: i + 1 for i, m in enumerate("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}


def pff_time(s):
    m = s and re.match(r"^(\w{3}) (\d\d), (\d{4}) (\d\d):(\d\d):(\d\d)", s)
    if not m:
        return None
    return "%s-%02d-%sT%s:%s:%sZ" % (m.group(3), MONTHS[m.group(1)], m.group(2), m.group(4), m.group(5), m.group(6))


def read_readpst(args):
    need("readpst")
    target = os.path.join(args.work, "readpst")
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    run = subprocess.run(["readpst", "-q", "-D", "-S", "-j", "0", "-o", target, args.pst], capture_output=True,
                         text=True)
    if run.returncode != 0:
        print("readpst failed: " + run.stdout + run.stderr)
        sys.exit(1)
    top = os.path.join(target, "Outlook data file")
    items = []
    for dirpath, dirnames, filenames in os.walk(top):
        folder = os.path.relpath(dirpath, top)
        attachments = {}
        for fn in filenames:
            m = re.match(r"^(\d+)-(.*)$", fn)
            if m:
                with open(os.path.join(dirpath, fn), "rb") as fh:
                    data = fh.read()
                attachments.setdefault(int(m.group(1)), []).append(
                    {"name": m.group(2), "size": len(data), "crc": "%08x" % pst_crc(data)})
        for fn in filenames:
            if not fn.isdigit():
                continue
            with open(os.path.join(dirpath, fn), "rb") as fh:
                raw = fh.read()
            if raw.startswith(b"BEGIN:VCARD"):
                card = raw.decode("utf-8")
                n = re.search(r"^N:([^;]*);([^;]*)", card, re.M)
                items.append({"folder": folder, "kind": "contact", "subject": None, "surname": n.group(1),
                              "given": n.group(2), "email": re.search(r"^EMAIL:(.*)$", card, re.M).group(1).strip()})
            elif raw.startswith(b"BEGIN:VCALENDAR"):
                cal = raw.decode("utf-8")

                def get(key):
                    m = re.search(r"^%s[^:]*:(.*)$" % key, cal, re.M)
                    return m.group(1).strip() if m else None

                def when(v):
                    m = v and re.match(r"^(\d{4})(\d\d)(\d\d)T(\d\d)(\d\d)(\d\d)Z$", v)
                    return m and "%s-%s-%sT%s:%s:%sZ" % m.groups()

                items.append({"folder": folder, "kind": "appointment", "subject": get("SUMMARY"),
                              "location": get("LOCATION"), "start": when(get("DTSTART")), "end": when(get("DTEND"))})
            else:
                msg = email.message_from_bytes(raw, policy=email.policy.default)
                item = {"folder": folder, "kind": "mail", "subject": str(msg["Subject"])}
                sender = msg["From"]
                item["sender"] = sender.addresses[0].display_name if sender and sender.addresses else None
                item["senderEmail"] = sender.addresses[0].addr_spec if sender and sender.addresses else None
                plain = msg.get_body(preferencelist=("plain",))
                item["body"] = text(plain.get_content()) if plain else None
                item["html"] = msg.get_body(preferencelist=("html",)) is not None
                item["attachments"] = attachments.get(int(fn), [])
                items.append(item)
    return items


def read_pst_extractor(args):
    if not shutil.which("node"):
        skip("node is missing (Debian's nodejs): pst-extractor is not run")
    if not os.path.isdir(os.path.join(args.node_modules, "pst-extractor")):
        skip("pst-extractor is not installed in %s (scripts/setup.sh installs it)" % args.node_modules)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pst-extractor-dump.js")
    run = subprocess.run(["node", script, args.node_modules, args.pst], capture_output=True, text=True)
    if run.returncode != 0:
        print("pst-extractor failed: " + run.stderr)
        sys.exit(1)
    items = []
    for line in run.stdout.splitlines():
        item = json.loads(line)
        item["kind"] = KINDS.get(item.pop("messageClass"), "?")
        if "body" in item:
            item["body"] = text(item["body"])
        items.append(item)
    return items


def read_fernwick(args):
    tool = args.export_tool
    if not tool or not os.path.exists(tool):
        skip("fernwick-export is not built")
    target = os.path.join(args.work, "fernwick")
    shutil.rmtree(target, ignore_errors=True)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(args.work, "config"),
               QNPLATFORM_ROOT=os.path.join(args.work, "machine"))
    run = subprocess.run([tool, "--store", args.pst, "--all", target, "--encoding", "utf-8"], capture_output=True,
                         text=True, env=env)
    if run.returncode != 0:
        print("fernwick-export failed: " + run.stdout + run.stderr)
        sys.exit(1)
    items = []
    # Each line of its report: the folder, the count, the file.
    for line in run.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) != 3:
            continue
        with open(parts[2], encoding="utf-8-sig", newline="") as fh:
            rows = list(csv.reader(fh))
        for row in rows[1:]:
            items.append({"folder": parts[0], "subject": row[0]})
    return items


READERS = {"pypff": read_pypff, "pffexport": read_pffexport, "readpst": read_readpst,
           "pst-extractor": read_pst_extractor, "fernwick": read_fernwick}

# What each reader does not show, by design of the reader (not of the file).
NOT_SHOWN = {
    # readpst exports no tasks, and its contacts carry no subject.
    "readpst": {"kinds": {"task"}, "fields": {("contact", "subject")}},
    # pst-extractor 1.12 reads a multi-valued string as one count byte and big-endian offsets.
    "pst-extractor": {"fields": {("mail", "categories")}},
}


def quirks(reader, item):
    """What a reader is known to do to a value, undone before comparing."""
    if reader == "readpst":
        # The RTF body comes out as an attachment of its own.
        item["attachments"] = [a for a in item.get("attachments", []) if a.get("name") != "rtf-body.rtf"]
        if item["kind"] != "mail":
            item.pop("attachments")
    return item


def same_subject(reader, got, meant):
    if got == meant:
        return True
    # libpff takes a subject whose first character is U+0100 to U+01FF (its second byte 0x01)
    # for one that starts with a prefix marker, and drops that character.
    return (reader == "pffexport" and meant and 0x100 <= ord(meant[0]) <= 0x1FF and got == meant[1:])


def compare(reader, meant, got):
    problems = []
    omitted = NOT_SHOWN.get(reader, {})
    meant = [m for m in meant if m["kind"] not in omitted.get("kinds", set())]
    by_folder = {}
    for m in meant:
        by_folder.setdefault(m["folder"], []).append(m)
    got_by_folder = {}
    for g in got:
        got_by_folder.setdefault(g["folder"], []).append(g)
    for folder in sorted(set(by_folder) | set(got_by_folder)):
        want, have = by_folder.get(folder, []), got_by_folder.get(folder, [])
        if len(want) != len(have):
            problems.append("%s: %d items meant, %d read" % (folder or "(top)", len(want), len(have)))
    # Items matched by subject (unique in a generated file), or by surname for contacts.
    def key(item):
        if item.get("kind") == "contact" and item.get("surname"):
            return ("contact", item["surname"])
        return (item.get("kind", "?") if item.get("kind") == "contact" else "x", item.get("subject"))

    index = {key(m): m for m in meant}
    for g in got:
        g = quirks(reader, g)
        m = index.get(key(g)) or next((x for x in meant if same_subject(reader, g.get("subject"), x["subject"])), None)
        if m is None:
            problems.append("%s: an item not meant: %r" % (g["folder"], g.get("subject")))
            continue
        if g["folder"] != m["folder"]:
            problems.append("%r: in %s, meant in %s" % (g.get("subject"), g["folder"], m["folder"]))
        for field, value in g.items():
            if field in ("folder",) or (m["kind"], field) in omitted.get("fields", set()):
                continue
            if field not in m:
                continue
            want = m[field]
            if field == "body":
                want = text(want)
            if field == "subject" and same_subject(reader, value, want):
                continue
            if field == "attachments":
                # Only what the reader shows of each attachment, in any order.
                if len(want) == len(value):
                    want = sorted(({k: a[k] for k in b} for a, b in zip(want, value)), key=lambda a: a["crc"])
                    value = sorted(value, key=lambda a: a["crc"])
            if field in ("to", "cc") and value and "email" not in value[0]:
                want = [{"name": p["name"]} for p in want]
            if isinstance(want, float) or isinstance(value, float):
                if abs(float(want) - float(value or 0)) > 1e-6:
                    problems.append("%r: %s is %r, meant %r" % (m["subject"], field, value, want))
                continue
            if value != want:
                problems.append("%r: %s is %r, meant %r" % (m["subject"], field, value, want))
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--reader", required=True, choices=sorted(READERS))
    p.add_argument("--pst", required=True)
    p.add_argument("--manifest", required=True)
    p.add_argument("--work", default=None)
    p.add_argument("--node-modules", default="")
    p.add_argument("--export-tool", default="")
    args = p.parse_args()
    args.work = args.work or os.path.dirname(os.path.abspath(args.pst))
    with open(args.manifest, encoding="utf-8") as fh:
        meant = [json.loads(line) for line in fh if line.strip()]
    got = READERS[args.reader](args)
    problems = compare(args.reader, meant, got)
    for line in problems[:40]:
        print(line)
    if len(problems) > 40:
        print("... and %d more" % (len(problems) - 40))
    print("%s: %d items read, %d meant, %d differences" % (args.reader, len(got), len(meant), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
