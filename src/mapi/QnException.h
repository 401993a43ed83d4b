// The error family of every layer, the texts of MAPI result codes, and the message boxes that the
// entry points show errors in.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/win/WinError.h"
#include "platform/win/WinTypes.h"

class QnMemoryArchive;

// The name of a source file as raise sites give it: no folders, no extension
// ("src/engine/Exporter.cpp" gives "Exporter").
std::string QnSourceFileName(const char* path);

// Arguments (file, function, line) for a raise site in this source file:
//   throw Error::QnExceptionMAPI(hr, "Failed to ...", QN_ERROR_SITE("CExporter::Proceed"));
#define QN_ERROR_SITE(function) ::QnSourceFileName(__FILE__).c_str(), function, __LINE__
// The same with the source file's name given by the raise site:
//   QN_ERROR_SITE_NAMED("PropsBagReader", "CPropsBagReader::ReadValues")
#define QN_ERROR_SITE_NAMED(file, function) file, function, __LINE__

namespace Error {

enum : DWORD {
    TypeCommon = 2,
    TypeMAPI = 3,
    TypeText = 4,
};

class QnException {
public:
    // The file is reduced to its name (the text after the last "\" or "/"); none gives an
    // empty name. Without a function name it is empty.
    QnException(const char* file, int line);
    QnException(const char* file, const char* function, int line);
    virtual ~QnException();

    virtual DWORD GetType() const = 0;
    // The text to show.
    virtual std::string GetMessage() const = 0;
    virtual std::unique_ptr<QnException> Clone() const = 0;
    // File and function names as string items, the line as an integer item; subclasses add
    // their own fields after these.
    virtual void Store(QnMemoryArchive& archive) const;
    virtual void Load(QnMemoryArchive& archive);

    // Shows the text in a message box without owner, caption "Error", with `style`; an empty text
    // names the file and line instead. Returns the box's result.
    int ShowMessage(UINT style) const { return ShowMessage(style, std::string()); }
    // The same with a note after the text (an empty note adds nothing).
    int ShowMessage(UINT style, const std::string& note) const;

    const std::string& GetFileName() const { return file_; }
    const std::string& GetFunctionName() const { return function_; }
    LONG GetLine() const { return line_; }

protected:
    QnException(const QnException&) = default;
    QnException& operator=(const QnException&) = default;

private:
    std::string file_;
    std::string function_;
    LONG line_ = 0;
};

// An error with a result code: the system's text for the code is shown with the message.
class QnExceptionCommon : public QnException {
public:
    QnExceptionCommon(const char* file, const char* function, int line);
    QnExceptionCommon(HRESULT code, std::string message, const char* file, const char* function, int line);
    QnExceptionCommon(const QnExceptionCommon&) = default;
    QnExceptionCommon& operator=(const QnExceptionCommon&) = default;
    ~QnExceptionCommon() override;

    DWORD GetType() const override { return TypeCommon; }
    std::string GetMessage() const override;
    std::unique_ptr<QnException> Clone() const override;
    void Store(QnMemoryArchive& archive) const override;
    void Load(QnMemoryArchive& archive) override;

    HRESULT GetCode() const { return code_; }
    void SetCode(HRESULT code) { code_ = code; }
    const std::string& GetText() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }

private:
    HRESULT code_ = S_OK;
    std::string message_;
};

// A failed MAPI call: the message, then the code's name from MapiErrorNames.
class QnExceptionMAPI : public QnExceptionCommon {
public:
    QnExceptionMAPI(HRESULT code, std::string message, const char* file, const char* function, int line);
    QnExceptionMAPI(const QnExceptionMAPI&) = default;
    QnExceptionMAPI& operator=(const QnExceptionMAPI&) = default;
    ~QnExceptionMAPI() override;

    DWORD GetType() const override { return TypeMAPI; }
    std::string GetMessage() const override;
    std::unique_ptr<QnException> Clone() const override;
};

// An error told by its message alone.
class QnExceptionText : public QnException {
public:
    QnExceptionText(const char* file, int line);
    QnExceptionText(const char* file, const char* function, int line);
    QnExceptionText(const QnExceptionText&) = default;
    QnExceptionText& operator=(const QnExceptionText&) = default;
    ~QnExceptionText() override;

    DWORD GetType() const override { return TypeText; }
    std::string GetMessage() const override;
    std::unique_ptr<QnException> Clone() const override;
    void Store(QnMemoryArchive& archive) const override;
    void Load(QnMemoryArchive& archive) override;

    const std::string& GetText() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }

private:
    std::string message_;
};

struct MapiErrorName {
    HRESULT code;
    const char* text;
};
// The names of MAPI result codes, searched from the first row.
extern const std::array<MapiErrorName, 74> MapiErrorNames;

// The system's message text for a code as the system gives it (normally ending in a line end);
// empty for 0 and for codes the system has no text for.
std::string SystemMessageText(HRESULT code);

// The code's name from MapiErrorNames (for 0 or a code not there: its system text, unchanged),
// a blank, and the code as "(%#x)." ("(0x8004010f).", "(0).").
std::string MapiErrorText(HRESULT code);

// Leading and trailing blanks (space, tab, CR, LF, VT, FF) removed; the text is read in the ANSI
// code page, so the second byte of a double-byte character is never taken for a blank.
std::string TrimBlanks(const std::string& text);

// The text of a COM error of Outlook or Office: "%s - %s" from the host's description and the
// code's text (the system text without its final line end; "IDispatch error #%d" for
// 0x80040201 to 0x8004FFFF; else "Unknown error 0x%0lX"). Without a description, the code's
// text alone.
std::string ComErrorText(HRESULT code, const std::string& description);

} // namespace Error

// The application's own message box, captioned with the application title.
constexpr const char* QnApplicationTitle = "Brantwell Fernwick";
int AppMessageBox(const std::string& text, UINT style);
