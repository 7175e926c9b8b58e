// Layout checker: the input is a setting.ini, checked and read by LoadLayout.
// The two must agree on whether the file reads and on the tables, and every
// finding must lie inside the file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "core/Layout.h"
#include "core/LayoutCheck.h"
#include "core/Messages.h"
#include "fuzz/FuzzSupport.h"

using namespace corbelle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto iniPath = fuzz::ScratchDir() / "setting.ini";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::WriteBytes(iniPath, bytes);

    Document doc;
    RecordedMessages messages;
    bool reads = false;
    try {
        reads = LoadLayout(doc, iniPath, messages) && doc.TypeCount() > 0;
    } catch (const Error&) {
        reads = false;
    }

    const LayoutCheck check = CheckLayout(iniPath);
    if (check.readable != reads) fuzz::Fail("the checker and the reader disagree on reading");
    if (check.layout.TypeNames != doc.TypeNames || check.layout.RecordSizes != doc.RecordSizes ||
        check.layout.FieldTables.size() != doc.FieldTables.size())
        fuzz::Fail("the checker's tables differ from the reader's");
    for (std::size_t t = 0; t < doc.FieldTables.size(); ++t)
        if (check.layout.FieldTables[t].size() != doc.FieldTables[t].size())
            fuzz::Fail("the checker's field table differs from the reader's");
    if (!reads && !check.HasProblems()) fuzz::Fail("a layout that does not read has no error");

    // Lines as editors count them: a CR LF pair is one line end.
    std::size_t lines = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' ||
            (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
            ++lines;
    const bool utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    for (const Finding& f : check.findings) {
        if ((f.line == 0) != (f.column == 0)) fuzz::Fail("a finding with half a place");
        if (!utf16 && (f.line > lines || f.column > bytes.size() + 1))
            fuzz::Fail("a finding outside the file");
        if (f.type < -1 || (f.type >= 0 && f.line > 0 && f.type >= 65536))
            fuzz::Fail("a finding about a type that cannot be");
        if (f.check.empty() || f.message.empty()) fuzz::Fail("a finding without a name or text");
    }
    return 0;
}
