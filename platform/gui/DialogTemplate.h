// Readers of the compiled resource formats the framework shows: DIALOGEX templates, device-
// independent bitmaps (bitmap resources and the images of icons) and icon groups. They check
// every length against the data and report damage as text; they need no display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

struct QnDialogItem {
    DWORD helpId = 0, exStyle = 0, style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    WORD classAtom = 0;       // 0x80 Button, 0x81 Edit, 0x82 Static, 0x83 ListBox, 0x85 ComboBox
    std::u16string className; // when the class is named
    bool titleIsOrdinal = false;
    WORD titleOrdinal = 0; // a resource identifier (pictures of statics)
    std::u16string title;
    std::vector<BYTE> extra;
};

struct QnDialogTemplate {
    DWORD helpId = 0, exStyle = 0, style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string menu, windowClass, title;
    WORD pointSize = 8, weight = 400;
    BYTE italic = 0, charset = 1;
    std::u16string face; // empty: the system font
    std::vector<QnDialogItem> items;
};

// Reads a DIALOGEX template. On damage returns false with `error` saying what is wrong.
bool QnParseDialogTemplate(const void* data, size_t size, QnDialogTemplate& out, std::string& error);

// Pixels, top row first, 0xAARRGGBB.
struct QnPixels {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::vector<uint32_t> argb;
};
// A device-independent bitmap (BITMAPINFOHEADER, palette, bits) of 1, 4, 8, 16, 24 or 32 bits.
// `icon`: the image of an icon (double height, an AND mask after the colour bits).
bool QnDecodeDib(const void* data, size_t size, bool icon, QnPixels& out, std::string& error);

struct QnIconGroupEntry {
    int width = 0, height = 0, bitCount = 0;
    DWORD bytes = 0;
    WORD id = 0;
};
// An RT_GROUP_ICON resource: its images' sizes and the ids of their RT_ICON resources.
bool QnParseIconGroup(const void* data, size_t size, std::vector<QnIconGroupEntry>& out, std::string& error);
