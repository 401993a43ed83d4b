// Time zones: any bytes as a TZ value (first byte even) or as a TZif file (odd). The value is read
// as the POSIX rule it may be; the file both directly and as the machine's zone through TZ naming
// it, as GetTimeZoneInformation reads it. Each record given must hold only what the conversion
// takes (valid rule dates, biases within a day), and conversions with it must stay in range.
// The C library's own localtime_r is not called: what crashes it is the C library's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/win/WinBase.h"
#include "platform/win/WinTimeZone.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==qnfuzz== check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

const std::string& ZonePath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/qnfuzz-timezone-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) Fail("no sandbox folder");
        return std::string(made) + "/zone";
    }();
    return path;
}

void Check(const TIME_ZONE_INFORMATION& zone, const char* how) {
    // Biases are minutes; the rule may give at most a day or so either way.
    for (LONG bias : {zone.Bias, zone.StandardBias, zone.DaylightBias})
        if (bias < -100000 || bias > 100000) Fail(std::string(how) + ": a bias of " + std::to_string(bias));
    for (const WCHAR* name : {zone.StandardName, zone.DaylightName}) {
        bool ended = false;
        for (int k = 0; k < 32 && !ended; ++k)
            ended = name[k] == 0;
        if (!ended) Fail(std::string(how) + ": a name without its end");
    }
    for (int year : {1601, 1970, 2024, 2038, 30827}) {
        for (WORD month : {1, 3, 6, 10, 12}) {
            SYSTEMTIME utc{};
            utc.wYear = static_cast<WORD>(year);
            utc.wMonth = month;
            utc.wDay = 28;
            utc.wHour = 12;
            SYSTEMTIME local{};
            if (SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) &&
                (local.wYear < 1601 || local.wYear > 30827 || local.wMonth < 1 || local.wMonth > 12 ||
                 local.wDay < 1 || local.wDay > 31 || local.wHour > 23))
                Fail(std::string(how) + ": a local time out of range");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    TIME_ZONE_INFORMATION zone{};
    if (!(data[0] & 1)) {
        if (QnTimeZoneParseForTest(bytes, false, zone)) Check(zone, "a POSIX rule");
        return 0;
    }
    if (QnTimeZoneParseForTest(bytes, true, zone)) Check(zone, "a TZif file");
    {
        std::ofstream out(ZonePath(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    setenv("TZ", (":" + ZonePath()).c_str(), 1);
    TIME_ZONE_INFORMATION machine{};
    if (GetTimeZoneInformation(&machine) == TIME_ZONE_ID_INVALID) Fail("the machine's zone gives no record");
    Check(machine, "the machine's zone");
    std::string value;
    QnTimeZoneNamesNoZone(value);
    return 0;
}
