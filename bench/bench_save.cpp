// Saving the large pair after edits, against the least work that gives the
// same files:
// - one field changed and saved, by corbelle-cli (`set --out`, spawned and
//   timed to its exit, its read of the pair included) and by the session's
//   save alone (in place, copying what no edit changed or writing every byte
//   from memory), against `cp` and `sync` of the pair on the same file system;
// - the same on XFS with reflinks, on a loop file made here when the machine
//   allows it (root, mount, mkfs.xfs), against cloning both files, writing
//   one page, fsync and rename;
// - the bytes that one-field save hands to write and to the kernel's copy,
//   against the changed page and the journal;
// - the whole pair saved after a batch over every record of every type,
//   against `cp` and `sync`.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/LargeData.h"
#include "core/EditSession.h"
#include "core/FileSystem.h"

namespace {

namespace fs = std::filesystem;
using namespace corbelle;
using namespace corbelle::bench;

// The field each save changes: one 2-byte number in the middle of the pair.
constexpr int kField = 5;
constexpr int kRecord = kNumberCount / 2;

// The system's file layer, counting the bytes handed to write and to the
// kernel's copy, and copying or writing from memory as told.
class CountingFiles : public PosixFileSystem {
public:
    std::optional<bool> copying;  // as the system says when unset
    std::uint64_t written = 0;
    std::uint64_t copied = 0;
    std::uint64_t journal = 0;  // of `written`, the journal's

    int Open(const fs::path& path, OpenFor how, unsigned mode) override
    {
        const int fd = PosixFileSystem::Open(path, how, mode);
        if (fd >= 0) m_journal[fd] = path.filename().string().ends_with("journal");
        return fd;
    }
    long Write(int fd, const void* data, std::size_t size) override
    {
        const long n = PosixFileSystem::Write(fd, data, size);
        if (n > 0) {
            written += static_cast<std::uint64_t>(n);
            if (m_journal[fd]) journal += static_cast<std::uint64_t>(n);
        }
        return n;
    }
    int Close(int fd) override
    {
        m_journal.erase(fd);
        return PosixFileSystem::Close(fd);
    }
    bool CopiesCheaply(int fd) override
    {
        return copying ? *copying : PosixFileSystem::CopiesCheaply(fd);
    }

protected:
    long KernelCopy(int from, std::uint64_t offset, int to, std::size_t size) override
    {
        const long n = PosixFileSystem::KernelCopy(from, offset, to, size);
        if (n > 0) copied += static_cast<std::uint64_t>(n);
        return n;
    }

private:
    std::map<int, bool> m_journal;
};

// The bytes /proc/self/io says this process caused to be written.
std::uint64_t WriteBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "write_bytes:") return value;
    return 0;
}

// A file system to save on: the data's own (ext4 here), or XFS with reflinks.
struct Place {
    std::string name;
    fs::path dir;  // holds a copy of the pair, R1.GRP and R1.IDX, and out/
    fs::path Data() const { return dir / kDataName; }
    fs::path Index() const { return dir / kIndexName; }
    fs::path Out() const { return dir / "out"; }
};

std::vector<Place> g_places;
fs::path g_mount;
std::string g_xfsMissing;

bool Try(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

void Run(const std::string& command)
{
    if (!Try(command)) throw std::runtime_error(command);
}

// A fresh copy of the pair at `dir`.
Place MakePlace(const std::string& name, const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    fs::copy_file(DataPath(), dir / kDataName);
    fs::copy_file(IndexPath(), dir / kIndexName);
    return {name, dir};
}

// XFS with reflinks on a loop file beside the data, when the machine lets us.
void MountXfs()
{
    if (::geteuid() != 0) {
        g_xfsMissing = "not root";
        return;
    }
    const fs::path image = DataDir() / "xfs.img";
    g_mount = DataDir() / "xfs";
    (void)Try("umount '" + g_mount.string() + "' 2>/dev/null");  // left by a run stopped early
    try {
        fs::create_directories(g_mount);
        Run("truncate -s 2G '" + image.string() + "'");
        Run("mkfs.xfs -q -f -m reflink=1 '" + image.string() + "' >/dev/null 2>&1");
        Run("mount -o loop '" + image.string() + "' '" + g_mount.string() + "' 2>/dev/null");
    } catch (const std::exception& e) {
        g_xfsMissing = std::string("cannot make a loop XFS: ") + e.what();
        fs::remove(image);
        g_mount.clear();
        return;
    }
    g_places.push_back(MakePlace("xfs", g_mount / "save"));
}

void UnmountXfs()
{
    if (g_mount.empty()) return;
    if (!Try("umount '" + g_mount.string() + "'"))
        std::fprintf(stderr, "cannot unmount %s\n", g_mount.string().c_str());
    fs::remove(DataDir() / "xfs.img");
    fs::remove(g_mount);
}

// A session on a place's pair, read once, and the file layer it saves through.
struct Saving {
    CountingFiles files;
    EditSession session;
    std::uint64_t fieldAt = 0;  // the changed field's offset in the data file
    int value = 0;
};

Saving& SessionAt(const Place& place)
{
    static std::map<std::string, std::unique_ptr<Saving>> sessions;
    auto& saving = sessions[place.name];
    if (saving) return *saving;
    saving = std::make_unique<Saving>();
    EditSession& session = saving->session;
    session.SetFileSystem(&saving->files);
    RecordedMessages messages;
    LayoutPlaces places;
    places.given = LayoutPath();
    if (!session.ReadLayout(places, messages) ||
        !session.OpenPair(place.Data(), place.Index(), messages))
        throw std::runtime_error("the pair does not read at " + place.dir.string());
    const Document& doc = session.Doc();
    for (int t = 0; t < kNumbers; ++t) saving->fieldAt += doc.TypeBlocks[t].size();
    saving->fieldAt +=
        std::uint64_t{kRecord} * static_cast<std::uint64_t>(doc.RecordSizes[kNumbers]) +
        static_cast<std::uint64_t>(doc.FieldTables[kNumbers][kField].Offset);
    return *saving;
}

std::string NextValue(int& value)
{
    value = value % 30000 + 1;
    return std::to_string(value);
}

bool FileHoldsDocument(const fs::path& data, const Document& doc)
{
    std::ifstream in(data, std::ios::binary);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (const Block& block : doc.TypeBlocks) {
        for (std::size_t done = 0; done < block.size();) {
            const std::size_t n = std::min(buffer.size(), block.size() - done);
            if (!in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(n)) ||
                !std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n),
                            block.data() + done))
                return false;
            done += n;
        }
    }
    return in.peek() == std::char_traits<char>::eof();
}

