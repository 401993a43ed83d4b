// The framework's file dialog: the system's common dialog, described from the framework's
// arguments.
#include <cstring>

#include "platform/gui/Afx.h"

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : CDialog(0, parent), open_(openFileDialog), defaultExt_(defaultExt ? defaultExt : ""),
      fileName_(fileName ? fileName : ""), flags_(flags) {
    std::memset(&m_ofn, 0, sizeof m_ofn);
    m_ofn.lStructSize = sizeof m_ofn;
    // "Name|pattern|...||" becomes the system's list of NUL-ended strings, ended by another NUL.
    filter_ = filter ? filter : "";
    for (char& c : filter_)
        if (c == '|') c = '\0';
    filter_.push_back('\0');
}

std::string CFileDialog::GetFileName() const {
    const size_t slash = path_.find_last_of("\\/");
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}
std::string CFileDialog::GetFileExt() const {
    std::string name = GetFileName();
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

INT_PTR CFileDialog::DoModal() {
    // Room for the longest path the system's calls take.
    std::vector<char> file(32768, '\0');
    std::memcpy(file.data(), fileName_.c_str(), std::min(fileName_.size(), file.size() - 1));
    OPENFILENAMEA ofn = m_ofn;
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetActiveWindow();
    ofn.lpstrFilter = filter_.size() > 1 ? filter_.data() : nullptr;
    ofn.nFilterIndex = ofn.lpstrFilter ? 1 : 0;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrDefExt = defaultExt_.empty() ? nullptr : defaultExt_.c_str();
    ofn.Flags = flags_;
    const BOOL chosen = open_ ? ::GetOpenFileNameA(&ofn) : ::GetSaveFileNameA(&ofn);
    if (!chosen) return IDCANCEL;
    path_ = file.data();
    return IDOK;
}
