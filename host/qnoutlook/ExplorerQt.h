// Private to host/qnoutlook: only its own sources and tests include this file.
// The conversions the Explorer window's files share: UTF-8 and UTF-16 texts as Qt's strings, and
// pictures as Qt's images.
#pragma once

#include <QImage>
#include <QString>
#include <string>

#include "platform/outlook/QnOutlookExtras.h"

namespace qnoutlook {

inline QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline QString Q(const std::u16string& wide) {
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

inline QImage ImageOf(const QnRgbaPixels& p) {
    if (p.width <= 0 || p.height <= 0) return {};
    QImage image(p.rgba.data(), p.width, p.height, p.width * 4, QImage::Format_RGBA8888);
    return image.copy();
}

} // namespace qnoutlook
