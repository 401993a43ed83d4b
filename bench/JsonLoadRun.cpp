// Loading generated JSON mailboxes (realistic mail: see JsonMailbox.h) of 10,000 and 100,000 mails
// (--sizes= changes them), each in a fresh process: the time QnOpenMailboxFile takes and the
// process's peak resident memory above what it held before, against the file's size.
//
//   JsonLoadRun [--sizes=10000,100000] [--dir=FOLDER] [--keep]
//   JsonLoadRun --load-run=FILE      (one measurement; used by the program itself)
//
// The files are written into a temporary folder (or FOLDER) and removed afterwards unless --keep.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "JsonMailbox.h"
#include "platform/mapi/QnMAPIExtras.h"

using namespace qnbench;

namespace {

// Measures one load inside the fresh process that main starts. Success prints a single LOAD line
// with the seconds, the peak growth and the remaining growth in KB; failure gives exit status 1,
// which main turns into a "measurement failed" row.
int LoadRun(const std::string& file) {
    TrimHeap();
    MemoryStatus before = ReadMemoryStatus();
    // Reset after the starting figure is read, so that the high-water mark belongs to the load and
    // not to process start-up.
    ResetPeak();
    auto t0 = std::chrono::steady_clock::now();
    IMsgStore* store = nullptr;
    std::string error;
    HRESULT hr = QnOpenMailboxFile(file, &store, &error);
    double seconds = SecondsSince(t0);
    if (FAILED(hr) || !store) {
        std::fprintf(stderr, "JsonLoadRun: %s\n", error.c_str());
        return 1;
    }
    MemoryStatus after = ReadMemoryStatus();
    // Memory is read again while the store is still open; releasing it earlier would take its
    // memory out of the third figure.
    TrimHeap();
    MemoryStatus trimmed = ReadMemoryStatus();
    std::printf("LOAD %.3f %ld %ld\n", seconds, after.hwmKb - before.rssKb, trimmed.rssKb - before.rssKb);
    store->Release();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<long> sizes{10000, 100000};
    std::string dir;
    bool keep = false;
    for (int k = 1; k < argc; ++k) {
        // Returns before the sandbox is made and the table heading printed, so the child writes
        // only its own result.
        if (std::strncmp(argv[k], "--load-run=", 11) == 0) return LoadRun(argv[k] + 11);
        if (std::strncmp(argv[k], "--sizes=", 8) == 0) {
            sizes.clear();
            // strtol stops at the first character that is no digit. "10000,100000" gives two
            // sizes; "5x,20" gives only 5, because anything but a comma ends the list.
            for (const char* p = argv[k] + 8; *p;) {
                char* end = nullptr;
                sizes.push_back(std::strtol(p, &end, 10));
                p = *end == ',' ? end + 1 : end;
                if (end == p && *p) break;
            }
        } else if (std::strncmp(argv[k], "--dir=", 6) == 0) {
            dir = argv[k] + 6;
        } else if (std::strcmp(argv[k], "--keep") == 0) {
            keep = true;
        } else {
            std::fprintf(stderr, "JsonLoadRun: unknown option %s\n", argv[k]);
            return 2;
        }
    }
    Sandbox sandbox;
    if (dir.empty()) dir = sandbox.Path();
    if (keep) sandbox.Keep();
    std::printf(
        "JSON mailbox load (fresh process per size; peak: resident high-water mark above the start)\n");
    std::printf("%12s %10s %10s %10s %12s %10s %12s\n", "mails", "JSON MB", "load s", "MB/s", "peak MB",
                "peak/JSON", "store MB");
    for (long mails : sizes) {
        const std::string file = dir + "/mailbox-" + std::to_string(mails) + ".json";
        JsonMailboxShape shape;
        shape.mails = mails;
        long long bytes = WriteJsonMailboxFile(file, shape);
        if (bytes < 0) {
            std::printf("%12s  the file cannot be written\n", Thousands(mails).c_str());
            continue;
        }
        int status = 0;
        std::string out = RunAndRead("'" + SelfPath() + "' --load-run='" + file + "'", &status);
        double seconds = 0;
        long peakKb = 0, storeKb = 0;
        // Searching for the marker skips whatever else the child printed before it.
        const char* line = std::strstr(out.c_str(), "LOAD ");
        if (status != 0 || !line || std::sscanf(line, "LOAD %lf %ld %ld", &seconds, &peakKb, &storeKb) != 3) {
            std::printf("%12s  measurement failed\n", Thousands(mails).c_str());
        } else {
            // Bytes become MB here and KB become MB below, so the ratio compares like units: a
            // 52,428,800-byte file is 50 MB, and a peak of 102,400 KB is 100 MB, giving 2.00.
            const double mb = bytes / 1048576.0;
            std::printf("%12s %10.1f %10.2f %10.1f %12.1f %10.2f %12.1f\n", Thousands(mails).c_str(), mb,
                        seconds, mb / seconds, peakKb / 1024.0, peakKb / 1024.0 / mb, storeKb / 1024.0);
        }
        // Removed before the next size is written, so without --keep the mailboxes don't pile up
        // on the disk.
        if (!keep) std::filesystem::remove(file);
    }
    return 0;
}
