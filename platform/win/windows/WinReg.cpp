// Windows bodies of the registry helpers declared in platform/win/WinReg.h. The system's
// registry writes each change itself, so a batch has nothing to gather.
#include "platform/win/WinReg.h"

QnRegistryBatch::QnRegistryBatch(HKEY) : index_(0) {}

QnRegistryBatch::~QnRegistryBatch() = default;

LSTATUS QnRegistryBatch::Commit() {
    return ERROR_SUCCESS;
}
