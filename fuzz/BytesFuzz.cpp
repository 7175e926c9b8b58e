// The bytes pane's writes through the edit session: random byte writes (some
// asked to join the run before them, some outside their record), undo and
// redo, against a model of the states the history must lead back and forth
// through. After each operation the document must be the model's state; a
// write joins the step before it only when asked to, and a refused write
// changes nothing.
#include <cstdint>
#include <vector>

#include "core/EditSession.h"
#include "fuzz/FuzzSupport.h"

using namespace corbelle;

namespace {

constexpr int kRecords = 6;
constexpr int kRecordSize = 12;
constexpr int kMaxOperations = 200;

void Check(bool condition, const char* what)
{
    if (!condition) fuzz::Fail(what);
}

Document MakeDocument()
{
    Document doc;
    doc.TypeNames = {"S", "T"};
    TInfo a;
    a.Size = 2;
    TInfo name;
    name.Size = 6;
    name.IsText = 1;
    name.IsLabel = 1;
    TInfo hp;
    hp.Size = 2;
    hp.Offset = 6;
    doc.FieldTables = {{a}, {name, hp}};  // bytes 8..11 of type 1 are in no field
    doc.RecordSizes = {2, kRecordSize};
    doc.RecordCounts = {1, kRecords};
    doc.TypeBlocks = {Block(2, 0), Block(kRecords * kRecordSize, 0)};
    for (std::size_t i = 0; i < doc.TypeBlocks[1].size(); ++i)
        doc.TypeBlocks[1][i] = static_cast<std::uint8_t>(i * 7);
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EditSession session;
    session.SetDocument(MakeDocument());
    std::vector<Block> states{session.Doc().TypeBlocks[1]};
    std::size_t position = 0;  // the state the document is in; also the steps to undo
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    for (int n = 0; n < kMaxOperations && at < size; ++n) {
        const std::uint8_t op = next();
        if (op < 40) {
            Check(session.CanUndo() == (position > 0), "CanUndo follows the model");
            if (session.Undo()) --position;
        } else if (op < 70) {
            Check(session.CanRedo() == (position + 1 < states.size()), "CanRedo follows the model");
            if (session.Redo()) ++position;
        } else {
            const int k = next() % (kRecords + 1) - (op & 1);  // sometimes -1 or past the end
            const int offset = next() % (kRecordSize + 2) - 1;
            Block bytes(next() % 4, 0);
            for (std::uint8_t& b : bytes) b = next();
            const bool join = (op & 2) != 0;
            const EditOutcome outcome = session.WriteBytes(1, k, offset, bytes, join);
            const bool fits = k >= 0 && k < kRecords && offset >= 0 && !bytes.empty() &&
                              offset + static_cast<int>(bytes.size()) <= kRecordSize;
            Check(static_cast<bool>(outcome) == fits,
                  "a write is done exactly when it fits its record");
            if (fits) {
                Block expected = states[position];
                std::copy(bytes.begin(), bytes.end(), expected.begin() + k * kRecordSize + offset);
                // The history's steps, done and undone: after a write no
                // step is left to redo, so they are the steps to undo.
                const std::size_t steps = session.History().StepCount();
                if (!outcome.changed) {
                    Check(expected == states[position],
                          "a write that makes no step changes nothing");
                } else if (steps == position) {
                    Check(join && position > 0,
                          "a write joins the step before it only when asked to");
                    states[position] = expected;
                } else {
                    Check(steps == position + 1, "a write is one step, or joins the one before");
                    states.resize(position + 1);
                    states.push_back(expected);
                    ++position;
                }
            } else {
                Check(!outcome.changed, "a refused write changes nothing");
            }
        }
        Check(session.Doc().TypeBlocks[1] == states[position], "the document is the model's state");
        Check(session.Doc().TypeBlocks[0] == Block(2, 0), "type 0 is never written");
    }
    return 0;
}
