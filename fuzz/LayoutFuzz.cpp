// Layout reader: the input is a setting.ini.
#include <cstdint>
#include <string_view>

#include "core/Error.h"
#include "core/Layout.h"
#include "core/Messages.h"
#include "fuzz/FuzzSupport.h"

using namespace corbelle;

// Loads the input from a scratch file into a fresh document, then checks what must hold whether or
// not LoadLayout threw: equally long per-type tables, no negative record size, and label fields
// inside their tables.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once per process; each run truncates and rewrites the same file.
    static const auto iniPath = fuzz::ScratchDir() / "setting.ini";
    fuzz::WriteBytes(iniPath, {reinterpret_cast<const char*>(data), size});

    Document doc;
    RecordedMessages messages;
    try {
        LoadLayout(doc, iniPath, messages);
    } catch (const Error&) {
        // A malformed data line: the tables filled so far stay.
    }

    const std::size_t n = doc.TypeNames.size();
    if (doc.FieldTables.size() != n || doc.RecordSizes.size() != n ||
        doc.RecordCounts.size() != n || doc.TypeBlocks.size() != n)
        fuzz::Fail("the five tables differ in length");
    for (int t = 0; t < doc.TypeCount(); ++t) {
        if (doc.RecordSizes[t] < 0) fuzz::Fail("negative record size");
        // -1 means the type has no label field.
        const int label = FindLabelField(doc, t);
        if (label < -1 || label >= static_cast<int>(doc.FieldTables[t].size()))
            fuzz::Fail("label field outside the field table");
    }
    return 0;
}
