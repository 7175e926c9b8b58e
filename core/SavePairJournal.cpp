#include "core/SavePairJournal.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "core/Error.h"
#include "core/Platform.h"
#include "core/SavePairFiles.h"

namespace corbelle::savepair {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJournalHead = "corbelle save journal 1";

std::string HexText(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";  // never empty, so that an empty name stays a field
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool FromHex(const std::string& text, std::string& bytes)
{
    if (text.empty() || text[0] != 'x' || text.size() % 2 != 1) return false;
    bytes.clear();
    for (std::size_t i = 1; i < text.size(); i += 2) {
        int value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

std::uint64_t TextSum(const std::string& text)
{
    Checksum checksum;
    checksum.Add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return checksum.Value();
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    for (std::size_t from = 0; from <= line.size();) {
        std::size_t space = line.find(' ', from);
        if (space == std::string::npos) space = line.size();
        words.push_back(line.substr(from, space - from));
        from = space + 1;
    }
    return words;
}

bool ParseFileLine(const std::string& line, JournalFile& e)
{
    const std::vector<std::string> words = Words(line);
    std::string names[4];
    if (words.size() != 7 || words[0] != "file") return false;
    for (int i = 0; i < 4; ++i)
        if (!FromHex(words[1 + i], names[i])) return false;
    e.target = PathFromUtf8(names[0]);
    e.fresh = PathFromUtf8(names[1]);
    e.rollback = PathFromUtf8(names[2]);
    e.backup = PathFromUtf8(names[3]);
    try {
        e.size = std::stoull(words[5]);
        e.sum = std::stoull(words[6]);
    } catch (const std::exception&) {
        return false;
    }
    return !e.target.empty() && !e.fresh.empty();
}

}  // namespace

std::vector<fs::path> Targets(const std::vector<JournalFile>& entries)
{
    std::vector<fs::path> targets;
    for (const JournalFile& e : entries) targets.push_back(e.target);
    return targets;
}

std::string JournalText(const std::vector<JournalFile>& entries)
{
    std::string text = std::string(kJournalHead) + "\n";
    for (const JournalFile& e : entries)
        text += "file " + HexText(Utf8FromPath(e.target)) + " " + HexText(Utf8FromPath(e.fresh)) +
                " " + HexText(Utf8FromPath(e.rollback)) + " " + HexText(Utf8FromPath(e.backup)) +
                " " + std::to_string(e.size) + " " + std::to_string(e.sum) + "\n";
    return text + "end " + std::to_string(TextSum(text)) + "\n";
}

bool ParseJournal(const std::string& text, std::vector<JournalFile>& entries)
{
    const std::size_t endAt = text.rfind("end ");
    if (endAt == std::string::npos || text.empty() || text.back() != '\n') return false;
    const std::string body = text.substr(0, endAt);
    if (text.substr(endAt) != "end " + std::to_string(TextSum(body)) + "\n") return false;
    std::size_t at = 0;
    bool first = true;
    entries.clear();
    while (at < body.size()) {
        const std::size_t eol = body.find('\n', at);
        if (eol == std::string::npos) return false;
        const std::string line = body.substr(at, eol - at);
        at = eol + 1;
        if (first) {
            if (line != kJournalHead) return false;
            first = false;
            continue;
        }
        JournalFile e;
        if (!ParseFileLine(line, e)) return false;
        entries.push_back(e);
    }
    return !first && !entries.empty();
}

bool ReadJournal(FileSystem& files, const fs::path& path, std::string& text, int& error)
{
    error = 0;
    Handle fd(files, files.Open(path, FileSystem::OpenFor::Reading, 0));
    FileInfo info;
    if (fd.Get() < 0 || files.Info(fd.Get(), info) != 0) {
        error = errno;
        return false;
    }
    // Journals are small; a big file under this name is not one of ours to trust.
    const std::uint64_t size = std::min<std::uint64_t>(info.size, 1 << 16);
    text.assign(static_cast<std::size_t>(size), '\0');
    if (!ReadAt(files, fd.Get(), reinterpret_cast<std::uint8_t*>(text.data()), text.size(), 0)) {
        error = errno ? errno : EIO;
        return false;
    }
    return true;
}

void WriteJournal(FileSystem& files, const fs::path& path, const std::vector<JournalFile>& entries,
                  bool& made)
{
    const std::string text = JournalText(entries);
    Handle fd(files, files.Open(path, FileSystem::OpenFor::NewFile, 0600));
    if (fd.Get() < 0) throw Error(CreateError(path, errno));
    made = true;
    WriteAll(files, fd.Get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
             path);
    if (files.Sync(fd.Get()) != 0 || fd.Close() != 0) throw Error(CreateError(path, errno));
}

}  // namespace corbelle::savepair
