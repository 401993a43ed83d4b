// The export run over Outlook data files: every item of every folder of each sample .pst exported
// to CSV with a fixed set of 20 columns per folder kind (opening the file included), repeated a
// fixed number of times, beside `pffexport -m all -t <tmp> FILE` (Debian pff-tools) run the same
// number of times over the same file. Prints the cost per item of both and their ratio.
//
//   PstBench [--iterations=N] [--pst-dir=DIR] [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "BenchOutput.h"
#include "BenchSupport.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "mapi/QnException.h"
#include "persist/Settings.h"
#include "platform/mapi/QnPstProvider.h"
#include "platform/win/WinNls.h"
#include "ui/ResourceLanguage.h"

extern char** environ;

using namespace qnbench;
namespace fs = std::filesystem;

namespace {

long g_iterations = 100;
Sandbox* g_sandbox = nullptr;

struct FileRun {
    long items = 0;         // item lines written
    long folders = 0;       // folders exported (with at least one item)
    long failedFolders = 0; // folders whose export raised an error
    std::string error;      // the first error
};

// Opens the file and exports every folder that holds items, each to its own CSV file in `outDir`.
FileRun ExportFile(const std::string& path, const std::string& outDir) {
    FileRun run;
    IMsgStore* raw = nullptr;
    std::string error;
    if (FAILED(QnOpenPstFile(path, &raw, &error))) {
        run.error = error;
        run.failedFolders = 1;
        return run;
    }
    QnIMsgStore store;
    store.Attach(raw);
    std::vector<FolderInfo> folders;
    if (!ListFolders(store, folders)) {
        run.error = "the folder tree cannot be read";
        run.failedFolders = 1;
        return run;
    }
    NullProgress progress;
    int n = 0;
    for (const FolderInfo& info : folders) {
        QnIMAPIFolder folder = OpenFolder(store, info.entryId);
        if (folder.IsEmpty()) continue;
        try {
            CMessagesEnumAll messages(folder);
            if (messages.GetCount() < 1) continue;
            CSettings settings;
            settings.csvPath = outDir + "/" + std::to_string(++n) + ".csv";
            settings.SetKindMappings(info.kind, ColumnsForKind(info.kind));
            CExporter exporter(&messages, settings, &progress, info.kind);
            exporter.Proceed();
            run.items += exporter.GetExportedCount();
            ++run.folders;
        } catch (const Error::QnException& e) {
            ++run.failedFolders;
            if (run.error.empty()) run.error = info.path + ": " + QnAnsiToUtf8(e.GetMessage());
        }
    }
    return run;
}

// Runs pffexport over the file into `target` (".export", ".recovered" ... are appended by it).
bool RunPffExport(const std::string& file, const std::string& target) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"pffexport", "-m", "all", "-t", target, file};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "pffexport", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RemoveTargets(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        fs::remove_all(entry.path(), ec);
}

struct Sample {
    std::string name;
    std::string path;
    long items = 0;
    long folders = 0;
};

void BM_Fernwick(benchmark::State& state, Sample sample) {
    const std::string out = g_sandbox->File("fernwick-" + sample.name);
    fs::create_directories(out);
    FileRun run;
    for (auto _ : state) {
        run = ExportFile(sample.path, out);
        if (run.failedFolders) {
            state.SkipWithError(run.error.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * run.items);
    state.counters["items"] = run.items;
    state.counters["folders"] = run.folders;
    state.counters["per_item"] = benchmark::Counter(run.items, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

void BM_PffExport(benchmark::State& state, Sample sample) {
    const std::string out = g_sandbox->File("pff-" + sample.name);
    fs::create_directories(out);
    for (auto _ : state) {
        state.PauseTiming();
        RemoveTargets(out);
        state.ResumeTiming();
        if (!RunPffExport(sample.path, out + "/export")) {
            state.SkipWithError("pffexport failed (is pff-tools installed?)");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * sample.items);
    state.counters["items"] = sample.items;
    state.counters["folders"] = sample.folders;
    state.counters["per_item"] = benchmark::Counter(
        sample.items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Keeps the real time per iteration of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.run_name.function_name] = run.real_accumulated_time / run.iterations;
    }
    std::map<std::string, double> seconds;
};

std::string DefaultPstDir() {
    if (const char* env = std::getenv("QN_SHARED_DATA"); env && *env) return std::string(env) + "/pst";
    return QN_SHARED_DATA_DIR "/pst";
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // in order with the benchmark library's standard error
    std::string pstDir = DefaultPstDir();
    std::vector<char*> rest;
    for (int k = 0; k < argc; ++k) {
        if (std::strncmp(argv[k], "--iterations=", 13) == 0)
            g_iterations = std::max(1L, std::atol(argv[k] + 13));
        else if (std::strncmp(argv[k], "--pst-dir=", 10) == 0)
            pstDir = argv[k] + 10;
        else
            rest.push_back(argv[k]);
    }
    const auto consoleOptions = ConsoleOptions(argc, argv);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

    Sandbox sandbox;
    g_sandbox = &sandbox;
    ResourceLanguage::Instance().Install();

    std::vector<Sample> samples;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(pstDir, ec))
        if (entry.path().extension() == ".pst")
            samples.push_back({entry.path().stem().string(), entry.path().string()});
    if (samples.empty()) {
        std::printf("PstBench: no .pst files in %s; nothing to measure\n", pstDir.c_str());
        return 0;
    }
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.name < b.name; });

    // One untimed export per file gives its item count (and shows a file that cannot be read).
    const std::string probe = sandbox.File("probe");
    fs::create_directories(probe);
    for (Sample& s : samples) {
        FileRun run = ExportFile(s.path, probe);
        s.items = run.items;
        s.folders = run.folders;
        std::printf("%-24s %3ld items in %ld folders%s%s\n", s.name.c_str(), run.items, run.folders,
                    run.error.empty() ? "" : "; error: ", run.error.c_str());
    }
    std::fflush(stdout);

    for (const Sample& s : samples) {
        if (s.items < 1) continue;
        benchmark::RegisterBenchmark(("Fernwick/" + s.name).c_str(), BM_Fernwick, s)
            ->Iterations(g_iterations)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("pffexport/" + s.name).c_str(), BM_PffExport, s)
            ->Iterations(g_iterations)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    SummaryReporter reporter(consoleOptions);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSummary: cost per item, %ld runs of each over each file (file opening included)\n",
                g_iterations);
    std::printf("%-24s %6s %18s %18s %8s\n", "file", "items", "fernwick us/item", "pffexport us/item",
                "ratio");
    double totalOurs = 0, totalPff = 0;
    long totalItems = 0;
    for (const Sample& s : samples) {
        auto ours = reporter.seconds.find("Fernwick/" + s.name);
        auto pff = reporter.seconds.find("pffexport/" + s.name);
        if (s.items < 1 || ours == reporter.seconds.end() || pff == reporter.seconds.end()) continue;
        double a = ours->second * 1e6 / s.items, b = pff->second * 1e6 / s.items;
        std::printf("%-24s %6ld %18.1f %18.1f %7.1fx\n", s.name.c_str(), s.items, a, b, b / a);
        totalOurs += ours->second;
        totalPff += pff->second;
        totalItems += s.items;
    }
    if (totalItems > 0)
        std::printf("%-24s %6ld %18.1f %18.1f %7.1fx\n", "all files", totalItems,
                    totalOurs * 1e6 / totalItems, totalPff * 1e6 / totalItems, totalPff / totalOurs);
    std::printf(
        "(ratio: pffexport's cost per item over the export's; pffexport runs as a process of its own and "
        "writes every item and attachment to files)\n");
    return 0;
}
