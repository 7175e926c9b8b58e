/*
 * Checks the ways to a field's bytes in a document: FieldBytes throws an Error that names what is
 * missing, FindFieldBytes gives null for the same input, and FieldPosition gives the offset in the
 * type's block. The tests build the same small document, whose first type has one good slot and
 * three bad ones, and compare the pointers returned with the block's own data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/Document.h"
#include "core/Error.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

using test::AddType;
using test::G;

// Type 0: records of 4 bytes, two of them, with slot 0 reaching the whole
// record and slots 1 to 3 reaching past it; type 1 has no records.
Document TwoTypes()
{
    Document doc;
    AddType(doc, "a", {TInfo{4, 0, 0, -1, "v", "", 0}}, 2);
    // Pushed into the table after AddType, so the records stay 4 bytes long: offset 2 plus 4 bytes
    // ends at 6, two past the record.
    doc.FieldTables[0].push_back(TInfo{4, 0, 0, -1, "past", "", 2});
    doc.FieldTables[0].push_back(TInfo{-1, 0, 0, -1, "negative", "", 0});
    // Record 1 starts at byte 4, so adding this offset to it in 32 bits would overflow.
    doc.FieldTables[0].push_back(
        TInfo{4, 0, 0, -1, "far", "", std::numeric_limits<std::int32_t>::max()});
    AddType(doc, "b", {TInfo{2, 0, 0, -1, "v", "", 0}}, 0);
    return doc;
}

TEST(FieldBytesTest, ReachesTheFieldInsideItsRecordAndBlock)
{
    Document doc = TwoTypes();
    // Record 1 starts at 1 × 4 and slot 0 at offset 0 inside it, hence 4.
    EXPECT_EQ(FieldBytes(doc, 0, 1, 0), doc.TypeBlocks[0].data() + 4);
    EXPECT_EQ(FindFieldBytes(doc, 0, 1, 0), doc.TypeBlocks[0].data() + 4);
    EXPECT_EQ(FieldPosition(doc, 0, 1, 0), 4);
}

TEST(FieldBytesTest, RefusesWhatIsNotThereAndTheLookupGivesNull)
{
    struct Case {
        const char* what;
        int t, k, f;
        std::string message;
    };
    const Case cases[] = {
        {"no such type", 2, 0, 0, G(u8"没有第2类")},
        {"negative type", -1, 0, 0, G(u8"没有第-1类")},
        {"no such slot", 0, 0, 4, G(u8"第0类没有第4项")},
        {"record past the count", 0, 2, 0, G(u8"第0类没有第2个项目")},
        {"negative record", 0, -1, 0, G(u8"第0类没有第-1个项目")},
        {"type without records", 1, 0, 0, G(u8"第1类没有第0个项目")},
        {"field past its record", 0, 0, 1, G(u8"第0类的第1项不在项目之内")},
        {"negative size", 0, 0, 2, G(u8"第0类的第2项不在项目之内")},
        {"offset near the 32-bit end", 0, 1, 3, G(u8"第0类的第3项不在项目之内")},
    };
    const Document doc = TwoTypes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            (void)FieldBytes(doc, c.t, c.k, c.f);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(FindFieldBytes(doc, c.t, c.k, c.f), nullptr);
    }
}

TEST(FieldBytesTest, ABlockShorterThanItsCountIsNeverReadPast)
{
    Document doc = TwoTypes();
    doc.TypeBlocks[0].resize(6);  // record 1 is cut off
    // Record 0 takes bytes 0 to 3 and is whole. Record 1 needs bytes 4 to 7, but the block ends at
    // 6 while the count still says two.
    EXPECT_NE(FindFieldBytes(doc, 0, 0, 0), nullptr);
    EXPECT_EQ(FindFieldBytes(doc, 0, 1, 0), nullptr);
    EXPECT_THROW((void)FieldBytes(doc, 0, 1, 0), Error);
}

}  // namespace
}  // namespace corbelle
