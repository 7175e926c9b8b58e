#include "core/EditSession.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"
#include "core/LittleEndian.h"
#include "core/Operations.h"
#include "core/Platform.h"
#include "core/RecordNumbering.h"
#include "core/SavePair.h"

namespace corbelle {

namespace {

// --- The texts the edits show (GBK), all in one place ---

const std::string& WrongNumberText()
{
    static const std::string text = "Wrong Number";
    return text;
}

const std::string& RangeErrorText()
{
    static const std::string text = GbkLiteral(u8"范围错误");
    return text;
}

const std::string& OperatorErrorText()
{
    static const std::string text = GbkLiteral(u8"运算符错误：只能是 ＋ － × ÷ =，或 + - x * /");
    return text;
}

const std::string& DivisionByZeroText()
{
    static const std::string text = "Division by zero";
    return text;
}

const std::string& AssignDoneText()
{
    static const std::string text = GbkLiteral(u8"赋值完成");
    return text;
}

std::string NoItemsText(int t)
{
    return "No Items of type" + std::to_string(t);
}

std::string TypeZeroText()
{
    return "Type 0 keeps its records: nothing can be added to it or cut from it";
}

std::string AddedText(const Document& doc, int t, int n)
{
    static const std::string type = GbkLiteral(u8"类：");
    static const std::string added = GbkLiteral(u8"增加项目：");
    return type + doc.TypeNames[t] + added + std::to_string(n);
}

std::string DeletedText(const Document& doc, int t, int n)
{
    static const std::string type = GbkLiteral(u8"类：");
    static const std::string deleted = GbkLiteral(u8"删除项目：");
    return type + doc.TypeNames[t] + deleted + std::to_string(n);
}

// Step descriptions, as the menu shows them after 撤销 or 重做.
std::string FieldStepText(const std::string& fieldName)
{
    static const std::string edit = GbkLiteral(u8"修改 ");
    return edit + fieldName;
}

std::string CountedStepText(const char8_t* verb, std::int64_t n, const char8_t* unit)
{
    return GbkLiteral(verb) + " " + std::to_string(n) + " " + GbkLiteral(unit);
}

std::string AssignStepText(std::int64_t fields)
{
    return CountedStepText(u8"赋值", fields, u8"个字段");
}

std::string AppendStepText(int n)
{
    return CountedStepText(u8"增加", n, u8"个项目");
}

std::string DeleteStepText(int n)
{
    return CountedStepText(u8"删除", n, u8"个项目");
}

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
    try {
        return body();
    } catch (const Error& error) {
        return Failed(error);
    }
}

void CheckType(const Document& doc, int t)
{
    if (!doc.HasType(t)) throw Error("Type " + std::to_string(t) + " does not exist");
}

std::size_t RecordSize(const Document& doc, int t)
{
    return static_cast<std::size_t>(std::max(doc.RecordSizes[t], 0));
}

// memcpy that takes empty runs, whose pointers may be null.
void CopyBytes(void* to, const void* from, std::size_t n)
{
    if (n > 0) std::memcpy(to, from, n);
}

// --- Steps ---

// Field writes, after records appended as copies of a template: a single
// field edit, an import, a paste. Keeps each write's place and its old and
// new bytes, and the template once.
class FieldsStep : public EditStep {
public:
    // Built on the document before the change; `templ` is what each appended
    // record starts as.
    FieldsStep(const Document& doc, int t, int appended, Block templ,
               const std::vector<FieldBytesWrite>& writes)
        : m_type(t),
          m_countBefore(doc.RecordCounts[t]),
          m_sizeBefore(doc.TypeBlocks[t].size()),
          m_appended(appended),
          m_template(std::move(templ))
    {
        const std::size_t recordSize = RecordSize(doc, t);
        const Block& block = doc.TypeBlocks[t];
        m_writes.reserve(writes.size());
        for (const FieldBytesWrite& write : writes) {
            const TInfo& d = doc.FieldTables[t][static_cast<std::size_t>(write.field)];
            const std::size_t offset = static_cast<std::size_t>(d.Offset);
            const std::size_t at = static_cast<std::size_t>(write.record) * recordSize + offset;
            m_writes.push_back({at, m_old.size()});
            if (write.record < m_countBefore)
                m_old.insert(m_old.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
                             block.begin() + static_cast<std::ptrdiff_t>(at + write.bytes.size()));
            else
                m_old.insert(
                    m_old.end(), m_template.begin() + static_cast<std::ptrdiff_t>(offset),
                    m_template.begin() + static_cast<std::ptrdiff_t>(offset + write.bytes.size()));
            m_new.insert(m_new.end(), write.bytes.begin(), write.bytes.end());
        }
    }

