/*
 * Moves exchange data between a document and files or streams. An export runs under the source
 * pair's lock, resolves the target to its real name, refuses the pair's own files, and streams
 * ExportRecords into a hidden file that takes the target's name only at the end. Imports from a
 * file or a stream share one path: the input is read whole, up to a bound, and handed to
 * PlanImport. Input past the bound comes back as a refusal in the outcome, while a failed read
 * raises Error.
 */
#include "core/ExchangeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <vector>

#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Platform.h"

namespace corbelle {

namespace {

namespace fs = std::filesystem;

std::string PathText(const fs::path& path)
{
    return Utf8ToGbk(Utf8FromPath(path));
}

std::string CreateError(const fs::path& path, int error)
{
    return "Cannot create file \"" + PathText(path) + "\". " + std::strerror(error);
}

// A bare name such as out.csv has an empty parent path, which could be neither resolved nor synced
// as a folder.
fs::path Directory(const fs::path& path)
{
    return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// The real folder and name of `path`, through a symbolic link at the name to
// the file it names; the name need not exist. Nothing when the folder does not.
std::optional<fs::path> RealName(const fs::path& path)
{
    // These have no file name of their own to write to: an empty path, one ending in a slash, and
    // the two dot names.
    if (path.empty() || path.filename().empty() || path.filename() == "." ||
        path.filename() == "..")
        return std::nullopt;
    std::error_code ec;
    // Only the folder is resolved, because canonical needs a path that exists and the target may
    // not exist yet.
    const fs::path directory = fs::canonical(Directory(path), ec);
    if (ec) return std::nullopt;
    fs::path real = directory / path.filename();
    if (fs::is_symlink(fs::symlink_status(real, ec))) {
        // A link that leads nowhere does not resolve, and the result then stays the link's own
        // path.
        const fs::path resolved = fs::canonical(real, ec);
        if (!ec) real = resolved;
    }
    return real;
}

// Whether `real` is one of the files a save of the pair whose file is
// `pairFile` reads or writes: the file itself, its backup, or a hidden file of
// the save beside it.
bool IsPairsOwn(const fs::path& real, const fs::path& pairFile)
{
    const std::optional<fs::path> own = RealName(pairFile);
    // Both folders are already resolved, so two spellings of one folder compare equal here.
    if (!own || own->parent_path() != real.parent_path()) return false;
    const std::string name = Utf8FromPath(real.filename());
    const std::string ownName = Utf8FromPath(own->filename());
    // For a pair file save.dat this refuses save.dat, save.dat.bak and every name that starts with
    // .save.dat.corbelle- in the same folder.
    const std::string hidden = "." + ownName + ".corbelle-";
    return name == ownName || name == ownName + ".bak" || name.rfind(hidden, 0) == 0;
}

// The new file an export writes before it takes the target's name; removed
// unless it got that name.
class NewExportFile {
public:
    NewExportFile(FileSystem& files, fs::path target)
        : m_files(files),
          m_target(std::move(target)),
          m_temp(m_target.parent_path() /
                 PathFromUtf8("." + Utf8FromPath(m_target.filename()) + ".corbelle-export"))
    {
        // A file replaced keeps its owner and permissions; a new one gets the
        // permissions the process gives new files.
        FileInfo like;
        if (m_files.Status(m_target, like, false) != 0) Fail(errno);
        const bool replaces = like.exists && like.regular;
        // A replacement starts readable by its owner only, so that the contents are not open to
        // others before the old file's owner and mode are applied below.
        const unsigned mode = replaces ? 0600 : 0666;
        int fd = m_files.Open(m_temp, FileSystem::OpenFor::NewFile, mode);
        if (fd < 0 && errno == EEXIST) {
            // A leftover of an export that was interrupted: only a name,
            // whatever it is (a link is removed, not followed).
            if (m_files.Remove(m_temp) != 0) Fail(errno);
            fd = m_files.Open(m_temp, FileSystem::OpenFor::NewFile, mode);
        }
        if (fd < 0) Fail(errno);
        m_fd = fd;
        m_made = true;
        if (replaces && m_files.SetOwnerAndMode(m_fd, like) != 0) Fail(errno);
    }
    ~NewExportFile()
    {
        if (m_fd >= 0) m_files.Close(m_fd);
        if (m_made) m_files.Remove(m_temp);
    }
    NewExportFile(const NewExportFile&) = delete;
    NewExportFile& operator=(const NewExportFile&) = delete;

    void Write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const long wrote = m_files.Write(m_fd, bytes.data(), bytes.size());
            // An interrupted call wrote nothing and is simply repeated. A result of zero is turned
            // into an error, since repeating it could loop forever.
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) Fail(wrote < 0 ? errno : EIO);
            // A write may take only part: of 1000 bytes with 600 written, the next round sends the
            // remaining 400.
            bytes.remove_prefix(static_cast<std::size_t>(wrote));
        }
    }

    // The order matters: the contents are synced before the rename, so that a crash cannot leave
    // the target's name on data that never reached the disk. The folder is synced last, to make
    // the rename itself last.
    void Commit()
    {
        if (m_files.Sync(m_fd) != 0) Fail(errno);
        const int fd = m_fd;
        // Given up before the close, so that the destructor does not close the descriptor a second
        // time when Close fails.
        m_fd = -1;
        if (m_files.Close(fd) != 0) Fail(errno);
        if (m_files.Rename(m_temp, m_target) != 0) Fail(errno);
        // After the rename the hidden name is no longer this object's, and the destructor must not
        // remove anything under it.
        m_made = false;
        if (m_files.SyncDirectory(Directory(m_target)) != 0) Fail(errno);
    }

private:
    [[noreturn]] void Fail(int error) const { throw Error(CreateError(m_target, error)); }

