// The message store that qnoutlook shows: opened through a provider of the platform (a JSON
// mailbox or an Outlook data file, told apart by content), its folder tree, and the items of a
// folder in the order of its contents table.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/mapi/MAPIDefs.h"

namespace qnoutlook {

struct FolderNode {
    std::string name; // UTF-8
    std::string path; // names from the store's top joined by "/"
    std::string containerClass;
    std::vector<BYTE> entryId;
    ULONG count = 0;
    std::string damage; // UTF-8: what the store could not read of the folder; empty when whole
    std::vector<std::unique_ptr<FolderNode>> children;
};

struct ItemRow {
    std::vector<BYTE> entryId;
    std::string title; // subject, or a contact's name
    std::string from;  // sender or organiser
    FILETIME date{};   // delivery, submission or last change; zero when none
};

class MailStore {
public:
    // Asks for the password of a protected data file (UTF-8); false when the user declines.
    using PasswordPrompt =
        std::function<bool(const std::string& path, const std::string& reason, std::string& password)>;

    // Opens the file into a new session; false with `error` naming the file and the cause.
    bool Open(const std::string& path, const PasswordPrompt& prompt, std::string& error);

    IMAPISession* Session() const { return session_.Get(); }
    IMsgStore* Store() const { return store_.Get(); }
    const SBinary& StoreId() const { return storeIdBin_; }
    const std::vector<std::unique_ptr<FolderNode>>& Folders() const { return top_; }

    const FolderNode* FindPath(const std::string& path) const;
    HRESULT OpenFolder(const FolderNode& node, IMAPIFolder** folder) const;
    HRESULT ListItems(const FolderNode& node, std::vector<ItemRow>& rows) const;

private:
    HRESULT ReadTree(std::string& error);

    QnComPtr<IMAPISession> session_;
    QnComPtr<IMsgStore> store_;
    std::vector<BYTE> storeId_;
    SBinary storeIdBin_{};
    std::vector<std::unique_ptr<FolderNode>> top_;
};

// The folder kind a container class stands for: "Mail", "Calendar", "Contacts", "Tasks",
// "Journal", "Notes" (IPF.Note and unknown classes are mail).
std::string FolderKindOf(const std::string& containerClass);

} // namespace qnoutlook