    void Undo(Document& doc) const override
    {
        Block& block = doc.TypeBlocks[m_type];
        for (std::size_t i = m_writes.size(); i-- > 0;)
            CopyBytes(block.data() + m_writes[i].at, m_old.data() + m_writes[i].from, Length(i));
        if (m_appended > 0) {
            block.resize(m_sizeBefore);
            doc.RecordCounts[m_type] = m_countBefore;
        }
    }

    void Redo(Document& doc) const override
    {
        Block& block = doc.TypeBlocks[m_type];
        if (m_appended > 0) {
            const std::size_t start = block.size();
            block.resize(start + m_template.size() * static_cast<std::size_t>(m_appended));
            for (int i = 0; i < m_appended; ++i)
                CopyBytes(block.data() + start + static_cast<std::size_t>(i) * m_template.size(),
                          m_template.data(), m_template.size());
            doc.RecordCounts[m_type] = m_countBefore + m_appended;
        }
        for (std::size_t i = 0; i < m_writes.size(); ++i)
            CopyBytes(block.data() + m_writes[i].at, m_new.data() + m_writes[i].from, Length(i));
    }

    std::size_t Bytes() const override
    {
        return sizeof(*this) + m_template.capacity() + m_old.capacity() + m_new.capacity() +
               m_writes.capacity() * sizeof(Write) + description.capacity();
    }

    // True when the writes change no byte and no record is appended.
    bool Empty() const { return m_appended == 0 && m_old == m_new; }

private:
    struct Write {
        std::size_t at;    // in the type's block
        std::size_t from;  // in m_old and m_new
    };
    std::size_t Length(std::size_t i) const
    {
        return (i + 1 < m_writes.size() ? m_writes[i + 1].from : m_old.size()) - m_writes[i].from;
    }

