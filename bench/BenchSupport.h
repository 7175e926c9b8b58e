#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Document.h"
#include "core/Messages.h"

namespace corbelle::bench {

// Initialises Google Benchmark, takes our own --data=DIR (where
// corbelle_make_large wrote the large pair), runs the benchmarks that are
// registered by then, and returns the exit status. `registerMore` runs after
// the data directory is known and may register benchmarks of its own.
int RunBenchmarks(int argc, char** argv, void (*registerMore)() = nullptr);

const std::filesystem::path& DataDir();
std::filesystem::path LayoutPath();
std::filesystem::path DataPath();
std::filesystem::path IndexPath();
// Where `corbelle_make_large --scale` wrote the scale layout and its 1k, 1m
// and 10m folders of pairs (see kScalePairs); they exist when
// bench/run-benchmarks made them.
std::filesystem::path ScaleDir();
// Where this program lies; the other executables of the build lie beside it.
std::filesystem::path BinDir();

// The large layout and pair read into `doc`; throws when they do not read.
void LoadLarge(Document& doc);

// Drops the core's plain messages ("赋值完成" and the like).
class QuietMessages : public Messages {
public:
    void Show(const std::string&) override {}
};

struct ChildResult {
    int exitStatus = -1;                 // -1 when it did not exit normally
    std::int64_t peakResidentBytes = 0;  // its maximum resident set size
};

// Runs a program to its end, with `environment` added to ours, its standard
// output and error sent to /dev/null. Throws when it cannot be started.
ChildResult RunChild(const std::vector<std::string>& command,
                     const std::vector<std::string>& environment = {});

}  // namespace corbelle::bench
