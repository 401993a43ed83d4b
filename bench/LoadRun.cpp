// The load run: exports 10,000, 100,000 and 1,000,000 generated mail items (the 20 columns of
// ExportBench) through the in-memory provider to CSV, each size in a fresh process, and prints
// total time, items per second and the export's own peak memory.
//
// A store of a million items would take about as many gigabytes of memory, so the items are made
// while the run goes: the enumeration builds a store of one chunk of items at a time (1,000 by
// default), walks its folder's contents table as the export of a folder does, and drops it before
// building the next. The run therefore holds one chunk at most; the time spent building chunks
// is measured and reported apart from the export's own time.
//
//   LoadRun [--chunk=N] [--sizes=N,N,...]
//   LoadRun --items=N [--chunk=N]          (one run in this process; used by the program itself)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "catalogue/FolderKind.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "mapi/QnException.h"
#include "persist/Settings.h"
#include "platform/win/WinNls.h"
#include "ui/ResourceLanguage.h"

using namespace qnbench;

namespace {

constexpr ULONG kMailKind = static_cast<ULONG>(FolderKind::Mail);

QnIMAPIFolder MailFolder(const QnIMsgStore& store) {
    std::vector<FolderInfo> folders;
    if (!ListFolders(store, folders)) return {};
    for (const FolderInfo& f : folders)
        if (f.path == kMailFolder) return OpenFolder(store, f.entryId);
    return {};
}

// `total` generated items, made a chunk at a time: each chunk is a store of its own whose mail
// folder is walked through its contents table.
class GeneratedMessages : public IMessagesEnum {
public:
    GeneratedMessages(long total, long chunk) : total_(total), chunk_(std::max(1L, chunk)) {}

    LONG GetCount() const override { return static_cast<LONG>(total_); }
    void GetFirst(QnIMessage& out) override {
        Release();
        next_ = 0;
        handed_ = 0;
        Advance(out, true);
    }
    void GetNext(QnIMessage& out) override { Advance(out, false); }

    double GenerationSeconds() const { return generationSeconds_; }
    long Chunks() const { return chunks_; }

private:
    void Advance(QnIMessage& out, bool first) {
        out.Reset();
        if (handed_ >= total_) {
            Release();
            return;
        }
        if (!items_) {
            if (!NewChunk()) return;
            first = true;
        }
        if (first)
            items_->GetFirst(out);
        else
            items_->GetNext(out);
        while (out.IsEmpty()) {
            if (!NewChunk()) return;
            items_->GetFirst(out);
        }
        ++handed_;
    }

    bool NewChunk() {
        Release();
        long count = std::min(chunk_, total_ - next_);
        if (count <= 0) return false;
        auto t0 = std::chrono::steady_clock::now();
        store_.Attach(BuildMailStore(count, next_));
        folder_ = MailFolder(store_);
        if (folder_.IsEmpty()) return false;
        items_ = std::make_unique<CMessagesEnumAll>(folder_);
        next_ += count;
        ++chunks_;
        generationSeconds_ += SecondsSince(t0);
        return true;
    }

    void Release() {
        items_.reset();
        folder_.Reset();
        store_.Reset();
    }