    int m_type;
    std::int32_t m_countBefore;
    std::size_t m_sizeBefore;
    int m_appended;
    Block m_template;
    std::vector<Write> m_writes;
    Block m_old;
    Block m_new;
};

// An append: the records come again from the same template record, which is
// still there when the step is redone, so no bytes are kept.
class AppendStep : public EditStep {
public:
    AppendStep(const Document& doc, int t, int templ, int n, bool numberFirst)
        : m_type(t),
          m_template(templ),
          m_n(n),
          m_numberFirst(numberFirst),
          m_countBefore(doc.RecordCounts[t]),
          m_sizeBefore(doc.TypeBlocks[t].size())
    {
    }
    void Undo(Document& doc) const override
    {
        doc.TypeBlocks[m_type].resize(m_sizeBefore);
        doc.RecordCounts[m_type] = m_countBefore;
    }
    void Redo(Document& doc) const override
    {
        AppendRecords(doc, m_type, m_template, m_n, m_numberFirst);
    }
    std::size_t Bytes() const override { return sizeof(*this) + description.capacity(); }

private:
    int m_type;
    int m_template;
    int m_n;
    bool m_numberFirst;
    std::int32_t m_countBefore;
    std::size_t m_sizeBefore;
};

// A delete keeps the bytes it cut.
class DeleteStep : public EditStep {
public:
    DeleteStep(const Document& doc, int t, int n) : m_type(t), m_n(n)
    {
        const Block& block = doc.TypeBlocks[t];
        const std::size_t keep =
            static_cast<std::size_t>(doc.RecordCounts[t] - n) * RecordSize(doc, t);
        m_cut.assign(block.begin() + static_cast<std::ptrdiff_t>(keep), block.end());
    }
    void Undo(Document& doc) const override
    {
        Block& block = doc.TypeBlocks[m_type];
        block.insert(block.end(), m_cut.begin(), m_cut.end());
        doc.RecordCounts[m_type] += m_n;
    }
    void Redo(Document& doc) const override { DeleteLastRecords(doc, m_type, m_n); }
    std::size_t Bytes() const override
    {
        return sizeof(*this) + m_cut.capacity() + description.capacity();
    }

private:
    int m_type;
    int m_n;
    Block m_cut;
};

bool RunBatch(Document& doc, int t, int first, int last, const std::vector<std::int32_t>& offsets,
              BatchOperator op, std::int16_t operand, std::uint16_t* old)
{
    return AssignChecked(doc, t, first, last, operand, op, offsets, old);
}

// The old values of a batch: for a large one, memory mapped in huge pages
// where the system offers them, since a fresh buffer of tens of megabytes
// would otherwise cost a page fault every 4 KiB of the batch's first run.
class ValueBuffer {
public:
    explicit ValueBuffer(std::size_t values) : m_bytes(values * sizeof(std::uint16_t))
    {
        if (m_bytes >= kMapped) {
            void* p = AllocatePages(m_bytes);
            if (!p) throw std::bad_alloc();
            m_data = static_cast<std::uint16_t*>(p);
            m_mapped = true;
        } else {
            // Left uninitialised: the first run writes every value before any is read.
            m_data = new std::uint16_t[values];
        }
    }
    ~ValueBuffer()
    {
        if (m_mapped)
            FreePages(m_data, m_bytes);
        else
            delete[] m_data;
    }
    ValueBuffer(const ValueBuffer&) = delete;
    ValueBuffer& operator=(const ValueBuffer&) = delete;

    std::uint16_t* get() const { return m_data; }

private:
    static constexpr std::size_t kMapped = std::size_t{4} << 20;
    std::size_t m_bytes;
    std::uint16_t* m_data = nullptr;
    bool m_mapped = false;
};

// A batch of ＋ or － keeps no values: 16-bit addition wraps, so taking the
// operand away again gives every byte back, and undo does that (the fields in
// reverse order, in case two of them overlap). Any other batch keeps the old
// value of every field it went over, two bytes each. Redo computes the new
// values again, which gives the same bytes since the document is as the
// batch found it.
class BatchStep : public EditStep {
public:
    BatchStep(int t, int first, int last, std::vector<std::int32_t> offsets, BatchOperator op,
              std::int16_t operand)
        : m_type(t),
          m_first(first),
          m_last(last),
          m_offsets(std::move(offsets)),
          m_reversed(m_offsets.rbegin(), m_offsets.rend()),
          m_op(op),
          m_operand(operand),
          m_values(Invertible(op) ? 0 : Values(first, last, m_offsets)),
          m_old(m_values)
    {
    }

    static bool Invertible(BatchOperator op)
    {
        return op == BatchOperator::Add || op == BatchOperator::Subtract;
    }
    static std::size_t Values(int first, int last, const std::vector<std::int32_t>& offsets)
    {
        return static_cast<std::size_t>(std::int64_t{last} - first + 1) * offsets.size();
    }
    static std::size_t EstimatedBytes(int first, int last, const std::vector<std::int32_t>& offsets,
                                      BatchOperator op)
    {
        return sizeof(BatchStep) +
               (Invertible(op) ? 0 : Values(first, last, offsets) * sizeof(std::uint16_t)) +
               2 * offsets.size() * sizeof(std::int32_t);
    }