// The session's save of one changed field, in place: copying what no edit
// changed (copying true) or writing every byte from memory.
void SaveOneField(benchmark::State& state, const Place& place, bool copying)
{
    Saving& saving = SessionAt(place);
    saving.files.copying = copying;
    saving.files.written = saving.files.copied = saving.files.journal = 0;
    std::uint64_t written = 0;
    std::uint64_t journal = 0;
    std::uint64_t disk = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!saving.session.SetField(kNumbers, kRecord, kField, NextValue(saving.value)).changed) {
            state.SkipWithError("the field did not change");
            return;
        }
        saving.files.written = saving.files.copied = saving.files.journal = 0;
        const std::uint64_t before = WriteBytes();
        state.ResumeTiming();
        (void)saving.session.Save({place.Data(), place.Index(), nullptr, {}});
        state.PauseTiming();
        disk = WriteBytes() - before;
        written = saving.files.written;
        journal = saving.files.journal;
        state.ResumeTiming();
    }
    if (!FileHoldsDocument(place.Data(), saving.session.Doc()))
        state.SkipWithError("the saved file differs from the document");
    const std::uint64_t page = 4096;
    const std::uint64_t pages = ((saving.fieldAt + 1) / page - saving.fieldAt / page + 1) * page;
    // Of the last save: the bytes handed to write, the kernel's copy, and
    // the least a save can write (the changed pages, the index, the journal).
    state.counters["bytes_written"] = static_cast<double>(written);
    state.counters["bytes_copied"] = static_cast<double>(saving.files.copied);
    state.counters["least_bytes"] = static_cast<double>(pages + journal);
    state.counters["disk_write_bytes"] = static_cast<double>(disk);
}

// corbelle-cli set of one field with --out, from the place's pair into fresh files.
void CliSetOut(benchmark::State& state, const Place& place)
{
    const fs::path data = place.Out() / "set.GRP";
    const fs::path index = place.Out() / "set.IDX";
    int value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(data);
        fs::remove(index);
        const std::string text = NextValue(value);
        state.ResumeTiming();
        const ChildResult r =
            RunChild({(BinDir() / "corbelle-cli").string(), "set", std::to_string(kNumbers),
                      std::to_string(kRecord), std::to_string(kField), text, "--layout",
                      LayoutPath().string(), "--pair", place.Data().string(),
                      place.Index().string(), "--out", data.string(), index.string()});
        if (r.exitStatus != 0) {
            state.SkipWithError("corbelle-cli set failed");
            return;
        }
    }
    if (fs::file_size(data) != fs::file_size(place.Data()))
        state.SkipWithError("the saved file is not the pair's size");
    fs::remove(data);
    fs::remove(index);
}

// cp of both files and sync of the copies.
void CopyAndSync(benchmark::State& state, const Place& place)
{
    const fs::path data = place.Out() / "cp.GRP";
    const fs::path index = place.Out() / "cp.IDX";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(data);
        fs::remove(index);
        state.ResumeTiming();
        ChildResult r = RunChild({"cp", place.Data().string(), data.string()});
        if (r.exitStatus == 0) r = RunChild({"cp", place.Index().string(), index.string()});
        if (r.exitStatus == 0) r = RunChild({"sync", data.string(), index.string()});
        if (r.exitStatus != 0) {
            state.SkipWithError("cp or sync failed");
            return;
        }
    }
    fs::remove(data);
    fs::remove(index);
}