    long total_;
    long chunk_;
    long next_ = 0;   // index of the first item of the next chunk
    long handed_ = 0; // items handed out
    long chunks_ = 0;
    double generationSeconds_ = 0;
    QnIMsgStore store_;
    QnIMAPIFolder folder_;
    std::unique_ptr<CMessagesEnumAll> items_;
};

// The resident size of one chunk's store and contents table.
long ChunkKb(long chunk) {
    TrimHeap();
    MemoryStatus before = ReadMemoryStatus();
    long kb = 0;
    {
        QnIMsgStore store;
        store.Attach(BuildMailStore(chunk));
        QnIMAPIFolder folder = MailFolder(store);
        CMessagesEnumAll items(folder);
        TrimHeap();
        kb = ReadMemoryStatus().rssKb - before.rssKb;
    }
    TrimHeap();
    return kb;
}

// One run in this process: prints
// "LOADRUN exported totalSeconds generationSeconds peakKb chunkKb csvBytes chunks".
int SingleRun(long items, long chunk) {
    Sandbox sandbox;
    ResourceLanguage::Instance().Install();
    const long chunkKb = ChunkKb(chunk);

    CSettings settings;
    settings.csvPath = sandbox.File("load.csv");
    settings.SetKindMappings(kMailKind, MailColumns());
    GeneratedMessages messages(items, chunk);
    NullProgress progress;
    CExporter exporter(&messages, settings, &progress, kMailKind);

    TrimHeap();
    MemoryStatus start = ReadMemoryStatus();
    if (!ResetPeak()) {
        std::fprintf(stderr, "LoadRun: /proc/self/clear_refs cannot be written\n");
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    try {
        exporter.Proceed();
    } catch (const Error::QnException& e) {
        std::fprintf(stderr, "LoadRun: %s\n", QnAnsiToUtf8(e.GetMessage()).c_str());
        return 1;
    }
    double total = SecondsSince(t0);
    long peakKb = ReadMemoryStatus().hwmKb - start.rssKb;
    std::error_code ec;
    auto csvBytes = static_cast<long long>(std::filesystem::file_size(settings.csvPath, ec));
    std::printf("LOADRUN %ld %.3f %.3f %ld %ld %lld %ld\n", static_cast<long>(exporter.GetExportedCount()),
                total, messages.GenerationSeconds(), peakKb, chunkKb, csvBytes, messages.Chunks());
    return 0;
}

std::vector<long> ParseSizes(const char* text) {
    std::vector<long> sizes;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p) break;
        if (n > 0) sizes.push_back(n);
        p = *end == ',' ? end + 1 : end;
    }
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines in order with standard error
    long chunk = 1000;
    long items = 0;
    std::vector<long> sizes{10000, 100000, 1000000};
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--chunk=", 8) == 0)
            chunk = std::max(1L, std::atol(argv[k] + 8));
        else if (std::strncmp(argv[k], "--items=", 8) == 0)
            items = std::atol(argv[k] + 8);
        else if (std::strncmp(argv[k], "--sizes=", 8) == 0)
            sizes = ParseSizes(argv[k] + 8);
        else {
            std::fprintf(stderr, "usage: LoadRun [--chunk=N] [--sizes=N,N,...] | --items=N [--chunk=N]\n");
            return 2;
        }
    }
    if (items > 0) return SingleRun(items, chunk);

    std::printf("Load run: generated mail items, 20 columns, in-memory provider, chunks of %s items; a fresh "
                "process per size\n",
                Thousands(chunk).c_str());
    std::printf("%10s %9s %9s %9s %12s %12s %9s %9s %10s\n", "items", "total s", "build s", "export s",
                "items/s", "export it/s", "peak KB", "chunk KB", "CSV MB");
    std::fflush(stdout);
    int rc = 0;
    for (long n : sizes) {
        int status = 0;
        std::string out = RunAndRead("'" + SelfPath() + "' --items=" + std::to_string(n) +
                                         " --chunk=" + std::to_string(chunk),
                                     &status);
        long exported = 0, peakKb = 0, chunkKb = 0, chunks = 0;
        long long csvBytes = 0;
        double total = 0, generation = 0;
        const char* line = std::strstr(out.c_str(), "LOADRUN ");
        if (status != 0 || !line ||
            std::sscanf(line, "LOADRUN %ld %lf %lf %ld %ld %lld %ld", &exported, &total, &generation, &peakKb,
                        &chunkKb, &csvBytes, &chunks) != 7) {
            std::printf("%10s  run failed\n", Thousands(n).c_str());
            rc = 1;
            continue;
        }
        double exportSeconds = total - generation;
        std::printf(
            "%10s %9.2f %9.2f %9.2f %12s %12s %9ld %9ld %10.1f\n", Thousands(exported).c_str(), total,
            generation, exportSeconds, Thousands(static_cast<long long>(exported / total)).c_str(),
            Thousands(static_cast<long long>(exportSeconds > 0 ? exported / exportSeconds : 0)).c_str(),
            peakKb, chunkKb, csvBytes / 1e6);
        std::fflush(stdout);
    }
    std::printf(
        "(total: the whole run; build: making the chunk stores; export: total less build. peak: the run's "
        "own resident high-water mark, one chunk store included; chunk: one chunk store alone)\n");
    return rc;
}