    const std::vector<std::int32_t>& Offsets() const { return m_offsets; }
    // The first run, keeping the old values where they are needed; whether
    // any value changed (every one does under ＋ or － of an operand other than 0).
    bool Apply(Document& doc)
    {
        if (Invertible(m_op)) {
            (void)RunBatch(doc, m_type, m_first, m_last, m_offsets, m_op, m_operand, nullptr);
            return m_operand != 0;
        }
        return RunBatch(doc, m_type, m_first, m_last, m_offsets, m_op, m_operand, m_old.get());
    }

    void Undo(Document& doc) const override
    {
        if (Invertible(m_op)) {
            const BatchOperator inverse =
                m_op == BatchOperator::Add ? BatchOperator::Subtract : BatchOperator::Add;
            (void)RunBatch(doc, m_type, m_first, m_last, m_reversed, inverse, m_operand, nullptr);
            return;
        }
        std::uint8_t* record = doc.TypeBlocks[m_type].data() +
                               static_cast<std::size_t>(m_first) * RecordSize(doc, m_type);
        const std::size_t size = RecordSize(doc, m_type);
        const std::uint16_t* old = m_old.get();
        for (int k = m_first; k <= m_last; ++k, record += size)
            for (const std::int32_t o : m_offsets) StoreU16Le(record + o, *old++);
    }
    void Redo(Document& doc) const override
    {
        (void)RunBatch(doc, m_type, m_first, m_last, m_offsets, m_op, m_operand, nullptr);
    }
    std::size_t Bytes() const override
    {
        return sizeof(*this) + m_values * sizeof(std::uint16_t) +
               (m_offsets.capacity() + m_reversed.capacity()) * sizeof(std::int32_t) +
               description.capacity();
    }

private:
    int m_type;
    int m_first;
    int m_last;
    std::vector<std::int32_t> m_offsets;
    std::vector<std::int32_t> m_reversed;
    BatchOperator m_op;
    std::int16_t m_operand;
    std::size_t m_values;
    ValueBuffer m_old;
};

// The parsed batch: what Assign runs once CheckAssign has passed.
struct BatchPlan {
    int first = 0;
    int last = -1;
    std::int16_t operand = 0;
};

BatchPlan PlanBatch(const Document& doc, const AssignRequest& request, std::string* refusal)
{
    CheckType(doc, request.type);
    BatchPlan plan;
    // An operator the box does not know would change nothing and still report done.
    if (request.op == BatchOperator::None) {
        *refusal = OperatorErrorText();
        return plan;
    }
    plan.operand = static_cast<std::int16_t>(ParseInteger(request.operand));
    if (!request.range) {
        plan.first = plan.last = request.record;
    } else {
        plan.first = ParseInteger(request.from);
        if (plan.first < 0) {
            *refusal = RangeErrorText();
            return plan;
        }
        plan.last = ParseInteger(request.to);
        // A reversed range is refused as a bound outside the records is.
        if (plan.last >= doc.RecordCounts[request.type] || plan.last < plan.first) {
            *refusal = RangeErrorText();
            return plan;
        }
    }
    // Refused before the user is asked to confirm, not halfway through.
    if (request.op == BatchOperator::Divide && plan.operand == 0) *refusal = DivisionByZeroText();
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
    outcome.shownRecord = std::min(step->shownRecord, doc.RecordCounts[t] - 1);
    return outcome;
}

}  // namespace

std::string EditOutcome::MessageUtf8() const
{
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
            return BatchOperator::None;
    }
}

