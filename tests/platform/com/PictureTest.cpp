// Picture objects: interfaces and references, ownership of the handle, and the dispatch side.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/ComPtr.h"
#include "platform/com/Picture.h"
#include "platform/com/Variant.h"

namespace {

// Handle operations that record what is destroyed; every handle is 32 by 16 pixels.
std::vector<std::pair<SHORT, void*>> g_destroyed;

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_destroyed.clear();
        QnPictureHandleOps ops;
        ops.destroy = [](SHORT type, void* handle) { g_destroyed.emplace_back(type, handle); };
        ops.size = [](SHORT, void*, LONG* w, LONG* h) {
            *w = 32;
            *h = 16;
            return true;
        };
        previous_ = QnSetPictureHandleOps(ops);
    }
    void TearDown() override { QnSetPictureHandleOps(previous_); }

    static PICTDESC Icon(void* handle) {
        PICTDESC desc{};
        desc.cbSizeofstruct = sizeof(PICTDESC);
        desc.picType = PICTYPE_ICON;
        desc.icon.hicon = static_cast<HICON>(handle);
        return desc;
    }
    static PICTDESC Bitmap(void* handle) {
        PICTDESC desc{};
        desc.cbSizeofstruct = sizeof(PICTDESC);
        desc.picType = PICTYPE_BITMAP;
        desc.bmp.hbitmap = static_cast<HBITMAP>(handle);
        return desc;
    }

    QnPictureHandleOps previous_;
    int iconStorage_ = 0;
    int bitmapStorage_ = 0;
};

TEST_F(PictureTest, OwnedHandleGoesWithTheLastReferenceOnly) {
    PICTDESC desc = Icon(&iconStorage_);
    QnComPtr<IPictureDisp> disp;
    ASSERT_EQ(
        OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(disp.Receive())),
        S_OK);
    QnComPtr<IPicture> picture;
    ASSERT_EQ(picture.QueryFrom(disp.Get(), IID_IPicture), S_OK);
    QnComPtr<IUnknown> a, b;
    ASSERT_EQ(a.QueryFrom(disp.Get(), IID_IUnknown), S_OK);
    ASSERT_EQ(b.QueryFrom(picture.Get(), IID_IUnknown), S_OK);
    EXPECT_EQ(a.Get(), b.Get()); // one object
    a.Release();
    b.Release();

    disp.Release();
    EXPECT_TRUE(g_destroyed.empty());
    OLE_HANDLE handle = 0;
    EXPECT_EQ(picture->get_Handle(&handle), S_OK);
    EXPECT_EQ(handle, reinterpret_cast<OLE_HANDLE>(&iconStorage_));
    picture.Release();
    EXPECT_EQ(g_destroyed, (std::vector<std::pair<SHORT, void*>>{{PICTYPE_ICON, &iconStorage_}}));

    // Not owned: never destroyed.
    g_destroyed.clear();
    desc = Bitmap(&bitmapStorage_);
    ASSERT_EQ(
        OleCreatePictureIndirect(&desc, IID_IPicture, FALSE, reinterpret_cast<void**>(picture.Receive())),
        S_OK);
    picture.Release();
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(PictureTest, RefusedRequestsLeaveTheHandleToTheCaller) {
    PICTDESC desc = Bitmap(&bitmapStorage_);
    void* object = &desc;
    EXPECT_EQ(OleCreatePictureIndirect(&desc, IID_IStream, TRUE, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    PICTDESC wrongSize = desc;
    wrongSize.cbSizeofstruct = 8;
    EXPECT_EQ(OleCreatePictureIndirect(&wrongSize, IID_IPicture, TRUE, &object), E_INVALIDARG);
    PICTDESC wrongType = desc;
    wrongType.picType = 9;
    EXPECT_EQ(OleCreatePictureIndirect(&wrongType, IID_IPicture, TRUE, &object), E_INVALIDARG);
    EXPECT_EQ(OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, nullptr), E_POINTER);
    EXPECT_TRUE(g_destroyed.empty());

    // Without a description: an uninitialised picture with no handle.
    QnComPtr<IPicture> picture;
    ASSERT_EQ(
        OleCreatePictureIndirect(nullptr, IID_IPicture, TRUE, reinterpret_cast<void**>(picture.Receive())),
        S_OK);
    SHORT type = 0;
    EXPECT_EQ(picture->get_Type(&type), S_OK);
    EXPECT_EQ(type, PICTYPE_UNINITIALIZED);
    picture.Release();
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(PictureTest, PropertiesThroughBothInterfaces) {
    PICTDESC desc = Icon(&iconStorage_);
    QnComPtr<IPictureDisp> disp;
    ASSERT_EQ(OleCreatePictureIndirect(&desc, IID_IDispatch, FALSE, reinterpret_cast<void**>(disp.Receive())),
              S_OK);
    QnComPtr<IPicture> picture;
    ASSERT_EQ(picture.QueryFrom(disp.Get(), IID_IPicture), S_OK);
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    EXPECT_EQ(picture->get_Width(&width), S_OK);
    EXPECT_EQ(picture->get_Height(&height), S_OK);
    EXPECT_EQ(width, 847); // 32 pixels at 96 dots per inch
    EXPECT_EQ(height, 423);
    DWORD attributes = 0;
    EXPECT_EQ(picture->get_Attributes(&attributes), S_OK);
    EXPECT_EQ(attributes, PICTURE_TRANSPARENT);

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"width")};
    DISPID id = 0;
    ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_PICT_WIDTH);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(
        disp->Invoke(DISPID_PICT_WIDTH, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 847);
    ASSERT_EQ(
        disp->Invoke(DISPID_PICT_TYPE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, PICTYPE_ICON);
    ASSERT_EQ(disp->Invoke(DISPID_PICT_HANDLE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                           nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_UI8);
    EXPECT_EQ(result.ullVal, reinterpret_cast<ULONGLONG>(&iconStorage_)); // the whole pointer
    EXPECT_EQ(disp->Invoke(DISPID_PICT_RENDER, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                           nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(disp->Invoke(DISPID_PICT_TYPE, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    // Without the graphics layer's operations the size is unknown.
    QnSetPictureHandleOps({});
    EXPECT_EQ(picture->get_Width(&width), S_OK);
    EXPECT_EQ(width, 0);
}

} // namespace
