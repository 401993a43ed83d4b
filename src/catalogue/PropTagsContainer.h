// The catalogue of one folder kind: its standard fields, field id to the MAPI property behind
// it, in ascending id order. A catalogue is complete once constructed and never changes.
#pragma once

#include <map>

#include "base/RefCounted.h"
#include "catalogue/FolderKind.h"
#include "catalogue/FieldUse.h"
#include "catalogue/PropTagsIds.h"
#include "engine/PropTag.h"

namespace Props {

// The base holds no fields: it is the catalogue of a folder kind outside the six.
class CPropTagsContainer : public CRefCountedT<SingleThreadedModel>, public std::map<_PropTagsTag, CPropTag> {
public:
    CPropTagsContainer() = default;
    ~CPropTagsContainer() override = default;

    // The entry for a field id, or nullptr when this catalogue does not hold it.
    const CPropTag* Lookup(LONG id) const;
};

class CPropTagsContainerNotes : public CPropTagsContainer {
public:
    CPropTagsContainerNotes();
    ~CPropTagsContainerNotes() override = default;
};

class CPropTagsContainerTasks : public CPropTagsContainer {
public:
    CPropTagsContainerTasks();
    ~CPropTagsContainerTasks() override = default;
};

class CPropTagsContainerJournal : public CPropTagsContainer {
public:
    CPropTagsContainerJournal();
    ~CPropTagsContainerJournal() override = default;
};

class CPropTagsContainerContacts : public CPropTagsContainer {
public:
    CPropTagsContainerContacts();
    ~CPropTagsContainerContacts() override = default;
};

class CPropTagsContainerCalendar : public CPropTagsContainer {
public:
    CPropTagsContainerCalendar();
    ~CPropTagsContainerCalendar() override = default;
};

class CPropTagsContainerStickyNotes : public CPropTagsContainer {
public:
    CPropTagsContainerStickyNotes();
    ~CPropTagsContainerStickyNotes() override = default;
};

// A new catalogue for a folder kind; the empty base for a value outside the six kinds.
CRefCountPtr<CPropTagsContainer> CreateTagsContainer(FolderKind kind);
CRefCountPtr<CPropTagsContainer> CreateTagsContainer(ULONG kind);

} // namespace Props