std::optional<BatchOperator> BatchOperatorNamed(std::string_view gbk)
{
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

void EditSession::SetDocument(Document doc)
{
    m_doc = std::move(doc);
    m_history.Clear(true);
}

bool EditSession::ReadPair(const std::filesystem::path& dataPath,
                           const std::filesystem::path& indexPath, Messages& messages,
                           const ReadOptions& options)
{
    if (!LoadSavePair(m_doc, dataPath, indexPath, messages, options)) return false;
    m_history.Clear(true);
    return true;
}

bool EditSession::MayGoOn(std::size_t stepBytes) const
{
    if (m_history.Fits(stepBytes) || !m_oversize) return true;
    return m_oversize(stepBytes, m_history.Bound());
}

EditOutcome EditSession::Commit(std::unique_ptr<EditStep> step, std::string doneMessage)
{
    EditOutcome outcome = Outcome(EditStatus::Done, std::move(doneMessage));
    outcome.changed = true;
    outcome.change = step->change;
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
        const std::string why = NotEditableText(Kind(m_doc.FieldTables[t][f]), f);
        if (!why.empty()) return Refused(why);
        return Outcome(EditStatus::Done, {});
    });
}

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
        if (std::equal(stored.begin(), stored.end(), bytes)) return Outcome(EditStatus::Done, {});

        auto step = std::make_unique<FieldsStep>(
            m_doc, t, 0, Block(), std::vector<FieldBytesWrite>{{k, f, std::move(stored)}});
        step->description = FieldStepText(d.Name);
        step->change = RecordsChange(t, k, k, {f}, d.IsLabel > 0);
        step->shownRecord = k;
        if (!MayGoOn(step->Bytes())) return Outcome(EditStatus::Cancelled, {});
        step->Redo(m_doc);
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
        const BatchPlan plan = PlanBatch(m_doc, request, &refusal);
        if (!refusal.empty()) return Refused(refusal);
        const int t = request.type;
        const std::vector<TInfo>& fields = m_doc.FieldTables[t];
        const std::int64_t recordSize = m_doc.RecordSizes[t];

        // Which fields take part is the same for every record: decide it once.
        std::vector<int> slots(request.fields);
        std::sort(slots.begin(), slots.end());
        slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
        std::vector<int> taking;
        std::vector<std::int32_t> offsets;
        bool labels = false;
        for (const int f : slots) {
            if (!m_doc.HasField(t, f))
                throw Error("Field " + std::to_string(f) + " does not exist in type " +
                            std::to_string(t));
            const TInfo& field = fields[static_cast<std::size_t>(f)];
            if (!BatchTakes(Kind(field), request.op)) continue;
            if (field.Offset < 0 || std::int64_t{field.Offset} + 2 > recordSize)
                throw Error("Field " + std::to_string(f) + " of type " + std::to_string(t) +
                            " lies outside its record");
            taking.push_back(f);
            offsets.push_back(field.Offset);
            labels = labels || field.IsLabel > 0;
        }
        EditOutcome done = Outcome(EditStatus::Done, AssignDoneText());
        if (plan.first > plan.last || offsets.empty() || request.op == BatchOperator::None)
            return done;

        // Everything is checked before the first byte changes.
        if (plan.first < 0 || plan.last >= m_doc.RecordCounts[t] ||
            (std::int64_t{plan.last} + 1) * recordSize >
                static_cast<std::int64_t>(m_doc.TypeBlocks[t].size()))
            throw Error("Records " + std::to_string(plan.first) + " to " +
                        std::to_string(plan.last) + " do not exist in type " + std::to_string(t));
        const EditChange change = RecordsChange(t, plan.first, plan.last, taking, labels);
        const std::size_t bytes =
            BatchStep::EstimatedBytes(plan.first, plan.last, offsets, request.op);
        if (!MayGoOn(bytes)) return Outcome(EditStatus::Cancelled, {});
        if (!m_history.Fits(bytes)) {
            if (!RunBatch(m_doc, t, plan.first, plan.last, offsets, request.op, plan.operand,
                          nullptr))
                return done;
            m_history.Clear(false);
            done.changed = true;
            done.change = change;
            done.unrecorded = true;
            return done;
        }
        auto step = std::make_unique<BatchStep>(t, plan.first, plan.last, std::move(offsets),
                                                request.op, plan.operand);
        const std::size_t values = BatchStep::Values(plan.first, plan.last, step->Offsets());
        if (!step->Apply(m_doc)) return done;
        step->description = AssignStepText(static_cast<std::int64_t>(values));
        step->change = change;
        step->shownRecord = plan.first;
        return Commit(std::move(step), AssignDoneText());
    });
}

