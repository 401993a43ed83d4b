// Stored errors: each class of the error family loads itself from the input, composes its text,
// clones itself, shows itself in a (captured) message box, and stores and loads again.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "mapi/QnException.h"
#include "persist/QnMemoryArchive.h"
#include "platform/win/WinMessage.h"

namespace {

using qnfuzz::Printable;

std::string Hex(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(code));
    return text;
}

std::string FieldsOf(const Error::QnException& e) {
    std::string text = e.GetFileName() + '\x1F' + e.GetFunctionName() + '\x1F' + std::to_string(e.GetLine());
    if (auto* common = dynamic_cast<const Error::QnExceptionCommon*>(&e))
        text += '\x1F' + std::to_string(common->GetCode()) + '\x1F' + common->GetText();
    if (auto* plain = dynamic_cast<const Error::QnExceptionText*>(&e)) text += '\x1F' + plain->GetText();
    return text;
}

// Fresh objects of each class, every field empty or 0, so that loading shows in each field.
std::unique_ptr<Error::QnException> Fresh(int which) {
    switch (which) {
    case 0:
        return std::make_unique<Error::QnExceptionCommon>(nullptr, nullptr, 0);
    case 1:
        return std::make_unique<Error::QnExceptionMAPI>(S_OK, std::string(), nullptr, nullptr, 0);
    default:
        return std::make_unique<Error::QnExceptionText>(nullptr, nullptr, 0);
    }
}

void Exercise(int which, const uint8_t* data, size_t size) {
    static const char* const names[] = {"QnExceptionCommon", "QnExceptionMAPI", "QnExceptionText"};
    const std::string who = names[which];
    QnMemoryArchive input;
    input.Append(data, static_cast<DWORD>(size));
    input.Seek(0);
    std::unique_ptr<Error::QnException> error = Fresh(which);
    const DWORD type = error->GetType();
    error->Load(input);
    QNFUZZ_CHECK(error->GetType() == type, who + ": Load changed the type");

    const std::string message = error->GetMessage();
    if (auto* mapi = dynamic_cast<const Error::QnExceptionMAPI*>(error.get())) {
        const std::string tail = " (" + Hex(mapi->GetCode()) + ").";
        QNFUZZ_CHECK(message.size() >= tail.size() &&
                         message.compare(message.size() - tail.size(), tail.size(), tail) == 0,
                     who + ": text does not end with the code: \"" + Printable(message) + "\"");
        if (!mapi->GetText().empty())
            QNFUZZ_CHECK(message.rfind(mapi->GetText() + " \n", 0) == 0,
                         who + ": text does not start with the message");
    } else if (auto* common = dynamic_cast<const Error::QnExceptionCommon*>(error.get())) {
        QNFUZZ_CHECK(message.find("(" + Hex(common->GetCode()) + ")") != std::string::npos,
                     who + ": text does not name the code: \"" + Printable(message) + "\"");
    } else if (auto* plain = dynamic_cast<const Error::QnExceptionText*>(error.get())) {
        QNFUZZ_CHECK(message == plain->GetText(), who + ": text is not the message");
    }

    std::unique_ptr<Error::QnException> clone = error->Clone();
    QNFUZZ_CHECK(clone && clone->GetType() == type, who + ": Clone gave another class");
    QNFUZZ_CHECK(clone->GetMessage() == message, who + ": the clone's text differs");
    QNFUZZ_CHECK(FieldsOf(*clone) == FieldsOf(*error), who + ": the clone's fields differ");

    // Shown: never an empty box.
    std::string shown;
    QnMessageBoxHandler previous =
        QnSetMessageBoxHandler([&](HWND, const std::string& text, const std::string&, UINT) {
            shown = text;
            return IDOK;
        });
    clone->ShowMessage(0x50010);
    QnSetMessageBoxHandler(previous);
    QNFUZZ_CHECK(!shown.empty(), who + ": ShowMessage showed an empty text");

    // Stored and loaded into a fresh object: the same fields and text.
    QnMemoryArchive stored;
    clone->Store(stored);
    stored.Seek(0);
    std::unique_ptr<Error::QnException> loaded = Fresh(which);
    loaded->Load(stored);
    QNFUZZ_CHECK(stored.Remaining() == 0, who + ": Load left stored bytes unread");
    QNFUZZ_CHECK(FieldsOf(*loaded) == FieldsOf(*error), who + ": stored and loaded fields differ");
    QNFUZZ_CHECK(loaded->GetMessage() == message, who + ": stored and loaded text differs");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qnfuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int which = 0; which < 3; ++which)
        Exercise(which, data, size);
    return 0;
}
