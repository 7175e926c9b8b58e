// Save pair reader and writer against a fixed layout (PairLayout.ini: types of
// 8, 8, 0 and 3 bytes a record). The first byte of the input is the length of
// the index file, the next bytes are the index file and the rest the data file.
// A pair that reads must write back byte for byte, also over an existing pair.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "core/Layout.h"
#include "core/Messages.h"
#include "core/SavePair.h"
#include "fuzz/FuzzSupport.h"

using namespace corbelle;

namespace {

const Document& FixedLayout()
{
    static const Document layout = [] {
        Document doc;
        RecordedMessages messages;
        LoadLayout(doc, CORBELLE_PAIR_LAYOUT, messages);
        if (doc.TypeCount() != 4 || doc.RecordSizes[0] != 8 || doc.RecordSizes[1] != 8 ||
            doc.RecordSizes[2] != 0 || doc.RecordSizes[3] != 3)
            fuzz::Fail("the fixed layout did not read as expected");
        return doc;
    }();
    return layout;
}

void ExpectFile(const std::filesystem::path& path, std::string_view bytes, const char* what)
{
    if (fuzz::ReadBytes(path) != bytes) fuzz::Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view idx = input.substr(0, std::min<std::size_t>(data[0], input.size()));
    const std::string_view grp = input.substr(idx.size());

    namespace fs = std::filesystem;
    const fs::path& dir = fuzz::ScratchDir();
    const fs::path grpIn = dir / "R1.GRP", idxIn = dir / "R1.IDX";
    const fs::path grpOut = dir / "R2.GRP", idxOut = dir / "R2.IDX";
    fuzz::WriteBytes(grpIn, grp);
    fuzz::WriteBytes(idxIn, idx);
    std::error_code ec;
    for (const char* name : {"R2.GRP", "R2.IDX", "R2.GRP.bak", "R2.IDX.bak"})
        fs::remove(dir / name, ec);

    Document doc = FixedLayout();
    RecordedMessages messages;
    bool read = false;
    try {
        read = LoadSavePair(doc, grpIn, idxIn, messages);
    } catch (const Error&) {
        return 0;
    }
    if (!read) {
        if (messages.texts.empty()) fuzz::Fail("a refused pair without a message");
        return 0;
    }
    for (int t = 0; t < doc.TypeCount(); ++t) {
        const std::int64_t blockSize = static_cast<std::int64_t>(doc.TypeBlocks[t].size());
        const std::int64_t records = doc.RecordSizes[t] > 0 ? blockSize / doc.RecordSizes[t] : 0;
        if (doc.RecordCounts[t] != records) fuzz::Fail("record count differs from the block");
    }

    (void)WriteSavePair(doc, grpOut, idxOut);
    ExpectFile(grpOut, grp, "the data file did not write back unchanged");
    ExpectFile(idxOut, idx, "the index file did not write back unchanged");
    // Over the pair just written: the first files become the backups.
    (void)WriteSavePair(doc, grpOut, idxOut);
    ExpectFile(grpOut, grp, "the data file changed on a second save");
    ExpectFile(idxOut, idx, "the index file changed on a second save");
    ExpectFile(dir / "R2.GRP.bak", grp, "the data backup differs");
    ExpectFile(dir / "R2.IDX.bak", idx, "the index backup differs");
    return 0;
}