EditOutcome EditSession::CheckAppend(int t) const
{
    return Checked([&]() -> EditOutcome {
        CheckType(m_doc, t);
        if (t == 0) return Refused(TypeZeroText());
        return Outcome(EditStatus::Done, {});
    });
}

EditOutcome EditSession::Append(int t, int templ, std::string_view countText, bool numberFirst)
{
    EditOutcome checked = CheckAppend(t);
    if (!checked) return checked;
    return Checked([&]() -> EditOutcome {
        const int n = ParseInteger(countText);
        if (n < 1) return Refused(WrongNumberText());
        // A type the layout refused has no record size; its count would divide by zero.
        const std::int64_t recordSize = m_doc.RecordSizes[t];
        if (recordSize <= 0) throw Error("Division by zero");
        const std::int64_t start = (templ < 0 ? 0 : std::int64_t{templ}) * recordSize;
        if (start + recordSize > static_cast<std::int64_t>(m_doc.TypeBlocks[t].size()))
            throw Error("Stream read error");
        if (numberFirst) {
            // Decided by the first field's kind: a text never gets a number written into it.
            const std::string refusal = NumberFirstRefusal(m_doc, t);
            if (!refusal.empty()) return Refused(refusal);
        }
        if (!PairHolds(m_doc, recordSize * n))
            throw Error("Cannot add " + std::to_string(n) +
                        " records: the save pair would pass 2147483647 bytes");

        const std::int32_t c = m_doc.RecordCounts[t];
        auto step = std::make_unique<AppendStep>(m_doc, t, templ, n, numberFirst);
        step->description = AppendStepText(n);
        step->change = CountChange(t, c, c + n - 1);
        step->shownRecord = c;
        if (!MayGoOn(step->Bytes())) return Outcome(EditStatus::Cancelled, {});
        step->Redo(m_doc);
        return Commit(std::move(step), AddedText(m_doc, t, n));
    });
}

EditOutcome EditSession::CheckDelete(int t) const
{
    return Checked([&]() -> EditOutcome {
        CheckType(m_doc, t);
        if (t == 0) return Refused(TypeZeroText());
        if (m_doc.RecordCounts[t] <= 0) return Refused(NoItemsText(t));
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
        if (n <= 0 || n > c - 1) return Refused(WrongNumberText());
        const std::size_t cutBytes = static_cast<std::size_t>(n) * RecordSize(m_doc, t);
        if (!MayGoOn(sizeof(DeleteStep) + cutBytes)) return Outcome(EditStatus::Cancelled, {});

        EditChange change = CountChange(t, c - n, c - 1);
        if (!m_history.Fits(sizeof(DeleteStep) + cutBytes)) {
            DeleteLastRecords(m_doc, t, n);
            m_history.Clear(false);
            EditOutcome done = Outcome(EditStatus::Done, DeletedText(m_doc, t, n));
            done.changed = true;
            done.change = std::move(change);
            done.unrecorded = true;
            return done;
        }
        auto step = std::make_unique<DeleteStep>(m_doc, t, n);
        step->description = DeleteStepText(n);
        step->change = std::move(change);
        step->shownRecord = c - n - 1;
        step->Redo(m_doc);
        return Commit(std::move(step), DeletedText(m_doc, t, n));
    });
}

