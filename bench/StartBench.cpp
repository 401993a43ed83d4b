// qnoutlook's start: what Office's installation leaves in the registry, the three type libraries
// of the stand-in Outlook and Office, registered under HKEY_CLASSES_ROOT as qnoutlook does before
// its first window. Into an empty hive (the first start on a machine) and into one that holds them
// already (every later start), with the hive's writes counted: one write of the hive for the
// first, none for the others.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "platform/outlook/QnOfficeTypeLibs.h"
#include "platform/win/WinReg.h"

namespace {

qnbench::Sandbox& TheSandbox() {
    static qnbench::Sandbox sandbox;
    return sandbox;
}

void BM_RegisterIntoAnEmptyHive(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string hive = TheSandbox().File("classes-" + std::to_string(n++) + ".reg");
        QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, hive);
        state.ResumeTiming();
        if (FAILED(QnRegisterOfficeTypeLibraries(true))) state.SkipWithError("registration failed");
    }
    QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, "");
}
BENCHMARK(BM_RegisterIntoAnEmptyHive)->Unit(benchmark::kMillisecond);

void BM_RegisterAgain(benchmark::State& state) {
    const std::string hive = TheSandbox().File("classes-again.reg");
    QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, hive);
    if (FAILED(QnRegisterOfficeTypeLibraries(true))) state.SkipWithError("registration failed");
    long writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A write replaces the file: a link made before it then names another file.
        std::filesystem::create_hard_link(hive, hive + ".seen");
        state.ResumeTiming();
        if (FAILED(QnRegisterOfficeTypeLibraries(true))) state.SkipWithError("registration failed");
        state.PauseTiming();
        writes += !std::filesystem::equivalent(hive, hive + ".seen");
        std::filesystem::remove(hive + ".seen");
        state.ResumeTiming();
    }
    state.counters["hive_writes"] = static_cast<double>(writes);
    QnRegistrySetHiveFile(HKEY_CLASSES_ROOT, "");
}
BENCHMARK(BM_RegisterAgain)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
