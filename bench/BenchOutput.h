// The console output of the benchmark programs: colours as --benchmark_color asks ("auto", the
// default, colours a terminal only), the tabular counters always.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <unistd.h>

namespace qnbench {

inline benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int argc, char** argv) {
    bool colour = isatty(STDOUT_FILENO) == 1;
    for (int k = 1; k < argc; ++k) {
        const char* flag = "--benchmark_color=";
        if (std::strncmp(argv[k], flag, std::strlen(flag)) != 0) continue;
        const char* value = argv[k] + std::strlen(flag);
        if (std::strcmp(value, "false") == 0 || std::strcmp(value, "no") == 0 || std::strcmp(value, "0") == 0)
            colour = false;
        else if (std::strcmp(value, "true") == 0 || std::strcmp(value, "yes") == 0 ||
                 std::strcmp(value, "1") == 0)
            colour = true;
    }
    return colour ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

} // namespace qnbench
