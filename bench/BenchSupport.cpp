/*
 * Gives the benchmark programs a shared entry point, the paths of the large data set and a way to
 * measure child processes. RunBenchmarks must come first: it stores the directory from --data, and
 * the path functions and LoadLarge build on that stored value. LoadLarge and RunChild throw on
 * failure instead of returning a status.
 */
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "bench/LargeData.h"
#include "core/Layout.h"
#include "core/SavePair.h"

extern char** environ;

namespace corbelle::bench {

namespace {

// Empty until RunBenchmarks has parsed the arguments; a path asked for earlier would be a bare
// relative name.
std::filesystem::path g_dataDir;

}  // namespace

int RunBenchmarks(int argc, char** argv, void (*registerMore)())
{
    benchmark::Initialize(&argc, argv);
    // Our own option is squeezed out of argv, since ReportUnrecognizedArguments below would refuse
    // it. With "prog --data=d x", x moves to argv[1] and argc becomes 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 7) == "--data=")
            g_dataDir = std::filesystem::path(arg.substr(7));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    if (g_dataDir.empty() || !std::filesystem::exists(g_dataDir / kDataName)) {
        std::fprintf(stderr, "%s: give --data=DIR, a directory written by corbelle_make_large\n",
                     argv[0]);
        return 2;
    }
    if (registerMore) registerMore();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

const std::filesystem::path& DataDir()
{
    return g_dataDir;
}
std::filesystem::path LayoutPath()
{
    return g_dataDir / kLayoutName;
}
std::filesystem::path DataPath()
{
    return g_dataDir / kDataName;
}
std::filesystem::path IndexPath()
{
    return g_dataDir / kIndexName;
}
std::filesystem::path ScaleDir()
{
    return g_dataDir / kScaleDirName;
}
std::filesystem::path BinDir()
{
    return ExecutableDir();
}

void LoadLarge(Document& doc)
{
    // Messages are recorded, not shown, so that any complaint about the layout can be turned into
    // an exception.
    RecordedMessages messages;
    LoadLayout(doc, LayoutPath(), messages);
    if (!messages.texts.empty() || doc.TypeCount() != kLargeTypeCount)
        throw std::runtime_error("the large layout does not read: " + LayoutPath().string());
    if (!LoadSavePair(doc, DataPath(), IndexPath(), messages))
        throw std::runtime_error("the large pair does not read: " + DataPath().string());
}

ChildResult RunChild(const std::vector<std::string>& command,
                     const std::vector<std::string>& environment)
{
    std::vector<char*> args;
    for (const auto& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    for (const auto& added : environment) {
        // The name keeps its '=': adding "A=1" replaces "A=0" but leaves "AB=0" alone.
        const auto name = added.substr(0, added.find('=') + 1);
        std::erase_if(envStrings, [&](const std::string& s) { return s.starts_with(name); });
        envStrings.push_back(added);
    }
    // Pointers are taken only once envStrings is complete, as a later push_back could move the
    // strings.
    std::vector<char*> env;
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so errno is not consulted.
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(error));

    int status = 0;
    struct rusage usage {};
    // A signal can interrupt the wait, which is then repeated. wait4 reports the usage of this one
    // child, so earlier children do not affect its peak.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + command[0]);
    }
    ChildResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in KiB: 2048 becomes 2097152 bytes.
    result.peakResidentBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
    return result;
}

}  // namespace corbelle::bench
