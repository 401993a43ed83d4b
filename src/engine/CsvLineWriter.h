// The CSV side of an export: fields quoted by the user's options (qualifier, separator, line-break
// replacement) into one line buffer, and each line handed to the file in one write call.
#pragma once

#include <string>
#include <string_view>

#include "engine/CsvText.h"
#include "persist/QnReplacingFile.h"
#include "persist/Settings.h"

class CCsvLineWriter {
public:
    // Takes the CSV options of `settings` (kept in the ANSI code page), turned into the file's
    // code page, that of `text` (the ANSI code page when none is given; looked at once, here).
    explicit CCsvLineWriter(const CSettings& settings, const CCsvText& text = CCsvText());

    // An empty text stays empty (no qualifiers); any other is put between qualifiers, with line
    // breaks replaced when the options say so and every qualifier doubled. The text is in the
    // file's code page.
    std::string Quote(std::string_view text) const;

    // The line being built: StartLine empties it, AddField appends the separator (except before
    // the first field) and the quoted text.
    void StartLine();
    void AddField(std::string_view text);
    const std::string& Line() const { return line_; }

    // Opens the file for `path`: a new file beside a regular one (or where there is none yet), which
    // replaces it at Commit; anything else (a device, a pipe) in place. Throws
    // Error::QnExceptionCommon with the system's error when it cannot.
    void Create(const std::string& path);
    // Writes the byte-order mark of UTF-8 (EF BB BF), before the first line. Throws as WriteLine.
    void WriteByteOrderMark();
    // Writes the line and "\r\n" in one call. A write that fails or writes short (a full disk)
    // throws Error::QnExceptionCommon with the system's error; written in place, the file is first
    // cut back to the last whole line.
    void WriteLine();
    // Puts the file in place of the earlier one; throws Error::QnExceptionCommon when it cannot
    // (the earlier file then stays as it was).
    void Commit();
    // Drops what was written; the earlier file stays as it was (written in place, the whole lines
    // written stay).
    void Abandon() { file_.Abandon(); }
    bool InPlace() const { return file_.InPlace(); }
    bool TargetExisted() const { return file_.TargetExisted(); }

private:
    void AppendQuoted(std::string& out, std::string_view text) const;
    void AppendQuotedByCharacter(std::string& out, std::string_view text) const;
    void AppendQuotedByText(std::string& out, std::string_view text) const;
    void Write(const std::string& bytes, size_t lineLength);

    char qualifier_;
    char separator_;
    bool replaceLineBreaks_;
    std::string replacement_;
    std::string separatorText_, qualifierText_; // in the file's code page
    bool doubleByte_;  // the file's code page has lead bytes: walk characters, not bytes
    bool wideOptions_; // the qualifier is more than one byte in the file's code page (UTF-8)
    std::string line_;
    bool lineHasField_ = false;
    QnReplacingFile file_;
    std::string path_;
    ULONGLONG fileSize_ = 0; // bytes of whole lines in the file
};