EditOutcome EditSession::WriteFields(int t, int appended,
                                     const std::vector<FieldBytesWrite>& writes,
                                     std::string description)
{
    return Checked([&]() -> EditOutcome {
        CheckType(m_doc, t);
        if (appended < 0) throw Error("Cannot append " + std::to_string(appended) + " records");
        if (appended > 0 && t == 0) return Refused(TypeZeroText());
        const std::int64_t recordSize = m_doc.RecordSizes[t];
        const std::int32_t c = m_doc.RecordCounts[t];
        if (appended > 0) {
            if (recordSize <= 0) throw Error("Division by zero");
            if (!PairHolds(m_doc, recordSize * appended))
                throw Error("Cannot add " + std::to_string(appended) +
                            " records: the save pair would pass 2147483647 bytes");
        }
        const std::int64_t records = std::int64_t{c} + appended;
        std::vector<int> fields;
        bool labels = appended > 0;
        int first = appended > 0 ? c : std::numeric_limits<int>::max();
        int last = appended > 0 ? c + appended - 1 : -1;
        for (const FieldBytesWrite& write : writes) {
            if (!m_doc.HasField(t, write.field))
                throw Error("Field " + std::to_string(write.field) + " does not exist in type " +
                            std::to_string(t));
            if (write.record < 0 || write.record >= records)
                throw Error("Record " + std::to_string(write.record) + " does not exist in type " +
                            std::to_string(t));
            const TInfo& d = m_doc.FieldTables[t][static_cast<std::size_t>(write.field)];
            if (d.Size < 0 || d.Offset < 0 || std::int64_t{d.Offset} + d.Size > recordSize)
                throw Error("Field " + std::to_string(write.field) + " of type " +
                            std::to_string(t) + " lies outside its record");
            if (write.bytes.size() != static_cast<std::size_t>(d.Size))
                throw Error("Field " + std::to_string(write.field) + " of type " +
                            std::to_string(t) + " takes " + std::to_string(d.Size) +
                            " bytes, not " + std::to_string(write.bytes.size()));
            fields.push_back(write.field);
            labels = labels || d.IsLabel > 0;
            first = std::min(first, write.record);
            last = std::max(last, write.record);
        }
        const auto blockSize = static_cast<std::int64_t>(m_doc.TypeBlocks[t].size());
        if (std::int64_t{c} * recordSize > blockSize ||
            (appended > 0 && std::int64_t{c} * recordSize != blockSize))
            throw Error("Records of type " + std::to_string(t) + " lie outside its block");
        std::sort(fields.begin(), fields.end());
        fields.erase(std::unique(fields.begin(), fields.end()), fields.end());

        Block templ;
        if (appended > 0) {
            const Block& block = m_doc.TypeBlocks[t];
            const auto size = static_cast<std::size_t>(recordSize);
            templ = c > 0 ? Block(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size))
                          : Block(size, 0);
        }
        auto step = std::make_unique<FieldsStep>(m_doc, t, appended, std::move(templ), writes);
        if (step->Empty()) return Outcome(EditStatus::Done, {});
        step->description = std::move(description);
        step->change = RecordsChange(t, first, last, std::move(fields), labels);
        step->change.recordCount = appended > 0;
        step->shownRecord = first;
        if (!MayGoOn(step->Bytes())) return Outcome(EditStatus::Cancelled, {});
        step->Redo(m_doc);
        return Commit(std::move(step), {});
    });
}

EditOutcome EditSession::Undo()
{
    return Replayed(m_doc, m_history.Undo(m_doc));
}

EditOutcome EditSession::Redo()
{
    return Replayed(m_doc, m_history.Redo(m_doc));
}

std::string EditSession::UndoDescription() const
{
    const EditStep* step = m_history.NextUndo();
    return step != nullptr ? step->description : std::string();
}

std::string EditSession::RedoDescription() const
{
    const EditStep* step = m_history.NextRedo();
    return step != nullptr ? step->description : std::string();
}

}  // namespace corbelle
