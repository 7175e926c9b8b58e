// One interface test over every kind of step the edit session records: a
// step changes the document once, and then undo and redo give back every
// byte, in either order and again; the bytes it reports cover what it holds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/EditSteps.h"
#include "tests/support/TestSupport.h"

namespace {

// The heap blocks allocated on this thread while `g_live` is set and not
// freed since: what a step took when it was built.
thread_local std::map<void*, std::size_t>* g_live = nullptr;

void* Allocate(std::size_t n)
{
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    if (std::map<void*, std::size_t>* live = g_live) {
        g_live = nullptr;  // the map's own nodes are not the step's
        (*live)[p] = n;
        g_live = live;
    }
    return p;
}

void Release(void* p) noexcept
{
    if (std::map<void*, std::size_t>* live = g_live) {
        g_live = nullptr;
        live->erase(p);
        g_live = live;
    }
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n)
{
    return Allocate(n);
}
void* operator new[](std::size_t n)
{
    return Allocate(n);
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}
// The nothrow forms too (the dictionaries' library allocates with them): a
// block from the sanitizer's allocator must not come back to Release.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace corbelle {
namespace {

using test::Field;

// Type 0 of one record; type 1 of six records of a text, three numbers and a
// reference, every byte different.
Document MakeDocument()
{
    Document doc;
    test::AddType(doc, "S", {Field("a", 2)}, 1, true);
    test::AddType(doc, "P",
                  {Field("name", 6, 1, 1), Field("hp", 2), Field("mp", 2), Field("wide", 4),
                   Field("ref", 2, 0, 0, 0)},
                  6, true);
    return doc;
}

struct Snapshot {
    std::vector<Block> blocks;
    std::vector<std::int32_t> counts;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Snap(const Document& doc)
{
    return {doc.TypeBlocks, doc.RecordCounts};
}

std::vector<std::int32_t> Offsets(const Document& doc, std::vector<int> fields)
{
    std::vector<std::int32_t> out;
    for (int f : fields) out.push_back(doc.FieldTables[1][static_cast<std::size_t>(f)].Offset);
    return out;
}

// A kind of step: how it is built on a document and how it is first applied.
struct StepKind {
    const char* name;
    std::function<std::unique_ptr<EditStep>(const Document&)> make;
    std::function<void(EditStep&, Document&)> apply;
};

void PrintTo(const StepKind& kind, std::ostream* os)
{
    *os << kind.name;
}

void FirstRedo(EditStep& step, Document& doc)
{
    step.Redo(doc);
}

void FirstRun(EditStep& step, Document& doc)
{
    ASSERT_TRUE(static_cast<BatchStep&>(step).Apply(doc));
}

std::unique_ptr<EditStep> Batch(const Document& doc, BatchOperator op, std::int16_t operand)
{
    // hp twice: overlapping fields must come back in the right order too.
    return std::make_unique<BatchStep>(1, 1, 4, Offsets(doc, {1, 2, 1}), op, operand);
}

const StepKind kKinds[] = {
    {"field writes",
     [](const Document& doc) -> std::unique_ptr<EditStep> {
         return std::make_unique<FieldsStep>(
             doc, 1, 0, Block(),
             std::vector<FieldBytesWrite>{{2, 0, Block{'A', 'B', 0, 0, 0, 0}},
                                          {5, 3, Block{1, 2, 3, 4}},
                                          {2, 1, Block{9, 9}}});
     },
     FirstRedo},
    {"field writes into appended records",
     [](const Document& doc) -> std::unique_ptr<EditStep> {
         const Block& block = doc.TypeBlocks[1];
         const auto size = static_cast<std::ptrdiff_t>(doc.RecordSizes[1]);
         return std::make_unique<FieldsStep>(
             doc, 1, 2, Block(block.begin(), block.begin() + size),
             std::vector<FieldBytesWrite>{{7, 1, Block{7, 0}}, {0, 2, Block{5, 5}}});
     },
     FirstRedo},
    {"append, numbered",
     [](const Document& doc) -> std::unique_ptr<EditStep> {
         return std::make_unique<AppendStep>(doc, 1, 3, 4, true);
     },
     FirstRedo},
    {"delete",
     [](const Document& doc) -> std::unique_ptr<EditStep> {
         return std::make_unique<DeleteStep>(doc, 1, 3);
     },
     FirstRedo},
    {"bytes across fields",
     [](const Document& doc) -> std::unique_ptr<EditStep> {
         return std::make_unique<BytesStep>(doc, 1, 4, 5, Block{0xFF, 0xEE, 0xDD});
     },
     FirstRedo},
    {"batch add", [](const Document& doc) { return Batch(doc, BatchOperator::Add, 300); },
     FirstRun},
    {"batch subtract", [](const Document& doc) { return Batch(doc, BatchOperator::Subtract, -7); },
     FirstRun},
    {"batch multiply", [](const Document& doc) { return Batch(doc, BatchOperator::Multiply, 3); },
     FirstRun},
    {"batch divide", [](const Document& doc) { return Batch(doc, BatchOperator::Divide, -2); },
     FirstRun},
    {"batch assign", [](const Document& doc) { return Batch(doc, BatchOperator::Assign, 0); },
     FirstRun},
};

class EditStepTest : public ::testing::TestWithParam<StepKind> {};

TEST_P(EditStepTest, UndoAndRedoGiveBackEveryByteInEitherOrder)
{
    Document doc = MakeDocument();
    const Snapshot before = Snap(doc);
    std::unique_ptr<EditStep> step = GetParam().make(doc);
    GetParam().apply(*step, doc);
    const Snapshot after = Snap(doc);
    ASSERT_NE(after, before);

    // Redo then undo, undo then redo, twice over.
    for (int round = 0; round < 2; ++round) {
        step->Undo(doc);
        EXPECT_EQ(Snap(doc), before) << "undo, round " << round;
        step->Redo(doc);
        EXPECT_EQ(Snap(doc), after) << "redo, round " << round;
    }
}

TEST_P(EditStepTest, ItsBytesCoverWhatItHolds)
{
    const Document doc = MakeDocument();
    std::map<void*, std::size_t> live;
    g_live = &live;
    std::unique_ptr<EditStep> step = GetParam().make(doc);
    step->description = "a description longer than any short string buffer";
    g_live = nullptr;

    std::size_t held = 0;
    for (const auto& [p, n] : live) held += n;
    // The step object itself is among the blocks: nothing it holds is left out.
    EXPECT_GE(step->Bytes(), held);
    EXPECT_GT(held, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EditStepTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<StepKind>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ' || c == ',') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace corbelle
