/*
 * Turns the entries of a save's journal into text and back, and reads and writes that text as a
 * file. The text is a head line, one line per file and an end line with a checksum of all before
 * it, which tells a whole journal from one cut short. JournalText and ParseJournal mirror each
 * other and must agree on the order of fields and on names being hex coded, relative to the
 * journal's folder. ReadJournal only fetches the text; ParseJournal judges it.
 */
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

// The first format named whole paths and the new files only; it is still
// read, so that a save interrupted before an update is recovered after it.
constexpr const char* kHeadFirst = "corbelle save journal 1";
constexpr const char* kHead = "corbelle save journal 2";

// Two lower-case hex digits per byte after an x: "ab" becomes x6162. Spaces and line ends in a
// file name so never reach the journal, where they part fields and lines.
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

// Undoes HexText. The length must be odd, the x plus two digits per byte, which also keeps the
// inner loop inside the text. On false, `bytes` may hold part of the name.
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

// Keeps empty words: a doubled space or one at the end adds an empty word, which then fails the
// word count or the field checks in ParseFileLine.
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

bool Number(const std::string& word, std::uint64_t& value)
{
    // stoull alone would take a sign, leading blanks or trailing letters. Twenty digits is the
    // length of the largest 64-bit value, 18446744073709551615; a larger number of that length
    // makes stoull throw.
    if (word.empty() || word.size() > 20 ||
        !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    try {
        value = std::stoull(word);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// A name of the journal made whole: relative ones from the journal's folder.
fs::path Whole(const std::string& name, const fs::path& folder)
{
    if (name.empty()) return {};
    const fs::path path = PathFromUtf8(name);
    return path.is_absolute() ? path : (folder / path).lexically_normal();
}

std::string Relative(const fs::path& path, const fs::path& folder)
{
    if (path.empty()) return {};
    // Worked out from the paths' text alone. It is empty when there is no relative form, as
    // between two drives; the whole path is kept then, and Whole takes it as it is.
    const fs::path relative = path.lexically_relative(folder);
    return Utf8FromPath(relative.empty() ? path : relative);
}

// file TARGET FRESH ROLLBACK BACKUP SIZE SUM, then in the second format
// OLD(0 or 1) OLDSIZE OLDSUM DEVICE INODE.
bool ParseFileLine(const std::string& line, bool first, const fs::path& folder, JournalFile& e)
{
    const std::vector<std::string> words = Words(line);
    std::string names[4];
    // Seven words are the tag, four names and two numbers; the second format adds five numbers.
    if (words.size() != (first ? 7u : 12u) || words[0] != "file") return false;
    for (int i = 0; i < 4; ++i)
        if (!FromHex(words[1 + i], names[i])) return false;
    e.target = Whole(names[0], folder);
    e.fresh = Whole(names[1], folder);
    e.rollback = Whole(names[2], folder);
    e.backup = Whole(names[3], folder);
    if (!Number(words[5], e.size) || !Number(words[6], e.sum)) return false;
    if (first) {
        e.oldKnown = false;
        e.oldExists = !e.rollback.empty();
    } else {
        std::uint64_t old = 0;
        if (!Number(words[7], old) || old > 1 || !Number(words[8], e.oldSize) ||
            !Number(words[9], e.oldSum) || !Number(words[10], e.folderDevice) ||
            !Number(words[11], e.folderInode))
            return false;
        e.oldExists = old == 1;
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

std::string JournalText(const std::vector<JournalFile>& entries, const fs::path& folder)
{
    std::string text = std::string(kHead) + "\n";
    for (const JournalFile& e : entries) {
        text += "file";
        for (const fs::path* name : {&e.target, &e.fresh, &e.rollback, &e.backup})
            text += " " + HexText(Relative(*name, folder));
        for (std::uint64_t value : {e.size, e.sum, std::uint64_t{e.oldExists}, e.oldSize, e.oldSum,
                                    e.folderDevice, e.folderInode})
            text += " " + std::to_string(value);
        text += "\n";
    }
    // The sum covers the head line and every file line. ParseJournal finds this line by the last
    // "end "; hex digits have no n, so no name can hold that mark.
    return text + "end " + std::to_string(TextSum(text)) + "\n";
}

JournalKind ParseJournal(const std::string& text, const fs::path& folder,
                         std::vector<JournalFile>& entries)
{
    entries.clear();
    const std::size_t eol = text.find('\n');
    const std::string head = text.substr(0, eol);
    if (eol == std::string::npos) {
        // Empty, or cut short inside its first line.
        for (const std::string ours : {kHead, kHeadFirst})
            if (ours.compare(0, head.size(), head) == 0) return JournalKind::CutShort;
        return JournalKind::Foreign;
    }
    if (head != kHead && head != kHeadFirst) return JournalKind::Foreign;
    // A journal reaches the disk whole before any target is touched: one of
    // ours that is not whole stopped before that.
    const std::size_t endAt = text.rfind("end ");
    if (endAt == std::string::npos || text.back() != '\n') return JournalKind::CutShort;
    const std::string body = text.substr(0, endAt);
    // Compared with the exact line JournalText would write, so a leading zero or bytes after the
    // sum fail too.
    if (text.substr(endAt) != "end " + std::to_string(TextSum(body)) + "\n")
        return JournalKind::CutShort;
    const bool first = head == kHeadFirst;
    for (std::size_t at = eol + 1; at < body.size();) {
        const std::size_t end = body.find('\n', at);
        // The sum has matched by now, so a line that does not parse is no torn write and must not
        // pass for CutShort, which means nothing was renamed yet. Entries parsed before the bad
        // line stay in the list.
        if (end == std::string::npos) return JournalKind::Foreign;
        JournalFile e;
        if (!ParseFileLine(body.substr(at, end - at), first, folder, e))
            return JournalKind::Foreign;
        entries.push_back(e);
        at = end + 1;
    }
    return entries.empty() ? JournalKind::Foreign : JournalKind::Whole;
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
        // A short read need not set errno; EIO keeps a failed read from reporting error 0.
        error = errno ? errno : EIO;
        return false;
    }
    return true;
}

void WriteJournal(FileSystem& files, const fs::path& path, const std::vector<JournalFile>& entries,
                  bool& made)
{
    const std::string text = JournalText(entries, Directory(path));
    Handle fd(files, files.Open(path, FileSystem::OpenFor::NewFile, 0600));
    if (fd.Get() < 0) throw Error(CreateError(path, errno));
    made = true;
    WriteAll(files, fd.Get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
             path);
    // Targets may be touched only once the journal is on disk, so flush and close are both
    // checked. When the flush fails, Close is not reached here and the Handle closes the file as
    // the throw unwinds.
    if (files.Sync(fd.Get()) != 0 || fd.Close() != 0) throw Error(CreateError(path, errno));
}

}  // namespace corbelle::savepair
