// Prints every item of an Outlook data file as npm's pst-extractor reads it, one JSON object a
// line: node pst-extractor-dump.js NODE_MODULES_DIR FILE.pst
'use strict';
const path = require('path');
const zlib = require('zlib');
const { PSTFile } = require(path.join(process.argv[2], 'pst-extractor'));

function crc32(buf) {
    // The CRC the generator's manifest gives: the reflected polynomial, no initial or final inversion.
    let table = crc32.table;
    if (!table) {
        table = crc32.table = new Uint32Array(256);
        for (let i = 0; i < 256; i++) {
            let c = i;
            for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
            table[i] = c >>> 0;
        }
    }
    let crc = 0;
    for (const b of buf) crc = (table[(crc ^ b) & 0xff] ^ (crc >>> 8)) >>> 0;
    return crc.toString(16).padStart(8, '0');
}

function iso(d) {
    return d ? d.toISOString().replace(/\.\d{3}Z$/, 'Z') : null;
}

function walk(folder, names) {
    const here = names.join('/');
    if (folder.contentCount > 0) {
        for (let item = folder.getNextChild(); item; item = folder.getNextChild()) {
            const out = { folder: here, messageClass: item.messageClass, subject: item.subject };
            const cls = item.messageClass || '';
            if (cls === 'IPM.Note') {
                out.sender = item.senderName;
                out.senderEmail = item.senderEmailAddress;
                out.body = item.body;
                out.html = !!item.bodyHTML;
                out.rtf = !!item.bodyRTF;
                out.to = [];
                out.cc = [];
                for (let k = 0; k < item.numberOfRecipients; k++) {
                    const r = item.getRecipient(k);
                    (r.recipientType === 2 ? out.cc : out.to).push({ name: r.displayName, email: r.emailAddress });
                }
                out.attachments = [];
                for (let k = 0; k < item.numberOfAttachments; k++) {
                    const a = item.getAttachment(k);
                    const s = a.fileInputStream;
                    const data = Buffer.alloc(s ? s.length.toNumber ? s.length.toNumber() : Number(s.length) : 0);
                    if (s) s.readCompletely(data);
                    out.attachments.push({ name: a.longFilename, size: data.length, crc: crc32(data) });
                }
                out.categories = item.colorCategories;
            } else if (cls === 'IPM.Contact') {
                out.given = item.givenName;
                out.surname = item.surname;
                out.company = item.companyName;
                out.email = item.email1EmailAddress;
                out.mobile = item.mobileTelephoneNumber;
            } else if (cls === 'IPM.Appointment') {
                out.start = iso(item.startTime);
                out.end = iso(item.endTime);
                out.location = item.location;
            } else if (cls === 'IPM.Task') {
                out.due = iso(item.taskDueDate);
                out.status = item.taskStatus;
                out.percent = item.percentComplete;
            }
            process.stdout.write(JSON.stringify(out) + '\n');
        }
    }
    if (folder.hasSubfolders)
        for (const sub of folder.getSubFolders()) walk(sub, names.concat([sub.displayName]));
}

const pst = new PSTFile(process.argv[3]);
const root = pst.getRootFolder();
// The items are under the IPM subtree, the root's one folder.
for (const top of root.getSubFolders()) walk(top, []);
