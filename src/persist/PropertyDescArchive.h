// The field descriptor record of the settings file and of definition files:
//   integer 1 (record version), integer: field id, string: field name (empty for standard fields)
#pragma once

#include "engine/PropertyDesc.h"
#include "platform/win/WinTypes.h"

class QnMemoryArchive;

// Record version of every record that the settings store writes.
constexpr LONG QnRecordVersion = 1;

// Appends the descriptor's record; false when the memory for it cannot be had.
bool WriteDesc(QnMemoryArchive& archive, const CPropertyDesc& desc);

// Reads one descriptor record. The version is stepped over without being looked at; the
// descriptor starts as (0, empty name) and every missing or damaged item leaves that part so.
CPropertyDesc ReadDesc(QnMemoryArchive& archive);

// Counts of entries come from the file and may be damaged. Each step of a record loop reads its
// items from where the cursor stands; a step that takes no byte found nothing but defaults, and
// every further step would read the very same. Such steps are followed only up to this many
// (a count of 3 over one complete mapping still gives that mapping and two default pairs), so
// that a count near 2^31 costs neither time nor memory. Loops whose repeated defaults change
// nothing (a set, a record that replaces itself) stop at the first such step.
constexpr LONG QnMaxStepsPastData = 16;
