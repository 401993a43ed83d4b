#include "engine/CsvLineWriter.h"

#include "mapi/QnException.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"
#include "resources/resource.h"
#include "ui/ResourceText.h"

namespace {

std::string FormatPath(const std::string& pattern, const std::string& path) {
    std::string out;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '%' && k + 1 < pattern.size() && pattern[k + 1] == 's') {
            out += path;
            ++k;
        } else if (pattern[k] == '%' && k + 1 < pattern.size() && pattern[k + 1] == '%') {
            out += '%';
            ++k;
        } else {
            out += pattern[k];
        }
    }
    return out;
}

bool HasLeadBytes(UINT codePage) {
    CPINFO info{};
    return codePage != CP_UTF8 && GetCPInfo(codePage, &info) && info.MaxCharSize == 2;
}

} // namespace

CCsvLineWriter::CCsvLineWriter(const CSettings& settings, const CCsvText& text)
    : qualifier_(settings.qualifier), separator_(settings.separator),
      replaceLineBreaks_(settings.replaceLineBreaks),
      replacement_(text.FromAnsi(settings.lineBreakReplacement)),
      separatorText_(text.FromAnsi(std::string(1, settings.separator))),
      qualifierText_(text.FromAnsi(std::string(1, settings.qualifier))),
      doubleByte_(HasLeadBytes(text.CodePage())), wideOptions_(qualifierText_.size() != 1) {}

std::string CCsvLineWriter::Quote(std::string_view text) const {
    std::string out;
    AppendQuoted(out, text);
    return out;
}

// Line breaks first (carriage returns go, line feeds become the replacement), then every
// qualifier doubled, those that the replacement brought included.
void CCsvLineWriter::AppendQuoted(std::string& out, std::string_view text) const {
    if (text.empty()) return;
    if (wideOptions_) {
        AppendQuotedByText(out, text);
        return;
    }
    if (doubleByte_) {
        AppendQuotedByCharacter(out, text);
        return;
    }
    // Runs without a qualifier or line break are copied whole.
    out += qualifier_;
    size_t run = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const bool lineBreak = replaceLineBreaks_ && (c == '\r' || c == '\n');
        if (c != qualifier_ && !lineBreak) continue;
        out.append(text.data() + run, k - run);
        run = k + 1;
        if (!lineBreak) {
            out += qualifier_;
            out += qualifier_;
        } else if (c == '\n') {
            for (const char r : replacement_) {
                out += r;
                if (r == qualifier_) out += qualifier_;
            }
        } // a carriage return goes
    }
    out.append(text.data() + run, text.size() - run);
    out += qualifier_;
}

// The same under a double-byte code page, walking characters (one or two bytes) rather than bytes,
// so that a trail byte is never taken for a line break or a qualifier.
void CCsvLineWriter::AppendQuotedByCharacter(std::string& out, std::string_view text) const {
    auto forEachChar = [](std::string_view s, auto&& visit) {
        for (size_t k = 0; k < s.size(); ++k) {
            const bool pair = IsDBCSLeadByte(static_cast<BYTE>(s[k])) && k + 1 < s.size();
            visit(s.data() + k, pair ? 2u : 1u);
            if (pair) ++k;
        }
    };
    std::string replaced;
    if (replaceLineBreaks_) {
        replaced.reserve(text.size());
        forEachChar(text, [&](const char* c, size_t n) {
            if (n == 1 && *c == '\r') return;
            if (n == 1 && *c == '\n')
                replaced += replacement_;
            else
                replaced.append(c, n);
        });
    }
    const std::string_view body = replaceLineBreaks_ ? std::string_view(replaced) : text;
    out += qualifier_;
    forEachChar(body, [&](const char* c, size_t n) {
        out.append(c, n);
        if (n == 1 && *c == qualifier_) out += qualifier_;
    });
    out += qualifier_;
}

// The same where the qualifier takes more than one byte (a letter of the ANSI code page in a
// UTF-8 file): the qualifier is a text searched for. UTF-8 never holds one character's bytes
// inside another's.
void CCsvLineWriter::AppendQuotedByText(std::string& out, std::string_view text) const {
    std::string body;
    body.reserve(text.size());
    for (const char c : text) {
        if (replaceLineBreaks_ && c == '\r') continue;
        if (replaceLineBreaks_ && c == '\n')
            body += replacement_;
        else
            body += c;
    }
    out += qualifierText_;
    for (size_t k = 0; k < body.size();) {
        if (body.compare(k, qualifierText_.size(), qualifierText_) == 0) {
            out += qualifierText_;
            out += qualifierText_;
            k += qualifierText_.size();
        } else {
            out += body[k++];
        }
    }
    out += qualifierText_;
}

void CCsvLineWriter::StartLine() {
    line_.clear();
    lineHasField_ = false;
}

void CCsvLineWriter::AddField(std::string_view text) {
    if (lineHasField_) line_ += separatorText_;
    lineHasField_ = true;
    AppendQuoted(line_, text);
}

void CCsvLineWriter::Create(const std::string& path) {
    path_ = path;
    fileSize_ = 0;
    if (file_.Create(path)) return;
    DWORD code = GetLastError();
    Error::QnExceptionCommon error(QN_ERROR_SITE_NAMED("Exporter", "CExporter::Proceed"));
    error.SetCode(static_cast<HRESULT>(code));
    error.SetMessage(FormatPath(LoadStringText(IDS_CANNOT_OPEN_FILE), path));
    throw error;
}

void CCsvLineWriter::WriteByteOrderMark() {
    Write("\xEF\xBB\xBF", 3);
}

void CCsvLineWriter::WriteLine() {
    const size_t length = line_.size();
    line_ += "\r\n";
    Write(line_, length);
}

// Writes `bytes` in one call; `lineLength` of them stay in the line buffer whatever happens.
void CCsvLineWriter::Write(const std::string& bytes, size_t lineLength) {
    const bool written = file_.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
    const size_t size = bytes.size();
    if (&bytes == &line_) line_.resize(lineLength);
    if (written) {
        fileSize_ += size;
        return;
    }
    DWORD code = GetLastError();
    if (file_.InPlace()) {
        LONG high = static_cast<LONG>(fileSize_ >> 32);
        if (SetFilePointer(file_.Handle(), static_cast<LONG>(fileSize_ & 0xFFFFFFFF), &high, FILE_BEGIN) !=
            INVALID_FILE_SIZE)
            SetEndOfFile(file_.Handle());
    }
    Error::QnExceptionCommon error(QN_ERROR_SITE_NAMED("Exporter", "CExporter::Proceed"));
    error.SetCode(static_cast<HRESULT>(code ? code : ERROR_WRITE_FAULT));
    error.SetMessage(FormatPath(LoadStringText(IDS_CANNOT_WRITE_FILE), path_));
    throw error;
}

void CCsvLineWriter::Commit() {
    if (file_.Commit()) return;
    DWORD code = GetLastError();
    Error::QnExceptionCommon error(QN_ERROR_SITE_NAMED("Exporter", "CExporter::Proceed"));
    error.SetCode(static_cast<HRESULT>(code ? code : ERROR_WRITE_FAULT));
    error.SetMessage(FormatPath(LoadStringText(IDS_CANNOT_REPLACE_FILE), path_));
    throw error;
}
