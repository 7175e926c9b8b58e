#pragma once

// What every suite shares: scratch directories, files, bytes written in plain
// view, fields and types, and save pairs. A helper means the same thing in
// every suite.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/Document.h"

namespace corbelle::test {

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    operator const std::filesystem::path&() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Raise std::runtime_error when the file cannot be read or written.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// GBK bytes of a UTF-8 literal, for readable expectations.
std::string G(const char8_t* utf8);
// Big5 bytes of a UTF-8 literal: a text as the save pair stores it.
std::string Big5(const char8_t* utf8);
// UTF-16LE bytes of a text, without a byte order mark.
std::string Utf16Le(std::u16string_view text);
// Bytes from a hex text such as "C3 FB D7 D6".
std::string Hex(std::string_view hex);
// The two little-endian bytes of a 16-bit number.
std::string I16(int value);
// `bytes` followed by zero bytes up to `size`: a text field's contents.
std::string ZeroFilled(std::string bytes, std::size_t size);

// A field descriptor; the offset is set by AddType.
TInfo Field(const std::string& name, int size, int isText = 0, int isLabel = 0, int refType = -1);

// Field f of record k zero-filled, then `bytes` written from its start.
void PutField(Document& doc, int t, int k, int f, std::string_view bytes);

// Appends a type whose fields follow one another from offset 0, with `count`
// records; returns its number. Zero-filled, or with `patterned` byte i of the
// block holding i mod 251, so that any stray write shows.
int AddType(Document& doc, const std::string& name, std::vector<TInfo> fields, int count,
            bool patterned = false);

// Three types of 4, 2 and 6 bytes a record, one 2-byte field each, no records:
// the save tests' layout.
Document ThreeTypes();

// n bytes of the letters from `first` on, round the alphabet: a block whose
// every page differs from its neighbours.
std::string Letters(std::size_t n, char first = 'A');

// An index file: each block's end offset, four bytes little-endian.
std::string Index(std::initializer_list<std::uint32_t> ends);

// A pair's contents as one byte string per type's block.
struct PairBytes {
    std::vector<std::string> blocks;

    std::string Data() const;   // the blocks one after another
    std::string Index() const;  // their end offsets
};

struct PairPaths {
    std::filesystem::path grp;
    std::filesystem::path idx;
};

// Writes the pair BASE.GRP + BASE.IDX in dir and answers the two paths: from
// the two files' bytes as given (a malformed pair included), from blocks, or
// from a document (through the core's own writer).
PairPaths WritePair(const std::filesystem::path& dir, std::string_view base, std::string_view data,
                    std::string_view index);
PairPaths WritePair(const std::filesystem::path& dir, std::string_view base, const PairBytes& pair);
PairPaths WritePair(const std::filesystem::path& dir, std::string_view base, const Document& doc);

std::filesystem::path TestData(std::string_view name);  // tests/data/NAME
std::filesystem::path BinDir();                         // beside the executables

}  // namespace corbelle::test
