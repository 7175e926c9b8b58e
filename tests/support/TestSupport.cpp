/*
 * Builds the inputs of the suites and the bytes they expect. The text and number helpers return
 * plain byte strings, which may go into a record through PutField or into a file through
 * WriteFile. Documents are built by ThreeTypes or type by type with AddType, and both keep the
 * per-type vectors of Document the same length. The WritePair overloads put a pair on disk from
 * raw bytes, blocks or a document.
 */
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/LittleEndian.h"
#include "core/SavePair.h"
#include "tests/support/TestPlatform.h"

namespace corbelle::test {

TempDir::TempDir()
{
    m_path = MakeUniqueDir(std::filesystem::temp_directory_path(), "corbelle-test-");
}

TempDir::~TempDir()
{
    // The error code keeps remove_all from throwing out of a destructor when a file cannot be
    // deleted.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::filesystem::path& path)
{
    // Binary, so that Windows does not turn CR LF into LF and byte comparisons hold.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string G(const char8_t* utf8)
{
    return GbkLiteral(utf8);
}

std::string Big5(const char8_t* utf8)
{
    // Goes by way of GBK, so a character must exist there to reach Big5.
    return ToTraditionalBig5(Utf8ToGbk(reinterpret_cast<const char*>(utf8)));
}

std::string Utf16Le(std::u16string_view text)
{
    std::string out;
    for (const char16_t unit : text) AppendU16Le(out, unit);
    return out;
}

std::string Hex(std::string_view hex)
{
    std::string out;
    int nibbles = 0;
    unsigned value = 0;
    // Characters other than hex digits are skipped, even between the two digits of a byte: "C3"
    // and "C 3" both give 195 (12 * 16 + 3). A lone last digit is dropped.
    for (char c : hex) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            continue;
        value = value * 16 + static_cast<unsigned>(digit);
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

std::string I16(int value)
{
    std::string out;
    // The cast wraps negative numbers to two's complement: -2 gives FE FF.
    AppendU16Le(out, static_cast<std::uint16_t>(value));
    return out;
}

std::string ZeroFilled(std::string bytes, std::size_t size)
{
    // Longer input comes back whole, not cut to size.
    if (bytes.size() < size) bytes.append(size - bytes.size(), '\0');
    return bytes;
}

TInfo Field(const std::string& name, int size, int isText, int isLabel, int refType)
{
    TInfo d;
    d.Size = size;
    d.IsText = isText;
    d.IsLabel = isLabel;
    d.RefType = refType;
    d.Name = name;
    return d;
}

// Record k must exist already and `bytes` must fit in the field, as nothing here grows the block
// or cuts the text. With records of 6 bytes, the field at offset 2 of record 2 starts at byte 14.
void PutField(Document& doc, int t, int k, int f, std::string_view bytes)
{
    const TInfo& d = doc.FieldTables[t][f];
    Block& block = doc.TypeBlocks[t];
    std::fill_n(block.begin() + d.Offset + doc.RecordSizes[t] * k, d.Size, 0);
    std::copy(bytes.begin(), bytes.end(), block.begin() + d.Offset + doc.RecordSizes[t] * k);
}

Document ThreeTypes()
{
    Document doc;
    doc.TypeNames = {"a", "b", "c"};
    doc.RecordSizes = {4, 2, 6};
    doc.FieldTables.resize(3);
    // The field covers the first 2 bytes of a record, so types a and c also have bytes that belong
    // to no field.
    for (int t = 0; t < 3; ++t) doc.FieldTables[t] = {TInfo{2, 0, 0, -1, "v", "", 0}};
    doc.RecordCounts.assign(3, 0);
    doc.TypeBlocks.assign(3, {});
    return doc;
}

std::string Letters(std::size_t n, char first)
{
    std::string out;
    // 4096 is 14 more than a multiple of 26, so from 'A' the second 4096-byte page starts with
    // 'O'.
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
    return out;
}

int AddType(Document& doc, const std::string& name, std::vector<TInfo> fields, int count,
            bool patterned)
{
    int offset = 0;
    for (TInfo& d : fields) {
        // Any offset the caller set is replaced: sizes 2 and 10 give offsets 0 and 2 and a record
        // of 12 bytes.
        d.Offset = offset;
        offset += d.Size;
    }
    doc.TypeNames.push_back(name);
    doc.FieldTables.push_back(std::move(fields));
    doc.RecordSizes.push_back(offset);
    doc.RecordCounts.push_back(count);
    Block block(static_cast<std::size_t>(offset) * static_cast<std::size_t>(count), 0);
    // 251 does not divide 256, so the pattern shifts between 256-byte stretches: byte 0 holds 0,
    // byte 256 holds 5.
    if (patterned)
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i % 251);
    doc.TypeBlocks.push_back(std::move(block));
    return doc.TypeCount() - 1;
}

std::string Index(std::initializer_list<std::uint32_t> ends)
{
    std::string out;
    for (const std::uint32_t end : ends) AppendU32Le(out, end);
    return out;
}

std::string PairBytes::Data() const
{
    std::string data;
    for (const std::string& block : blocks) data += block;
    return data;
}

std::string PairBytes::Index() const
{
    std::string index;
    std::uint32_t end = 0;
    for (const std::string& block : blocks) {
        // Ends are running sums, so blocks of 4, 0 and 6 bytes give 4, 4 and 10; an empty block
        // repeats the end before it.
        end += static_cast<std::uint32_t>(block.size());
        AppendU32Le(index, end);
    }
    return index;
}

PairPaths WritePair(const std::filesystem::path& dir, std::string_view base, std::string_view data,
                    std::string_view index)
{
    const std::string name(base);
    PairPaths pair{dir / (name + ".GRP"), dir / (name + ".IDX")};
    WriteFile(pair.grp, data);
    WriteFile(pair.idx, index);
    return pair;
}

PairPaths WritePair(const std::filesystem::path& dir, std::string_view base, const PairBytes& pair)
{
    return WritePair(dir, base, pair.Data(), pair.Index());
}

PairPaths WritePair(const std::filesystem::path& dir, std::string_view base, const Document& doc)
{
    const std::string name(base);
    PairPaths pair{dir / (name + ".GRP"), dir / (name + ".IDX")};
    (void)WriteSavePair(doc, pair.grp, pair.idx);
    return pair;
}

std::filesystem::path TestData(std::string_view name)
{
    return std::filesystem::path(CORBELLE_TEST_DATA) / name;
}
std::filesystem::path BinDir()
{
    return CORBELLE_BIN_DIR;
}

}  // namespace corbelle::test