// The least a save of one changed page can do where blocks are shared:
// clone both files, write the page, flush both, rename both.
void ClonePageRename(benchmark::State& state, const Place& place)
{
    const std::uint64_t at = SessionAt(place).fieldAt / 4096 * 4096;
    const fs::path data = place.Out() / "clone.GRP";
    const fs::path index = place.Out() / "clone.IDX";
    std::vector<char> page(4096);
    auto clone = [](const fs::path& from, const fs::path& to) {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool ok = in >= 0 && out >= 0 && ::ioctl(out, FICLONE, in) == 0;
        if (in >= 0) ::close(in);
        return ok ? out : (out >= 0 ? ::close(out), -1 : -1);
    };
    for (auto _ : state) {
        state.PauseTiming();
        for (const fs::path& p : {data, index, fs::path(data) += ".new", fs::path(index) += ".new"})
            fs::remove(p);
        state.ResumeTiming();
        const int d = clone(place.Data(), fs::path(data) += ".new");
        const int i = clone(place.Index(), fs::path(index) += ".new");
        bool ok = d >= 0 && i >= 0 &&
                  ::pread(d, page.data(), page.size(), static_cast<off_t>(at)) ==
                      static_cast<ssize_t>(page.size());
        page[0] ^= 1;
        ok = ok &&
             ::pwrite(d, page.data(), page.size(), static_cast<off_t>(at)) ==
                 static_cast<ssize_t>(page.size()) &&
             ::fsync(d) == 0 && ::fsync(i) == 0;
        if (d >= 0) ::close(d);
        if (i >= 0) ::close(i);
        ok = ok && ::rename((fs::path(data) += ".new").c_str(), data.c_str()) == 0 &&
             ::rename((fs::path(index) += ".new").c_str(), index.c_str()) == 0;
        if (!ok) {
            state.SkipWithError("the clone failed");
            return;
        }
    }
    fs::remove(data);
    fs::remove(index);
}

// The session's save in place after a batch ＋1 over every record and every
// number of every type: every record changed, the whole pair written.
void SaveAfterBatch(benchmark::State& state, const Place& place)
{
    Saving& saving = SessionAt(place);
    saving.files.copying.reset();
    for (auto _ : state) {
        state.PauseTiming();
        for (int t = 0; t < saving.session.Doc().TypeCount(); ++t) {
            const Document& doc = saving.session.Doc();
            AssignRequest request;
            request.type = t;
            request.op = BatchOperator::Add;
            request.operand = "1";
            request.range = true;
            request.from = std::to_string(0);
            request.to = std::to_string(doc.RecordCounts[t] - 1);
            for (int f = 0; f < static_cast<int>(doc.FieldTables[t].size()); ++f)
                request.fields.push_back(f);
            if (!saving.session.Assign(request)) {
                state.SkipWithError("the batch was refused");
                return;
            }
        }
        (void)saving.session.SetHistoryBound(0);
        (void)saving.session.SetHistoryBound(EditHistory::kDefaultBound);
        state.ResumeTiming();
        (void)saving.session.Save({place.Data(), place.Index(), nullptr, {}});
    }
    if (!FileHoldsDocument(place.Data(), saving.session.Doc()))
        state.SkipWithError("the saved file differs from the document");
}

void Register()
{
    g_places.push_back(MakePlace("ext4", DataDir() / "save"));
    MountXfs();
    if (!g_xfsMissing.empty()) std::printf("xfs: not measured: %s\n", g_xfsMissing.c_str());
    for (const Place& place : g_places) {
        const std::string n = "/" + place.name;
        std::vector<benchmark::internal::Benchmark*> all = {
            benchmark::RegisterBenchmark(
                ("SaveOneFieldCopied" + n).c_str(),
                [&place](benchmark::State& s) { SaveOneField(s, place, true); }),
            benchmark::RegisterBenchmark(
                ("SaveOneFieldFromMemory" + n).c_str(),
                [&place](benchmark::State& s) { SaveOneField(s, place, false); }),
            benchmark::RegisterBenchmark(("CliSetOut" + n).c_str(),
                                         [&place](benchmark::State& s) { CliSetOut(s, place); }),
        };
        if (place.name == "xfs")
            all.push_back(benchmark::RegisterBenchmark(
                ("ClonePageRename" + n).c_str(),
                [&place](benchmark::State& s) { ClonePageRename(s, place); }));
        else
            for (auto* b : {benchmark::RegisterBenchmark(
                                ("CopyAndSync" + n).c_str(),
                                [&place](benchmark::State& s) { CopyAndSync(s, place); }),
                            benchmark::RegisterBenchmark(
                                ("SaveAfterBatch" + n).c_str(),
                                [&place](benchmark::State& s) { SaveAfterBatch(s, place); })})
                all.push_back(b);
        for (auto* b : all) b->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int status = RunBenchmarks(argc, argv, Register);
    for (const Place& place : g_places)
        if (place.name != "xfs") fs::remove_all(place.dir);
    UnmountXfs();
    return status;
}
