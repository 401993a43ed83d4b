#include "persist/PropertyDescArchive.h"

#include "persist/QnMemoryArchive.h"

bool WriteDesc(QnMemoryArchive& archive, const CPropertyDesc& desc) {
    return archive.WriteInt(QnRecordVersion) && archive.WriteInt(static_cast<LONG>(desc.id)) &&
           archive.WriteString(desc.name);
}

CPropertyDesc ReadDesc(QnMemoryArchive& archive) {
    archive.SkipItem();
    LONG id = 0;
    archive.ReadInt(id);
    CPropertyDesc desc(static_cast<Props::_PropTagsTag>(id));
    archive.ReadString(desc.name);
    return desc;
}
