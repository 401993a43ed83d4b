// The type libraries of the stand-in Outlook, Office and add-in designer: registered from the
// qnoutlook module, they describe the published interfaces, events and enumerations.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/ComPtr.h"
#include "platform/com/ObjBase.h"
#include "platform/com/Picture.h"
#include "platform/outlook/QnOfficeTypeLibs.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace {

constexpr IID kExplorerEvents = {0x0006304F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kExplorersEvents = {0x00063078, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kRibbonControl = {0x000C0395, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kCommandBarButtonEvents = {0x000C0351, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kExtensibility = {0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};

struct Member {
    MEMBERID id;
    std::string name;
    INVOKEKIND kind;
    std::vector<VARTYPE> params; // automation types
};

// Every function of a description, with its parameters' automation types.
std::vector<Member> Members(ITypeInfo* info) {
    std::vector<Member> out;
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
    for (UINT i = 0; attr && i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        EXPECT_EQ(info->GetFuncDesc(i, &f), S_OK);
        QnBstr name;
        info->GetDocumentation(f->memid, name.Receive(), nullptr, nullptr, nullptr);
        Member m{f->memid, name.ToAnsi(), f->invkind, {}};
        for (SHORT p = 0; p < f->cParams; ++p) {
            VARTYPE vt = 0;
            EXPECT_EQ(QnAutomationTypeOf(info, f->lprgelemdescParam[p].tdesc, &vt), S_OK) << m.name;
            m.params.push_back(vt);
        }
        out.push_back(m);
        info->ReleaseFuncDesc(f);
    }
    return out;
}

bool operator==(const Member& a, const Member& b) {
    return a.id == b.id && a.name == b.name && a.kind == b.kind && a.params == b.params;
}

void PrintTo(const Member& m, std::ostream* os) {
    *os << m.name << "#" << m.id;
}

class OfficeTypeLibs : public ::testing::Test {
protected:
    void SetUp() override { QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, dir_.file("classes.reg")); }
    void TearDown() override { QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, ""); }
    QnComPtr<ITypeInfo> Type(REFGUID libid, WORD major, REFIID iid) {
        QnComPtr<ITypeLib> lib;
        QnComPtr<ITypeInfo> info;
        EXPECT_EQ(LoadRegTypeLib(libid, major, 0, 0, lib.Receive()), S_OK);
        if (lib) {
            EXPECT_EQ(lib->GetTypeInfoOfGuid(iid, info.Receive()), S_OK);
        }
        return info;
    }
    qntest::TempDir dir_;
};

TEST_F(OfficeTypeLibs, RegisteredLibrariesDescribeThePublishedInterfaces) {
    ASSERT_EQ(QnRegisterOfficeTypeLibraries(true), S_OK);
    QnComPtr<ITypeLib> outlook;
    ASSERT_EQ(QnLoadHighestRegTypeLib(LIBID_Outlook, 0, outlook.Receive()), S_OK);
    TLIBATTR* la = nullptr;
    ASSERT_EQ(outlook->GetLibAttr(&la), S_OK);
    EXPECT_EQ(la->wMajorVerNum, QN_OUTLOOK_TYPELIB_MAJOR);
    EXPECT_EQ(la->wMinorVerNum, QN_OUTLOOK_TYPELIB_MINOR);

    const VARTYPE byrefBool = VT_BYREF | VT_BOOL;
    auto explorer = Type(LIBID_Outlook, 9, kExplorerEvents);
    ASSERT_TRUE(explorer);
    EXPECT_EQ(Members(explorer.Get()),
              (std::vector<Member>{
                  {0xF001, "Activate", INVOKE_FUNC, {}},
                  {0xF002, "FolderSwitch", INVOKE_FUNC, {}},
                  {0xF003, "BeforeFolderSwitch", INVOKE_FUNC, {VT_DISPATCH, byrefBool}},
                  {0xF004, "ViewSwitch", INVOKE_FUNC, {}},
                  {0xF005, "BeforeViewSwitch", INVOKE_FUNC, {VT_VARIANT, byrefBool}},
                  {0xF006, "Deactivate", INVOKE_FUNC, {}},
                  {0xF007, "SelectionChange", INVOKE_FUNC, {}},
                  {0xF008, "Close", INVOKE_FUNC, {}},
              }));
    auto explorers = Type(LIBID_Outlook, 9, kExplorersEvents);
    ASSERT_TRUE(explorers);
    EXPECT_EQ(Members(explorers.Get()),
              (std::vector<Member>{{0xF001, "NewExplorer", INVOKE_FUNC, {VT_DISPATCH}}}));

    auto control = Type(LIBID_Office, 2, kRibbonControl);
    ASSERT_TRUE(control);
    const VARTYPE byrefText = VT_BYREF | VT_BSTR;
    EXPECT_EQ(Members(control.Get()), (std::vector<Member>{
                                          {1, "Id", INVOKE_PROPERTYGET, {byrefText}},
                                          {2, "Context", INVOKE_PROPERTYGET, {VT_BYREF | VT_DISPATCH}},
                                          {3, "Tag", INVOKE_PROPERTYGET, {byrefText}},
                                      }));
    auto click = Type(LIBID_Office, 2, kCommandBarButtonEvents);
    ASSERT_TRUE(click);
    EXPECT_EQ(Members(click.Get()),
              (std::vector<Member>{{1, "Click", INVOKE_FUNC, {VT_DISPATCH, byrefBool}}}));

    auto extensibility = Type(LIBID_AddInDesignerObjects, 1, kExtensibility);
    ASSERT_TRUE(extensibility);
    const VARTYPE custom = VT_BYREF | VT_ARRAY | VT_VARIANT;
    EXPECT_EQ(Members(extensibility.Get()),
              (std::vector<Member>{
                  {1, "OnConnection", INVOKE_FUNC, {VT_DISPATCH, VT_I4, VT_DISPATCH, custom}},
                  {2, "OnDisconnection", INVOKE_FUNC, {VT_I4, custom}},
                  {3, "OnAddInsUpdate", INVOKE_FUNC, {custom}},
                  {4, "OnStartupComplete", INVOKE_FUNC, {custom}},
                  {5, "OnBeginShutdown", INVOKE_FUNC, {custom}},
              }));
    // The connect mode is the published enumeration.
    FUNCDESC* connection = nullptr;
    ASSERT_EQ(extensibility->GetFuncDesc(0, &connection), S_OK);
    QnComPtr<ITypeInfo> mode;
    ASSERT_EQ(connection->lprgelemdescParam[1].tdesc.vt, VT_USERDEFINED);
    ASSERT_EQ(extensibility->GetRefTypeInfo(connection->lprgelemdescParam[1].tdesc.hreftype, mode.Receive()),
              S_OK);
    const char* names[] = {"ext_cm_AfterStartup", "ext_cm_Startup", "ext_cm_External", "ext_cm_CommandLine"};
    for (UINT i = 0; i < 4; ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(mode->GetVarDesc(i, &v), S_OK);
        EXPECT_EQ(v->lpvarValue->lVal, static_cast<LONG>(i));
        QnBstr name;
        mode->GetDocumentation(v->memid, name.Receive(), nullptr, nullptr, nullptr);
        EXPECT_EQ(name.ToAnsi(), names[i]);
    }

    // The system's interfaces are not the libraries' own: the command-bar button's picture is
    // stdole's IPictureDisp, and registering the libraries wrote no key of it, of IDispatch or
    // of IUnknown.
    constexpr IID kCommandBarButton = {0x000C030E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    auto button = Type(LIBID_Office, 2, kCommandBarButton);
    ASSERT_TRUE(button);
    QnComPtr<ITypeLib> office;
    UINT index = 0;
    ASSERT_EQ(button->GetContainingTypeLib(office.Receive(), &index), S_OK);
    for (REFIID system : {IID_IPictureDisp, IID_IDispatch, IID_IUnknown}) {
        QnComPtr<ITypeInfo> own;
        EXPECT_NE(office->GetTypeInfoOfGuid(system, own.Receive()), S_OK) << QnGuidToString(system);
    }
    bool sawPicture = false;
    for (const Member& m : Members(button.Get())) {
        if (m.name != "Picture") continue;
        sawPicture = true;
        EXPECT_EQ(m.params, (m.kind == INVOKE_PROPERTYGET ? std::vector<VARTYPE>{VT_BYREF | VT_DISPATCH}
                                                          : std::vector<VARTYPE>{VT_DISPATCH}));
    }
    EXPECT_TRUE(sawPicture);
    for (const char* system : {"Interface\\{7BF80981-BF32-101A-8BBB-00AA00300CAB}",
                               "Interface\\{00020400-0000-0000-C000-000000000046}",
                               "Interface\\{00000000-0000-0000-C000-000000000046}"}) {
        HKEY key = nullptr;
        EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, system, 0, KEY_READ, &key), ERROR_SUCCESS) << system;
    }

    // Unregistration leaves nothing of the three.
    ASSERT_EQ(QnRegisterOfficeTypeLibraries(false), S_OK);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "TypeLib\\{00062FFF-0000-0000-C000-000000000046}", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface\\{0006304F-0000-0000-C000-000000000046}", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    QnComPtr<ITypeLib> gone;
    EXPECT_EQ(LoadRegTypeLib(LIBID_Office, 2, 0, 0, gone.Receive()), TYPE_E_LIBNOTREGISTERED);
}

} // namespace
