#pragma once

#include <filesystem>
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
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// GBK bytes of a UTF-8 literal, for readable expectations.
std::string G(const char8_t* utf8);
// Bytes from a hex text such as "C3 FB D7 D6".
std::string Hex(std::string_view hex);

// Appends a type whose fields follow one another from offset 0, with `count`
// records; returns its number. Zero-filled, or with `patterned` byte i of the
// block holding i mod 251, so that any stray write shows.
int AddType(Document& doc, const std::string& name, std::vector<TInfo> fields, int count,
            bool patterned = false);

std::filesystem::path TestData(std::string_view name);  // tests/data/NAME
std::filesystem::path BinDir();                         // beside the executables

}  // namespace corbelle::test
