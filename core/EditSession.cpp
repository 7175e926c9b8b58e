/*
 * Carries out edits on a document as steps that can be undone. A typical edit checks its input,
 * builds a step with its description and change, asks whether to go on if the step is too big for
 * the history, runs it and hands it to Commit. An edit the history cannot hold is still made, but
 * the history is emptied and the outcome marked as unrecorded. The document, the history and the
 * record of changed byte ranges have to move together, so whatever alters the document must also
 * report its change through Changed. Rule violations come back as Refused, and a raised Error as
 * Failed.
 */
#include "core/EditSession.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "core/EditMessages.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"
#include "core/LittleEndian.h"
#include "core/Operations.h"
#include "core/RecordNumbering.h"
#include "core/SavePair.h"

namespace corbelle {

namespace {

// --- Outcomes ---

EditOutcome Outcome(EditStatus status, std::string message)
{
    EditOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

EditOutcome Refused(std::string message)
{
    return Outcome(EditStatus::Refused, std::move(message));
}

EditOutcome Failed(const Error& error)
{
    return Outcome(EditStatus::Failed, error.Text());
}

// Runs an edit's body; an Error it raises (always before anything changed)
// becomes a Failed outcome.
template <typename Body>
EditOutcome Checked(Body&& body)
{
    // Only Error is turned into an outcome. Other exceptions, such as std::bad_alloc, pass through
    // to the caller.
    try {
        return body();
    } catch (const Error& error) {
        return Failed(error);
    }
}

void CheckType(const Document& doc, int t)
{
    if (!doc.HasType(t)) throw Error(edit_text::NoType(t));
}

// The parsed batch: what Assign runs once CheckAssign has passed.
struct BatchPlan {
    int first = 0;
    // last below first stands for an empty range, so a plan left at its defaults covers no record.
    int last = -1;
    std::int16_t operand = 0;
};

// Reports trouble in two ways: a missing type throws, while the other problems are written to
// *refusal. The plan may be only half filled then, so the caller must start with an empty refusal
// and look at it before using the plan.
BatchPlan PlanBatch(const Document& doc, const AssignRequest& request, std::string* refusal)
{
    CheckType(doc, request.type);
    BatchPlan plan;
    // An operator the box does not know would change nothing and still report done.
    if (request.op == BatchOperator::None) {
        *refusal = edit_text::OperatorError();
        return plan;
    }
    // Narrowed to 16 bits before the zero test below, so that test sees the value the batch will
    // really use: 65536 becomes 0 and is refused as a divisor.
    plan.operand = static_cast<std::int16_t>(ParseInteger(request.operand));
    if (!request.range) {
        // A single record is not compared with the record count here; Assign does that before it
        // changes a byte.
        plan.first = plan.last = request.record;
    } else {
        plan.first = ParseInteger(request.from);
        if (plan.first < 0) {
            *refusal = edit_text::RangeError();
            return plan;
        }
        // With 10 records, 9 is the highest bound accepted; from 5 to 5 is a range of one record,
        // and from 5 to 4 is refused.
        plan.last = ParseInteger(request.to);
        // A reversed range is refused as a bound outside the records is.
        if (plan.last >= doc.RecordCounts[request.type] || plan.last < plan.first) {
            *refusal = edit_text::RangeError();
            return plan;
        }
    }
    // Refused before the user is asked to confirm, not halfway through.
    if (request.op == BatchOperator::Divide && plan.operand == 0)
        *refusal = edit_text::DivisionByZero();
    return plan;
}

EditChange RecordsChange(int t, int first, int last, std::vector<int> fields, bool labels)
{
    EditChange change;
    change.type = t;
    change.firstRecord = first;
    change.lastRecord = last;
    change.fields = std::move(fields);
    change.labels = labels;
    return change;
}

EditChange CountChange(int t, int first, int last)
{
    // Names no fields, since whole records come or go; recordCount makes Changed mark everything
    // from the first of them to the end of the block.
    EditChange change = RecordsChange(t, first, last, {}, true);
    change.recordCount = true;
    return change;
}

// The outcome of an undo or a redo: the step's change again, shown at its
// record where that still exists; refused when there was no step.
EditOutcome Replayed(const Document& doc, const EditStep* step)
{
    if (step == nullptr) return Refused({});
    EditOutcome outcome = Outcome(EditStatus::Done, step->description);
    outcome.changed = true;
    outcome.change = step->change;
    const int t = step->change.type;
    // The history has already altered the document, so this is the new count. Undoing an append of
    // 3 to 10 records has shownRecord 10, but only 0 to 9 remain, so 9 is shown. With no records
    // left the result is -1.
    outcome.shownRecord = std::min(step->shownRecord, doc.RecordCounts[t] - 1);
    return outcome;
}

}  // namespace

std::string EditOutcome::MessageUtf8() const
{
    // A UTF-8 text, where one was set, wins over the GBK message; SetField's refusals of typed
    // text can carry both.
    return utf8Message.empty() ? GbkToUtf8(message) : utf8Message;
}

BatchOperator BatchOperatorAt(int index)
{
    switch (index) {
        case 0:
            return BatchOperator::Add;
        case 1:
            return BatchOperator::Subtract;
        case 2:
            return BatchOperator::Multiply;
        case 3:
            return BatchOperator::Divide;
        case 4:
            return BatchOperator::Assign;
        default:
            // An index outside the list becomes None, which PlanBatch refuses as an operator
            // error.
            return BatchOperator::None;
    }
}

std::optional<BatchOperator> BatchOperatorNamed(std::string_view gbk)
{
    // Names are compared byte for byte in GBK, with no trimming or case folding: "x" multiplies,
    // but "X" or " x" finds nothing.
    static const std::pair<std::string, BatchOperator> names[] = {
        {"+", BatchOperator::Add},
        {"-", BatchOperator::Subtract},
        {"x", BatchOperator::Multiply},
        {"*", BatchOperator::Multiply},
        {"/", BatchOperator::Divide},
        {"=", BatchOperator::Assign},
        {GbkLiteral(u8"＋"), BatchOperator::Add},
        {GbkLiteral(u8"－"), BatchOperator::Subtract},
        {GbkLiteral(u8"×"), BatchOperator::Multiply},
        {GbkLiteral(u8"÷"), BatchOperator::Divide},
    };
    for (const auto& [name, op] : names)
        if (gbk == name) return op;
    return std::nullopt;
}

bool EditSession::MayGoOn(std::size_t stepBytes) const
{
    // Without a callback to ask, an oversized edit goes ahead. Callers ask before they touch the
    // document, so that a no leaves nothing to take back.
    if (m_history.Fits(stepBytes) || !m_oversize) return true;
    return m_oversize(stepBytes, m_history.Bound());
}

// Expects a step that has already been run on the document; it only records it. Committing a step
// that was not run would let a later undo write old bytes over a state the step never made.
EditOutcome EditSession::Commit(std::unique_ptr<EditStep> step, std::string doneMessage)
{
    EditOutcome outcome = Outcome(EditStatus::Done, std::move(doneMessage));
    outcome.changed = true;
    outcome.change = step->change;
    // Earlier steps hold bytes from before this change. Once a change goes unrecorded they no
    // longer fit the document, so they are dropped rather than left to be undone across the gap.
    if (!m_history.Fits(step->Bytes())) {
        m_history.Clear(false);
        outcome.unrecorded = true;
        return outcome;
    }
    try {
        outcome.droppedSteps = m_history.Push(std::move(step));
    } catch (...) {
        // No room for the step: the change goes back, as if never made.
        step->Undo(m_doc);
        throw;
    }
    return outcome;
}

EditOutcome EditSession::CheckSetField(int t, int k, int f) const
{
    return Checked([&]() -> EditOutcome {
        (void)FieldBytes(m_doc, t, k, f);
        // The result of FieldBytes is thrown away above; the call is there for its checks, which
        // have to come before the tables are indexed here.
        const std::string why = NotEditableText(Kind(m_doc.FieldTables[t][f]), f);
        if (!why.empty()) return Refused(why);
        return Outcome(EditStatus::Done, {});
    });
}

// Fills stored only when the outcome is Done; after a refusal or a failure the caller must not use
// it.
EditOutcome EditSession::TypedFieldBytes(int t, int k, int f, std::string_view utf8Text,
                                         Block& stored) const
{
    EditOutcome checked = CheckSetField(t, k, f);
    if (!checked) return checked;
    return Checked([&]() -> EditOutcome {
        Encoded encoded = EncodeTyped(m_doc, t, k, f, utf8Text);
        if (!encoded) {
            EditOutcome refused = Refused(std::move(encoded.refusal));
            refused.utf8Message = std::move(encoded.utf8Refusal);
            return refused;
        }
        stored = std::move(*encoded.bytes);
        return Outcome(EditStatus::Done, {});
    });
}

EditOutcome EditSession::SetField(int t, int k, int f, std::string_view utf8Text)
{
    Block stored;
    EditOutcome typed = TypedFieldBytes(t, k, f, utf8Text, stored);
    if (!typed) return typed;
    return Checked([&]() -> EditOutcome {
        const std::uint8_t* bytes = FieldBytes(m_doc, t, k, f);
        const TInfo& d = m_doc.FieldTables[t][f];
        // Typing the value a field already holds ends as Done with changed unset. No step is made,
        // so the history, including anything that could be redone, stays as it was.
        if (std::equal(stored.begin(), stored.end(), bytes)) return Outcome(EditStatus::Done, {});

        // No records are appended, hence the 0 and the empty template block; the one write goes to
        // field f of record k.
        auto step = std::make_unique<FieldsStep>(m_doc, t, 0, Block(),
                                                 FieldWrites{{{k, f}}, std::move(stored)});
        step->description = edit_text::FieldStep(d.Name);
        step->change = RecordsChange(t, k, k, {f}, d.IsLabel > 0);
        step->shownRecord = k;
        if (!MayGoOn(step->Bytes())) return Outcome(EditStatus::Cancelled, {});
        Run(*step);
        return Commit(std::move(step), {});
    });
}

EditOutcome EditSession::CheckAssign(const AssignRequest& request) const
{
    return Checked([&]() -> EditOutcome {
        std::string refusal;
        (void)PlanBatch(m_doc, request, &refusal);
        if (!refusal.empty()) return Refused(refusal);
        return Outcome(EditStatus::Done, {});
    });
}

EditOutcome EditSession::Assign(const AssignRequest& request)
{
    return Checked([&]() -> EditOutcome {
        std::string refusal;
        // Planned afresh, so Assign does not rely on an earlier CheckAssign or on the document
        // having stayed the same since.
        const BatchPlan plan = PlanBatch(m_doc, request, &refusal);
        if (!refusal.empty()) return Refused(refusal);
        const int t = request.type;
        const std::vector<TInfo>& fields = m_doc.FieldTables[t];
        const std::int64_t recordSize = m_doc.RecordSizes[t];

        // Which fields take part is the same for every record: decide it once.
        std::vector<int> slots(request.fields);
        // Sorting brings repeats together so that unique can remove them: {3, 1, 3} becomes {1,
        // 3}. Otherwise field 3 would enter the offsets twice and the operator could be applied to
        // it twice.
        std::sort(slots.begin(), slots.end());
        slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
        std::vector<int> taking;
        std::vector<std::int32_t> offsets;
        bool labels = false;
        for (const int f : slots) {
            if (!m_doc.HasField(t, f)) throw Error(edit_text::NoField(t, f));
            const TInfo& field = fields[static_cast<std::size_t>(f)];
            // A field whose kind does not go with the operator is left out silently; the batch
            // goes on with the others.
            if (!BatchTakes(Kind(field), request.op)) continue;
            // The batch works on 2-byte values. In a record of 8 bytes offset 6 still fits, since
            // 6 + 2 = 8, and offset 7 does not. The sum is made in 64 bits so that a huge offset
            // cannot overflow.
            if (field.Offset < 0 || std::int64_t{field.Offset} + 2 > recordSize)
                throw Error(edit_text::FieldOutsideRecord(t, f));
            taking.push_back(f);
            offsets.push_back(field.Offset);
            labels = labels || field.IsLabel > 0;
        }
        EditOutcome done = Outcome(EditStatus::Done, edit_text::AssignDone());
        // Nothing to work on is no error: the user gets the usual message, but changed stays unset
        // and no step is recorded.
        if (plan.first > plan.last || offsets.empty() || request.op == BatchOperator::None)
            return done;

        // Everything is checked before the first byte changes.
        if (plan.first < 0 || plan.last >= m_doc.RecordCounts[t] ||
            (std::int64_t{plan.last} + 1) * recordSize >
                static_cast<std::int64_t>(m_doc.TypeBlocks[t].size()))
            throw Error(edit_text::NoRecords(t, plan.first, plan.last));
        const EditChange change = RecordsChange(t, plan.first, plan.last, taking, labels);
        // Estimated from the ranges alone, before a step exists, so that the question about an
        // oversized batch comes before the memory for it is taken.
        const std::size_t bytes =
            BatchStep::EstimatedBytes(plan.first, plan.last, offsets, request.op);
        if (!MayGoOn(bytes)) return Outcome(EditStatus::Cancelled, {});
        if (!m_history.Fits(bytes)) {
            // The batch is applied directly, without a BatchStep, because its undo data would not
            // fit the history anyway.
            const bool any =
                AssignChecked(m_doc, t, plan.first, plan.last, plan.operand, request.op, offsets);
            Changed(change);
            // The history is given up only if a value really changed; a batch without effect
            // leaves the earlier steps usable.
            if (!any) return done;
            m_history.Clear(false);
            done.changed = true;
            done.change = change;
            done.unrecorded = true;
            return done;
        }
        auto step = std::make_unique<BatchStep>(t, plan.first, plan.last, std::move(offsets),
                                                request.op, plan.operand);
        // Read back from the step because offsets was moved into it just above and must not be
        // used any more.
        const std::size_t values = BatchStep::Values(plan.first, plan.last, step->Offsets());
        // Apply is used instead of Run because its result tells whether any value changed. The
        // range therefore has to be reported to Changed by hand.
        const bool any = step->Apply(m_doc);
        Changed(change);
        if (!any) return done;
        step->description = edit_text::AssignStep(static_cast<std::int64_t>(values));
        step->change = change;
        step->shownRecord = plan.first;
        return Commit(std::move(step), edit_text::AssignDone());
    });
}

EditOutcome EditSession::CheckAppend(int t) const
{
    return Checked([&]() -> EditOutcome {
        CheckType(m_doc, t);
        if (t == 0) return Refused(edit_text::TypeZeroKept());
        return Outcome(EditStatus::Done, {});
    });
}

EditOutcome EditSession::Append(int t, int templ, std::string_view countText, bool numberFirst)
{
    // Has to pass before the arrays are indexed with t below.
    EditOutcome checked = CheckAppend(t);
    if (!checked) return checked;
    return Checked([&]() -> EditOutcome {
        const int n = ParseInteger(countText);
        if (n < 1) return Refused(edit_text::WrongNumber());
        // A type the layout refused has no record size; its count would divide by zero.
        const std::int64_t recordSize = m_doc.RecordSizes[t];
        if (recordSize <= 0) throw Error(edit_text::DivisionByZero());
        // A negative templ takes record 0. With templ 2 and records of 16 bytes the template
        // starts at byte 32, so the block must hold at least 48 bytes. An empty block fails this
        // test for every templ.
        const std::int64_t start = (templ < 0 ? 0 : std::int64_t{templ}) * recordSize;
        if (start + recordSize > static_cast<std::int64_t>(m_doc.TypeBlocks[t].size()))
            throw Error(edit_text::StreamReadError());
        if (numberFirst) {
            // Decided by the first field's kind: a text never gets a number written into it.
            const std::string refusal = NumberFirstRefusal(m_doc, t);
            if (!refusal.empty()) return Refused(refusal);
        }
        if (!PairHolds(m_doc, recordSize * n)) throw Error(edit_text::PairWouldPass(n));

        // Taken before the step runs, while it is still the old count: with 10 records and n = 3
        // the new ones are 10 to 12, and record 10 is shown.
        const std::int32_t c = m_doc.RecordCounts[t];
        auto step = std::make_unique<AppendStep>(m_doc, t, templ, n, numberFirst);
        step->description = edit_text::AppendStep(n);
        step->change = CountChange(t, c, c + n - 1);
        step->shownRecord = c;
        if (!MayGoOn(step->Bytes())) return Outcome(EditStatus::Cancelled, {});
        Run(*step);
        return Commit(std::move(step), edit_text::Added(m_doc, t, n));
    });
}

EditOutcome EditSession::CheckDelete(int t) const
{
    return Checked([&]() -> EditOutcome {
        CheckType(m_doc, t);
        if (t == 0) return Refused(edit_text::TypeZeroKept());
        if (m_doc.RecordCounts[t] <= 0) return Refused(edit_text::NoItems(t));
        return Outcome(EditStatus::Done, {});
    });
}

EditOutcome EditSession::Delete(int t, std::string_view countText)
{
    EditOutcome checked = CheckDelete(t);
    if (!checked) return checked;
    return Checked([&]() -> EditOutcome {
        const int c = m_doc.RecordCounts[t];
        const int n = ParseInteger(countText);
        // At least one record has to stay: of 5 records up to 4 can be deleted, and a type with a
        // single record refuses every count.
        if (n <= 0 || n > c - 1) return Refused(edit_text::WrongNumber());
        // Estimated first, as building the step could take a lot of memory before the user has
        // agreed to it.
        const std::size_t bytes =
            DeleteStep::EstimatedBytes(n, static_cast<std::size_t>(m_doc.RecordSizes[t]));
        if (!MayGoOn(bytes)) return Outcome(EditStatus::Cancelled, {});

        // Records are cut from the end: deleting 3 of 10 concerns 7 to 9. c keeps the old count,
        // which the step's shownRecord below needs as well.
        EditChange change = CountChange(t, c - n, c - 1);
        if (!m_history.Fits(bytes)) {
            DeleteLastRecords(m_doc, t, n);
            Changed(change);
            m_history.Clear(false);
            EditOutcome done = Outcome(EditStatus::Done, edit_text::Deleted(m_doc, t, n));
            done.changed = true;
            done.change = std::move(change);
            done.unrecorded = true;
            return done;
        }
        auto step = std::make_unique<DeleteStep>(m_doc, t, n);
        step->description = edit_text::DeleteStep(n);
        step->change = std::move(change);
        // The last record that stays, 10 - 3 - 1 = 6 in that case. It cannot be negative because n
        // is at most c - 1.
        step->shownRecord = c - n - 1;
        Run(*step);
        return Commit(std::move(step), edit_text::Deleted(m_doc, t, n));
    });
}

EditOutcome EditSession::WriteFields(int t, int appended,
                                     const std::vector<FieldBytesWrite>& writes,
                                     std::string description)
{
    return Checked([&]() -> EditOutcome {
        // Each write its field's Size, so that the bytes follow one another.
        for (const FieldBytesWrite& write : writes) {
            // An unknown field has no Size to compare with; WriteHeldFields raises the error for
            // it.
            if (!m_doc.HasField(t, write.field)) continue;
            const int size = m_doc.FieldTables[t][static_cast<std::size_t>(write.field)].Size;
            // Each length is checked here because WriteHeldFields compares only the total: 2 and 6
            // bytes for two 4-byte fields would add up to the right 8, yet shift the second value.
            if (write.bytes.size() != static_cast<std::size_t>(size))
                throw Error(edit_text::WrongWriteLength(t, write.field, size, write.bytes.size()));
        }
        return WriteHeldFields(t, appended, HeldOnce(writes), std::move(description));
    });
}

EditOutcome EditSession::WriteHeldFields(int t, int appended, FieldWrites writes,
                                         std::string description)
{
    return Checked([&]() -> EditOutcome {
        CheckType(m_doc, t);
        if (appended < 0) throw Error(edit_text::NegativeAppend(appended));
        // The records of type 0 can be written to, but their number stays fixed.
        if (appended > 0 && t == 0) return Refused(edit_text::TypeZeroKept());
        const std::int64_t recordSize = m_doc.RecordSizes[t];
        const std::int32_t c = m_doc.RecordCounts[t];
        if (appended > 0) {
            if (recordSize <= 0) throw Error(edit_text::DivisionByZero());
            if (!PairHolds(m_doc, recordSize * appended))
                throw Error(edit_text::PairWouldPass(appended));
        }
        // Writes may also aim at the records being added: with 10 records and 2 appended, 0 to 11
        // are valid.
        const std::int64_t records = std::int64_t{c} + appended;
        // The fields written, marked by slot: a write costs no memory here.
        std::vector<bool> written(m_doc.FieldTables[t].size(), false);
        bool labels = appended > 0;
        // Without appended records the range starts inverted, so that the first write sets both
        // ends. With them it starts as the new records and widens if a write reaches an older one.
        int first = appended > 0 ? c : std::numeric_limits<int>::max();
        int last = appended > 0 ? c + appended - 1 : -1;
        std::size_t bytes = 0;
        for (const FieldWrites::Place& write : writes.places) {
            if (!m_doc.HasField(t, write.field)) throw Error(edit_text::NoField(t, write.field));
            if (write.record < 0 || write.record >= records)
                throw Error(edit_text::NoRecord(t, write.record));
            const TInfo& d = m_doc.FieldTables[t][static_cast<std::size_t>(write.field)];
            if (d.Size < 0 || d.Offset < 0 || std::int64_t{d.Offset} + d.Size > recordSize)
                throw Error(edit_text::FieldOutsideRecord(t, write.field));
            bytes += static_cast<std::size_t>(d.Size);
            written[static_cast<std::size_t>(write.field)] = true;
            labels = labels || d.IsLabel > 0;
            first = std::min(first, write.record);
            last = std::max(last, write.record);
        }
        // The values lie one after another in a single block, so a total that differs would make
        // the step read past the end or leave bytes over.
        if (bytes != writes.bytes.size())
            throw Error(
                edit_text::WrongWriteLength(t, -1, static_cast<int>(bytes), writes.bytes.size()));
        const auto blockSize = static_cast<std::int64_t>(m_doc.TypeBlocks[t].size());
        // Existing records must lie inside the block. For an append they must also fill it
        // exactly, because new records go behind the last byte: with spare bytes at the end they
        // would not start at record c.
        if (std::int64_t{c} * recordSize > blockSize ||
            (appended > 0 && std::int64_t{c} * recordSize != blockSize))
            throw Error(edit_text::RecordsOutsideBlock(t));
        std::vector<int> fields;
        // Walking the marks gives the field numbers in ascending order and once each, however many
        // records were written.
        for (std::size_t f = 0; f < written.size(); ++f)
            if (written[f]) fields.push_back(static_cast<int>(f));

        Block templ;
        if (appended > 0) {
            const Block& block = m_doc.TypeBlocks[t];
            const auto size = static_cast<std::size_t>(recordSize);
            // New records start as a copy of record 0, or as zeros if there is none, so a type
            // without records can grow here, which Append does not allow.
            templ = c > 0 ? Block(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size))
                          : Block(size, 0);
        }
        auto step =
            std::make_unique<FieldsStep>(m_doc, t, appended, std::move(templ), std::move(writes));
        if (step->Empty()) return Outcome(EditStatus::Done, {});
        step->description = std::move(description);
        step->change = RecordsChange(t, first, last, std::move(fields), labels);
        step->change.recordCount = appended > 0;
        step->shownRecord = first;
        if (!MayGoOn(step->Bytes())) return Outcome(EditStatus::Cancelled, {});
        Run(*step);
        return Commit(std::move(step), {});
    });
}

EditOutcome EditSession::WriteBytes(int t, int k, int offset, const Block& bytes, bool continueRun)
{
    return Checked([&]() -> EditOutcome {
        CheckType(m_doc, t);
        if (!m_doc.HasRecord(t, k)) throw Error(edit_text::NoRecord(t, k));
        const std::int64_t size = m_doc.RecordSizes[t];
        // Written bytes must stay within one record: in a record of 8 bytes, offset 6 takes at
        // most 2. Writing none at all is refused too.
        if (bytes.empty() || offset < 0 || offset + static_cast<std::int64_t>(bytes.size()) > size)
            return Refused(edit_text::BytesOutsideRecord(t, offset, bytes.size()));
        if ((std::int64_t{k} + 1) * size > static_cast<std::int64_t>(m_doc.TypeBlocks[t].size()))
            throw Error(edit_text::RecordsOutsideBlock(t));

        // The run so far, taken back, comes again inside the new step.
        int from = offset;
        Block run = bytes;
        bool merged = false;
        // Null if there is nothing to undo or if the last step is of another kind; in both cases
        // the write becomes a step of its own.
        const auto* last = dynamic_cast<const BytesStep*>(m_history.NextUndo());
        // Joins the previous write only if it is the newest step, sits on the same record and
        // touches or overlaps the new bytes. After bytes 4 and 5, a write at 6 joins and one at 7
        // does not, so the union has no gap. A step that led to the saved state is left alone,
        // since taking it back would lose that point in the history.
        if (continueRun && last && !m_history.CanRedo() && !m_history.AtSaved() &&
            last->Type() == t && last->Record() == k &&
            offset <= last->Offset() + static_cast<int>(last->New().size()) &&
            last->Offset() <= offset + static_cast<int>(bytes.size())) {
            // The union of both writes: old bytes 4 to 5 and new bytes 5 to 6 give from = 4, to =
            // 7 and a run of 3 bytes.
            from = std::min(offset, last->Offset());
            const int to = std::max(offset + static_cast<int>(bytes.size()),
                                    last->Offset() + static_cast<int>(last->New().size()));
            run.assign(static_cast<std::size_t>(to - from), 0);
            std::copy(last->New().begin(), last->New().end(),
                      run.begin() + (last->Offset() - from));
            // Copied after the old run, so that the newer bytes win where the two overlap.
            std::copy(bytes.begin(), bytes.end(), run.begin() + (offset - from));
            // Taken back, the document holds what the run overwrote.
            (void)m_history.Undo(m_doc);
            Changed(last->change);
            merged = true;
        }
        auto step = std::make_unique<BytesStep>(m_doc, t, k, from, std::move(run));
        // After a merge the earlier step has already been taken back, so the edit must go on to a
        // commit even if the run has returned to the original bytes. Only an unmerged write
        // without effect can stop here.
        if (step->Empty() && !merged) return Outcome(EditStatus::Done, {});
        std::vector<int> fields;
        bool labels = false;
        const int end = from + static_cast<int>(step->New().size());
        const auto& table = m_doc.FieldTables[t];
        for (std::size_t f = 0; f < table.size(); ++f) {
            const TInfo& d = table[f];
            // Both ranges exclude their end. A field at offset 4 of size 2 is listed for a write
            // of byte 5, as 4 < 6 and 6 > 5, but not for one of byte 6. Fields of size 0 are never
            // listed.
            if (d.Size > 0 && d.Offset < end && d.Offset + d.Size > from) {
                fields.push_back(static_cast<int>(f));
                labels = labels || d.IsLabel > 0;
            }
        }
        step->description = edit_text::BytesStep(step->New().size());
        step->change = RecordsChange(t, k, k, std::move(fields), labels);
        step->shownRecord = k;
        // Runs without asking through MayGoOn; if the step does not fit, Commit empties the
        // history and says so in the outcome.
        Run(*step);
        return Commit(std::move(step), {});
    });
}

EditOutcome EditSession::Undo()
{
    const EditStep* step = m_history.Undo(m_doc);
    // Undoing touches the same records as the edit did, so the step's own change describes it too.
    // A null step means there was nothing to undo.
    if (step != nullptr) Changed(step->change);
    return Replayed(m_doc, step);
}

EditOutcome EditSession::Redo()
{
    const EditStep* step = m_history.Redo(m_doc);
    if (step != nullptr) Changed(step->change);
    return Replayed(m_doc, step);
}

// The step's change must be filled in before this call, because it is what gets marked as changed.
void EditSession::Run(const EditStep& step)
{
    step.Redo(m_doc);
    Changed(step.change);
}

void EditSession::Changed(const EditChange& change)
{
    // Every step changes bytes of its records only, and a step that adds or
    // cuts records changes nothing before the first of them.
    const int t = change.type;
    // Without a valid type no range can be worked out.
    if (!m_doc.HasType(t)) {
        m_changed.Forget();
        return;
    }
    const std::int64_t size = m_doc.RecordSizes[t];
    // When the records cannot be turned into byte positions the whole block is marked: marking too
    // much is harmless, while a change left out would go unnoticed.
    if (size <= 0 || change.firstRecord < 0 || change.lastRecord < change.firstRecord) {
        m_changed.Mark(t, 0, ChangedRanges::kToTheEnd);
        return;
    }
    const auto recordSize = static_cast<std::uint64_t>(size);
    // Records 2 to 3 of 16 bytes give the range from 32 up to, not including, 64. If the number of
    // records changed, everything from byte 32 on counts, since the block's end has moved as well.
    m_changed.Mark(t, static_cast<std::uint64_t>(change.firstRecord) * recordSize,
                   change.recordCount
                       ? ChangedRanges::kToTheEnd
                       : (static_cast<std::uint64_t>(change.lastRecord) + 1) * recordSize);
}

std::string EditSession::UndoDescription() const
{
    const EditStep* step = m_history.NextUndo();
    // Empty when there is nothing to undo, so the caller needs no separate test.
    return step != nullptr ? step->description : std::string();
}

std::string EditSession::RedoDescription() const
{
    const EditStep* step = m_history.NextRedo();
    return step != nullptr ? step->description : std::string();
}

}  // namespace corbelle
