/*
 * Gives tests scratch directories, whole-file reads and writes, byte strings and made-up document
 * types. Failures to create a directory or to read or write a file are thrown as
 * std::runtime_error, so a test stops there.
 */
#include "tests/core/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/Encoding.h"

namespace corbelle::test {

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string and is
    // stored only after the call.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corbelle-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports failure without throwing, which a destructor must not do;
    // the result is ignored.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this check covers it too.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string G(const char8_t* utf8)
{
    return GbkLiteral(utf8);
}

std::string Hex(std::string_view hex)
{
    std::string out;
    int nibbles = 0;
    unsigned value = 0;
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
        // The high digit comes first: C3 gives 12, then 12 * 16 + 3 = 195. Separators are skipped,
        // and an unpaired last digit yields no byte.
        value = value * 16 + static_cast<unsigned>(digit);
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

int AddType(Document& doc, const std::string& name, std::vector<TInfo> fields, int count,
            bool patterned)
{
    int offset = 0;
    // Offsets passed in are overwritten: sizes 8, 2, 4 get offsets 0, 8, 10, and the record size
    // becomes 14.
    for (TInfo& d : fields) {
        d.Offset = offset;
        offset += d.Size;
    }
    doc.TypeNames.push_back(name);
    doc.FieldTables.push_back(std::move(fields));
    doc.RecordSizes.push_back(offset);
    doc.RecordCounts.push_back(count);
    // Both factors are widened first so the product is not computed in int.
    Block block(static_cast<std::size_t>(offset) * static_cast<std::size_t>(count), 0);
    if (patterned)
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i % 251);
    doc.TypeBlocks.push_back(std::move(block));
    return doc.TypeCount() - 1;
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
