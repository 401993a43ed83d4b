// Windows body of the time-zone helper declared in platform/win/WinTimeZone.h: the system takes
// its zone from its own settings, never from the environment's TZ, so no TZ can leave it without
// one.
#include "platform/win/WinTimeZone.h"

bool QnTimeZoneNamesNoZone(std::string& value) {
    value.clear();
    return false;
}
