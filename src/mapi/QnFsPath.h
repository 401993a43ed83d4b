// A file-system path held as 8-bit text in the ANSI code page (QnFsPath), or as wide text
// (QnFsPathW). A value type: copies share the text, which never changes once built. Both "\" and
// "/" separate the parts of a path.
#pragma once

#include <memory>
#include <string>

#include "platform/win/ModuleFiles.h"
#include "platform/win/WinBase.h"
#include "platform/win/WinNls.h"

namespace Traits {

struct QnFsPathStrTraitA {
    using CharType = char;
    using StringType = std::string;
    static constexpr CharType BackSlash = '\\';
    static constexpr CharType Slash = '/';
    // The full file path of a loaded module, at most MAX_PATH characters: read as wide text and
    // put into the ANSI code page (a letter that the code page lacks is lost there; QnFsPathW
    // keeps it).
    static StringType ModuleFileName(HMODULE module) {
        StringType path = QnWideToAnsi(QnModuleFileNameW(module));
        if (path.size() > MAX_PATH) path.resize(MAX_PATH);
        return path;
    }
};

struct QnFsPathStrTraitW {
    using CharType = WCHAR;
    using StringType = QnWideString;
    static constexpr CharType BackSlash = WCHAR('\\');
    static constexpr CharType Slash = WCHAR('/');
    // The full file path of a loaded module, every letter kept, however long.
    static StringType ModuleFileName(HMODULE module) { return QnModuleFileNameW(module); }
};

} // namespace Traits

template <class TraitsT> class QnFsPathT {
public:
    using CharType = typename TraitsT::CharType;
    using StringType = typename TraitsT::StringType;

    QnFsPathT() : text_(Empty()) {}
    QnFsPathT(const CharType* text) : text_(text && *text ? Make(StringType(text)) : Empty()) {}
    QnFsPathT(const StringType& text) : text_(text.empty() ? Empty() : Make(text)) {}
    explicit QnFsPathT(HMODULE module) : QnFsPathT(TraitsT::ModuleFileName(module)) {}

    const StringType& Str() const { return *text_; }
    const CharType* c_str() const { return text_->c_str(); }
    operator const StringType&() const { return *text_; }
    bool IsEmpty() const { return text_->empty(); }
    size_t Length() const { return text_->size(); }

    friend bool operator==(const QnFsPathT& a, const QnFsPathT& b) { return *a.text_ == *b.text_; }

    // `base`, then a "\" unless `base` is empty or already ends in a separator, then `name`.
    static QnFsPathT Combine(const QnFsPathT& base, const QnFsPathT& name) {
        StringType text = base.Str();
        if (!text.empty() && text.back() != TraitsT::BackSlash && text.back() != TraitsT::Slash)
            text += TraitsT::BackSlash;
        text += name.Str();
        return QnFsPathT(text);
    }

    // The text after the last "\" (or, when there is none, after the last "/"); the whole text
    // when it holds neither.
    QnFsPathT GetFileName() const {
        const size_t separator = LastSeparator();
        if (separator == StringType::npos) return *this;
        return QnFsPathT(text_->substr(separator + 1));
    }

    // The text up to and including the last "\" (or, when there is none, the last "/"); the
    // whole text when there is no separator or the only one found is the first character.
    QnFsPathT GetDirectory() const {
        const size_t separator = LastSeparator();
        if (separator == StringType::npos || separator == 0) return *this;
        return QnFsPathT(text_->substr(0, separator + 1));
    }

private:
    size_t LastSeparator() const {
        const size_t backSlash = text_->rfind(TraitsT::BackSlash);
        return backSlash != StringType::npos ? backSlash : text_->rfind(TraitsT::Slash);
    }
    static std::shared_ptr<const StringType> Make(StringType text) {
        return std::make_shared<const StringType>(std::move(text));
    }
    static const std::shared_ptr<const StringType>& Empty() {
        static const std::shared_ptr<const StringType> empty = std::make_shared<const StringType>();
        return empty;
    }

    std::shared_ptr<const StringType> text_;
};

using QnFsPath = QnFsPathT<Traits::QnFsPathStrTraitA>;
using QnFsPathW = QnFsPathT<Traits::QnFsPathStrTraitW>;
