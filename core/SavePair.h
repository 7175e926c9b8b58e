#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/ChangedRanges.h"
#include "core/Document.h"
#include "core/FileSystem.h"
#include "core/Messages.h"
#include "core/SavePairLock.h"

namespace corbelle {

// What the files of a pair were when it was read: a save asks before writing
// over files that changed on disk since.
struct PairStamp {
    std::filesystem::path data, index;  // real directory and name
    FileInfo dataInfo, indexInfo;
    // The files' checksums as read, when the whole pair was read: a save over
    // files still in that state names them in its journal without reading
    // them again.
    bool summed = false;
    std::uint64_t dataSum = 0, indexSum = 0;
};

struct ReadOptions {
    FileSystem* files = nullptr;     // the system's when null
    const PairLock* lock = nullptr;  // held by the caller; else the read takes its own
    PairStamp* stamp = nullptr;      // filled with the files as read
};

// Reads a pair whole or not at all: every type is checked before any block is
// replaced. False (with a message) when the pair does not fit the layout, is
// in use by another program past the wait, or needs a recovery that cannot be
// made here. An interrupted save found beside the pair is first finished or
// undone under the pair's lock, and the user is told which.
[[nodiscard]] bool LoadSavePair(Document& doc, const std::filesystem::path& dataPath,
                                const std::filesystem::path& indexPath, Messages& messages,
                                const ReadOptions& options = {});

// A pair opened to be read in parts, under the same rules as LoadSavePair:
// the pair's lock is held (or the caller's is used), an interrupted save is
// first finished or undone, and the index is checked against the layout. The
// data file stays open until the reader goes.
class PairReader {
public:
    PairReader() = default;
    ~PairReader();
    PairReader(PairReader&& other) noexcept;
    PairReader& operator=(PairReader&& other) noexcept;
    PairReader(const PairReader&) = delete;
    PairReader& operator=(const PairReader&) = delete;

    // False (with LoadSavePair's message) when the pair cannot be read with
    // the layout of `layout`.
    [[nodiscard]] bool Open(const Document& layout, const std::filesystem::path& dataPath,
                            const std::filesystem::path& indexPath, Messages& messages,
                            const ReadOptions& options = {});

    // Where type t's block starts and ends in the data file.
    std::int64_t Start(int t) const { return t == 0 ? 0 : m_ends[static_cast<std::size_t>(t - 1)]; }
    std::int64_t End(int t) const { return m_ends[static_cast<std::size_t>(t)]; }
    // Exactly `size` bytes at `offset` of the data file; raises Error("Stream
    // read error") when they cannot be read.
    void Read(std::uint8_t* data, std::size_t size, std::uint64_t offset) const;
    // The lock this read holds the pair under: its own or the caller's.
    const PairLock& Lock() const { return m_lockUsed ? *m_lockUsed : m_lock; }
    const PairStamp& Stamp() const { return m_stamp; }

private:
    friend bool LoadSavePair(Document&, const std::filesystem::path&, const std::filesystem::path&,
                             Messages&, const ReadOptions&);
    bool LockAndRecover(const std::filesystem::path& dataPath,
                        const std::filesystem::path& realData,
                        const std::filesystem::path& realIndex, Messages& messages,
                        const ReadOptions& options);
    void Close();

    FileSystem* m_files = nullptr;
    int m_fd = -1;
    PairLock m_lock;
    const PairLock* m_lockUsed = nullptr;
    std::vector<std::int64_t> m_ends;
    PairStamp m_stamp;
};

// A pair read in the parts a command uses. Open checks the pair as
// LoadSavePair does, reading the index alone, then gives the document every
// type's record count and a block of the type's full size holding zeros
// (from calloc: the pages no read touches cost no memory). Each Read call
// fills what it names from the data file, and nothing else of a block is
// ever read: whoever shows the document reads first all that it shows.
// Reads raise Error("Stream read error") when the data file no longer holds
// what the index promised (another program cut it short since).
class PartialPair {
public:
    // False (with LoadSavePair's message) when the pair cannot be read with
    // the layout of `layout`, whose tables the document takes (given back
    // unchanged by Take when the pair is refused).
    [[nodiscard]] bool Open(Document layout, const std::filesystem::path& dataPath,
                            const std::filesystem::path& indexPath, Messages& messages,
                            const ReadOptions& options = {});

    [[nodiscard]] const Document& Doc() const { return m_doc; }
    // The document read so far; the reader is done with it.
    [[nodiscard]] Document Take() { return std::move(m_doc); }

    // Type t's whole block (nothing for a type the layout does not have).
    void ReadType(int t);
    // These records of type t, in any order; those it does not have are left out.
    void ReadRecords(int t, std::vector<int> records);
    // The records that `fields` of type t point at in `records` of it (every
    // record when null), so that their labels can be shown: the records
    // named must be read already. A reference to a record that does not
    // exist reads nothing.
    void ReadTargets(int t, const std::vector<int>* records, const std::vector<int>& fields);
    // The reference fields of type t whose target type has a label field.
    [[nodiscard]] static std::vector<int> LabelledReferences(const Document& doc, int t);

    // Whether a read raised an error (its own or the allocator's): anything
    // else raised by the caller between reads is the caller's own.
    [[nodiscard]] bool Failed() const { return m_failed; }

private:
    template <typename Work>
    void Guarded(Work work);
    void ReadSome(int t, std::vector<int> records);
    void ReadNamed(int t, const std::vector<int>* records, const std::vector<int>& fields);
    void ReadRange(int t, std::int64_t from, std::int64_t to);
    // Whether type t has a block to read into: the pair opened, and the type is one of it.
    bool Opened(int t) const { return t >= 0 && static_cast<std::size_t>(t) < m_whole.size(); }

    PairReader m_reader;
    Document m_doc;
    std::vector<bool> m_whole;  // by type: its block read whole
    bool m_failed = false;
};

struct SaveOptions {
    FileSystem* files = nullptr;     // the system's when null
    const PairLock* lock = nullptr;  // held by the caller; else the save takes its own
    // The pair as it was read. A target that is one of its files and has
    // changed on disk since is written over only when `overwriteChanged`
    // answers yes; without an answer the save is refused.
    const PairStamp* readAs = nullptr;
    std::function<bool()> overwriteChanged;
    // What differs from the data file of `readAs`: while that file is as it
    // was read, the rest may be copied from it. Without them, or once the
    // file changed, every byte is written from memory.
    const ChangedRanges* changed = nullptr;
};

// What a completed save has to say: problems after the pair was already
// replaced (clean-up, the folder's flush), each saying the save is complete.
struct SaveOutcome {
    std::vector<std::string> warnings;  // GBK
    PairStamp written;                  // the files as this save left them
};

// Writes the blocks as a pair, as one transaction over the two files: both are
// written and flushed to temporary files beside their targets, a journal
// naming them and a way back to each replaced file is flushed, then the
// targets are replaced. An interruption at any point leaves a pair that the
// next read finds as it was or as the save meant it. An existing target
// becomes NAME.bak when no NAME.bak exists yet. On a failure the user's files
// and backups are as they were, and Error("Cannot create file \"PATH\". REASON")
// (or the text of the step that failed) is raised.
[[nodiscard]] SaveOutcome WriteSavePair(const Document& doc, const std::filesystem::path& dataPath,
                                        const std::filesystem::path& indexPath,
                                        const SaveOptions& options = {});

}  // namespace corbelle