    FileSystem& m_files;
    fs::path m_target;
    // Declared after m_target because its initial value is made from it. It lies in the same
    // folder, which keeps the rename within one file system.
    fs::path m_temp;
    int m_fd = -1;
    bool m_made = false;
};

std::string ReadError(const std::string& name, int error)
{
    static const std::string cannot = GbkLiteral(u8"不能读取文件“");
    static const std::string because = GbkLiteral(u8"”：");
    return cannot + name + because + std::strerror(error);
}

// The bytes of `in`, at most `bound` of them: nothing when there are more.
// `expected` is the size the file says it has, when it says.
std::optional<std::string> ReadBounded(std::istream& in, const std::string& name,
                                       std::uintmax_t expected, std::size_t bound)
{
    std::string bytes;
    // The expected size only saves reallocations; what counts is the number of bytes really read.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(expected, bound)));
    std::vector<char> chunk(std::size_t{1} << 20);
    while (in) {
        errno = 0;
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // The bytes held never exceed the bound, so the subtraction cannot wrap. With a bound of
        // 10 and 8 held, 2 more fit and 3 are refused.
        if (got > bound - bytes.size()) return std::nullopt;
        bytes.append(chunk.data(), got);
    }
    // The end of the file also stops the loop, but it does not set bad, so only a real read error
    // is raised here.
    if (in.bad()) throw Error(ReadError(name, errno ? errno : EIO));
    return bytes;
}

ImportOutcome PlanRead(const Document& doc, int t, std::istream& in, const std::string& name,
                       std::uintmax_t expected, ExchangeFormat format, TextForm texts,
                       std::size_t bound)
{
    const std::optional<std::string> bytes = ReadBounded(in, name, expected, bound);
    if (!bytes) {
        ImportOutcome outcome;
        outcome.refusal = {0, {}, ImportBoundText(bound)};
        return outcome;
    }
    return PlanImport(doc, t, *bytes, format, texts);
}

}  // namespace

ExchangeFormat ExchangeFormatOf(const fs::path& file, std::optional<ExchangeFormat> asked)
{
    if (asked) return *asked;
    std::string extension = Utf8FromPath(file.extension());
    // Only ASCII letters are folded, whatever the locale: .JSON counts as .json, and any other
    // extension, or none, means CSV.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".json" ? ExchangeFormat::Json : ExchangeFormat::Csv;
}

void ExportToFile(const Document& doc, const ExportRequest& request, const fs::path& target,
                  const ExportSource& source)
{
    FileSystem& files = source.files ? *source.files : SystemFiles();
    // Declared before the export file, so it is destroyed after it and outlives the commit or the
    // cleanup. The caller's lock is used only when it covers this pair's data file.
    PairLock own;
    if (!source.lock || !source.lock->Covers(source.data))
        own = PairLock::Take(source.data, false, &files);
    const std::optional<fs::path> real = RealName(target);
    if (!real) throw Error(CreateError(target, ENOENT));
    static const std::string ownFile = GbkLiteral(u8"不能导出到存档自己的文件：");
    if (IsPairsOwn(*real, source.data) || IsPairsOwn(*real, source.index))
        throw Error(ownFile + PathText(target));
    NewExportFile file(files, *real);
    // If making the records or writing them throws, Commit is not reached and the hidden file is
    // removed as `file` is destroyed.
    ExportRecords(doc, request.type, request.format, request.texts,
                  request.records ? &*request.records : nullptr,
                  [&](std::string_view bytes) { file.Write(bytes); });
    file.Commit();
}

ImportOutcome PlanImportFile(const Document& doc, int t, const fs::path& file,
                             ExchangeFormat format, TextForm texts, std::size_t bound)
{
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error(ReadError(PathText(file), errno ? errno : ENOENT));
    std::error_code ec;
    // The size is only a hint for reserving memory: pipes and devices give 0, and so does a failed
    // size query, whose return value would otherwise be a huge number.
    const std::uintmax_t size = fs::is_regular_file(file, ec) ? fs::file_size(file, ec) : 0;
    return PlanRead(doc, t, in, PathText(file), ec ? 0 : size, format, texts, bound);
}

ImportOutcome PlanImportStream(const Document& doc, int t, std::istream& in, ExchangeFormat format,
                               TextForm texts, std::size_t bound)
{
    return PlanRead(doc, t, in, GbkLiteral(u8"标准输入"), 0, format, texts, bound);
}

std::string ImportDoneMessage(const ImportPlan& plan)
{
    static const std::string none = GbkLiteral(u8"导入完成：没有改动");
    static const std::string changed = GbkLiteral(u8"导入完成：改动字段：");
    static const std::string added = GbkLiteral(u8"，增加项目：");
    if (plan.Empty()) return none;
    // Counts single fields, not records, and includes fields written in added records. A plan that
    // only adds records therefore reports 0 changed fields.
    return changed + std::to_string(plan.Writes()) + added + std::to_string(plan.appended);
}

}  // namespace corbelle
