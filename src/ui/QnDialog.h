// The base of the add-in's dialogs, and dialogs whose template comes from a resource module of
// their own.
#pragma once

#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "platform/gui/Afx.h"

// A dialog whose window procedure never lets an error escape into the host's message loop: an
// error of the add-in's family is shown with its own text, anything else with a fixed text, and
// the window goes on.
class QnDialog : public CDialog {
public:
    QnDialog(UINT templateId, CWnd* parent);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The names of the resource modules to try, in order. An entry is a text, a string resource's
// identifier (MAKEINTRESOURCEA(id), loaded from the current resource handle) or nullptr (an empty
// name).
class QnModuleNames {
public:
    QnModuleNames(int count, const LPCSTR* names);
    QnModuleNames(std::initializer_list<LPCSTR> names);
    const std::vector<std::string>& Names() const { return names_; }
    // The non-empty names joined by ", ".
    std::string Joined() const;

private:
    std::vector<std::string> names_;
};

// A loaded resource module: the first of the names found beside the add-in's file, loaded by its
// full path (never one found along the library search path). Fails with a text error naming
// every module.
class QnResourceModule : public CRefCountedT<SingleThreadedModel> {
public:
    explicit QnResourceModule(const QnModuleNames& names);
    HMODULE Handle() const { return module_; }

protected:
    ~QnResourceModule() override;

private:
    HMODULE module_ = nullptr;
};

// A dialog made from a template of its own resource module. Creating or showing it makes that
// module the current resource handle for the while; an error on the way is swallowed and gives 2.
class QnLoadedDialog : public QnDialog {
public:
    QnLoadedDialog(const QnModuleNames& names, UINT templateId, CWnd* parent);
    BOOL Create(UINT templateId, CWnd* parent = nullptr) override;
    INT_PTR DoModal() override;
    HMODULE ResourceModule() const { return module_->Handle(); }

private:
    CRefCountPtr<QnResourceModule> module_;
};
