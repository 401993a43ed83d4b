#include "ui/QnDialog.h"

#include "mapi/QnException.h"
#include "platform/win/WinBase.h"
#include "ui/ResourceLanguage.h"

QnDialog::QnDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

LRESULT QnDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return CDialog::WindowProc(message, wParam, lParam);
    } catch (const Error::QnException& error) {
        error.ShowMessage(MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
    } catch (CException* error) {
        error->Delete();
        ::MessageBoxA(nullptr, "Unhandled exception in Qn window.", AfxGetAppName().c_str(), MB_OK);
    } catch (...) {
        ::MessageBoxA(nullptr, "Unhandled exception in Qn window.", AfxGetAppName().c_str(), MB_OK);
    }
    return 0;
}

// ---- module names ---------------------------------------------------------------------------------
namespace {
std::string NameOf(LPCSTR entry) {
    if (!entry) return {};
    if (IS_INTRESOURCE(entry))
        return QnLoadStringA(AfxGetResourceHandle(), UINT(reinterpret_cast<ULONG_PTR>(entry)));
    return entry;
}
} // namespace

QnModuleNames::QnModuleNames(int count, const LPCSTR* names) {
    for (int i = 0; i < count; ++i)
        names_.push_back(NameOf(names ? names[i] : nullptr));
}

QnModuleNames::QnModuleNames(std::initializer_list<LPCSTR> names) {
    for (LPCSTR n : names)
        names_.push_back(NameOf(n));
}

std::string QnModuleNames::Joined() const {
    std::string out;
    for (const auto& n : names_) {
        if (n.empty()) continue;
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// ---- resource modules -------------------------------------------------------------------------------
QnResourceModule::QnResourceModule(const QnModuleNames& names) {
    // Only the modules in the add-in's own folder: one of the same name elsewhere on the search
    // path (the host's working folder, say) is never loaded into the host.
    for (const auto& name : names.Names()) {
        if (name.empty()) continue;
        if ((module_ = ResourceLanguage::LoadBesideCode(name))) return;
    }
    Error::QnExceptionText error(QN_ERROR_SITE("QnResourceModule::QnResourceModule"));
    error.SetMessage("Failed to load resource from modules: '" + names.Joined() + "'");
    throw error;
}

QnResourceModule::~QnResourceModule() {
    if (module_) FreeLibrary(module_);
}

// ---- dialogs from a resource module -------------------------------------------------------------
QnLoadedDialog::QnLoadedDialog(const QnModuleNames& names, UINT templateId, CWnd* parent)
    : QnDialog(templateId, parent), module_(new QnResourceModule(names)) {}

BOOL QnLoadedDialog::Create(UINT templateId, CWnd* parent) {
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(module_->Handle());
    BOOL result;
    try {
        result = QnDialog::Create(templateId, parent);
    } catch (...) {
        result = 2;
    }
    AfxSetResourceHandle(previous);
    return result;
}

INT_PTR QnLoadedDialog::DoModal() {
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(module_->Handle());
    INT_PTR result;
    try {
        result = QnDialog::DoModal();
    } catch (...) {
        result = 2;
    }
    AfxSetResourceHandle(previous);
    return result;
}
