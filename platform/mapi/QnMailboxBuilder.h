// Builds an in-memory message store in code, without a mailbox file: for benchmarks and load
// tests that need many items. Text is given in the ANSI code page and kept as UTF-16.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/MAPIDefs.h"

namespace qnmapi {
struct MemStoreData;
struct MemFolder;
struct MemMessage;
} // namespace qnmapi

class QnMailboxBuilder {
public:
    explicit QnMailboxBuilder(const std::string& storeName);
    ~QnMailboxBuilder();

    // Adds a folder under the top of the store (or under `parent`, a path) and makes it current.
    void AddFolder(const std::string& name, const std::string& containerClass,
                   const std::string& parent = "");
    // Adds an item to the current folder; the setters below fill it.
    void AddItem(const std::string& messageClass);
    void SetText(ULONG tag, const std::string& ansi); // PT_STRING8 or PT_UNICODE (from ANSI)
    void SetLong(ULONG tag, LONG value);              // PT_LONG, PT_I2, PT_BOOLEAN
    void SetDouble(ULONG tag, double value);
    void SetTime(ULONG tag, FILETIME value);
    void SetBinary(ULONG tag, const std::string& bytes);
    void SetTexts(ULONG tag, const std::vector<std::string>& ansi); // PT_MV_STRING8
    // A named property of the current item: the tag's id is assigned by the store.
    ULONG NamedTag(const GUID& set, const QnWideString& name, ULONG type);
    ULONG NamedTag(const GUID& set, LONG id, ULONG type);
    void AddRecipient(ULONG type, const std::string& name, const std::string& address,
                      const std::string& addrType);
    void AddAttachment(ULONG method, ULONG size, const std::string& longFileName);

    // Finishes the store (counts, display lists) and hands it out (one reference).
    IMsgStore* Build();

private:
    void FinishItem();
    std::shared_ptr<qnmapi::MemStoreData> store_;
    qnmapi::MemFolder* folder_ = nullptr;
    std::shared_ptr<qnmapi::MemMessage> item_;
};
