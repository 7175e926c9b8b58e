#include "core/PairFiles.h"

#include <string>
#include <system_error>

#include "core/Platform.h"

namespace corbelle {

namespace fs = std::filesystem;

namespace {

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The other file's extension: for .GRP and .IDX the other one, each letter
// in the case of the chosen one's letter at the same place (".GRP" gives
// ".IDX", ".grp" ".idx", ".Grp" ".Idx"); for any other extension, or none, ".IDX".
std::string OtherExtension(const std::string& extension)
{
    std::string other;
    if (SameIgnoringCase(extension, ".grp"))
        other = ".idx";
    else if (SameIgnoringCase(extension, ".idx"))
        other = ".grp";
    else
        return ".IDX";
    for (std::size_t i = 0; i < other.size(); ++i)
        if (extension[i] >= 'A' && extension[i] <= 'Z')
            other[i] = static_cast<char>(other[i] - 'a' + 'A');
    return other;
}

bool IsRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

bool IsIndexFile(const fs::path& path)
{
    return SameIgnoringCase(Utf8FromPath(path.extension()), ".idx");
}

fs::path ExpectedOtherFile(const fs::path& chosen)
{
    return chosen.parent_path() / PathFromUtf8(Utf8FromPath(chosen.stem()) +
                                               OtherExtension(Utf8FromPath(chosen.extension())));
}

std::optional<fs::path> OtherFileOfPair(const fs::path& chosen)
{
    if (chosen.stem().empty()) return std::nullopt;
    const fs::path exact = ExpectedOtherFile(chosen);
    // The folder is listed even when the expected name opens: on a folder
    // that ignores case (Windows, FAT) any spelling opens, and the pair is
    // named as the folder spells it.
    const std::string wanted = Utf8FromPath(exact.filename());
    const fs::path folder = chosen.parent_path();
    std::optional<std::string> found;
    std::error_code ec;
    const fs::path listed = folder.empty() ? fs::path(".") : folder;
    for (fs::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = Utf8FromPath(it->path().filename());
        if (!SameIgnoringCase(name, wanted) || !IsRegularFile(it->path())) continue;
        if (name == wanted) return exact;
        if (!found || name < *found) found = name;
    }
    if (found) return folder / PathFromUtf8(*found);
    // A folder that cannot be listed may still let the file be opened.
    if (ec && IsRegularFile(exact)) return exact;
    return std::nullopt;
}

}  // namespace corbelle
