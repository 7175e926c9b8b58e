#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/BatchArithmetic.h"
#include "core/Document.h"
#include "core/EditHistory.h"

namespace corbelle {

// The kinds of step the edit session records. Each is built on the document
// as the edit finds it, changes it once (the first Redo, or Apply for a
// batch) and can then be undone and redone byte for byte; each keeps only
// what that needs. The session checks every rule before it builds one: a
// step's arguments are always inside the document.

// One field's new bytes (its whole Size), for edits made of many fields.
struct FieldBytesWrite {
    int record = 0;
    int field = 0;
    Block bytes;
};

// Many fields' new bytes held once: each field's place, and the new bytes
// (each its field's whole Size) one after another in the same order. An
// import's plan is one; a step takes its bytes over instead of copying them.
struct FieldWrites {
    struct Place {
        std::int32_t record = 0;
        std::int32_t field = 0;
    };
    std::vector<Place> places;
    Block bytes;
};

// The writes held once; each write's bytes must be its field's Size.
[[nodiscard]] FieldWrites HeldOnce(const std::vector<FieldBytesWrite>& writes);

// Field writes, after records appended as copies of a template: a single
// field edit, an import, a paste. Keeps each write's place and its old and
// new bytes, and the template once.
class FieldsStep : public EditStep {
public:
    // `templ` is what each appended record starts as (RecordSizes[t] bytes).
    FieldsStep(const Document& doc, int t, int appended, Block templ, FieldWrites writes);
    // The same for writes each with its own bytes (each its field's Size).
    FieldsStep(const Document& doc, int t, int appended, Block templ,
               const std::vector<FieldBytesWrite>& writes);
    void Undo(Document& doc) const override;
    void Redo(Document& doc) const override;
    [[nodiscard]] std::size_t Bytes() const override;
    // True when the writes change no byte and no record is appended.
    [[nodiscard]] bool Empty() const { return m_appended == 0 && m_old == m_new; }

private:
    // Each write's bytes in m_old and m_new follow the last one's: its
    // field's Size, which no step outlives a change of.
    [[nodiscard]] std::size_t Length(const Document& doc, const FieldWrites::Place& w) const;

    int m_type;
    std::int32_t m_countBefore;
    std::size_t m_sizeBefore;
    int m_appended;
    Block m_template;
    std::vector<FieldWrites::Place> m_writes;
    Block m_old;
    Block m_new;
};

// An append: the records come again from the same template record, which is
// still there when the step is redone, so no bytes are kept.
class AppendStep : public EditStep {
public:
    AppendStep(const Document& doc, int t, int templ, int n, bool numberFirst);
    void Undo(Document& doc) const override;
    void Redo(Document& doc) const override;
    [[nodiscard]] std::size_t Bytes() const override;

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
    DeleteStep(const Document& doc, int t, int n);
    void Undo(Document& doc) const override;
    void Redo(Document& doc) const override;
    [[nodiscard]] std::size_t Bytes() const override;
    // What a delete of n records of `recordSize` bytes holds, before it is made.
    [[nodiscard]] static std::size_t EstimatedBytes(int n, std::size_t recordSize);

private:
    int m_type;
    int m_n;
    Block m_cut;
};

// The old values of a batch: for a large one, memory mapped in huge pages
// where the system offers them, since a fresh buffer of tens of megabytes
// would otherwise cost a page fault every 4 KiB of the batch's first run.
class ValueBuffer {
public:
    explicit ValueBuffer(std::size_t values);
    ~ValueBuffer();
    ValueBuffer(const ValueBuffer&) = delete;
    ValueBuffer& operator=(const ValueBuffer&) = delete;
    [[nodiscard]] std::uint16_t* get() const { return m_data; }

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
              std::int16_t operand);

    [[nodiscard]] static bool Invertible(BatchOperator op);
    [[nodiscard]] static std::size_t Values(int first, int last,
                                            const std::vector<std::int32_t>& offsets);
    [[nodiscard]] static std::size_t EstimatedBytes(int first, int last,
                                                    const std::vector<std::int32_t>& offsets,
                                                    BatchOperator op);
    [[nodiscard]] const std::vector<std::int32_t>& Offsets() const { return m_offsets; }

    // The first run, keeping the old values where they are needed; whether
    // any value changed (every one does under ＋ or － of an operand other than 0).
    bool Apply(Document& doc);
    void Undo(Document& doc) const override;
    void Redo(Document& doc) const override;
    [[nodiscard]] std::size_t Bytes() const override;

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

// Bytes of one record, wherever fields lie: the bytes pane and its
// inspector. Keeps the range's old and new bytes.
class BytesStep : public EditStep {
public:
    BytesStep(const Document& doc, int t, int k, int offset, Block bytes);
    void Undo(Document& doc) const override;
    void Redo(Document& doc) const override;
    [[nodiscard]] std::size_t Bytes() const override;
    [[nodiscard]] bool Empty() const { return m_old == m_new; }
    [[nodiscard]] int Type() const { return m_type; }
    [[nodiscard]] int Record() const { return m_record; }
    [[nodiscard]] int Offset() const { return m_offset; }
    [[nodiscard]] const Block& New() const { return m_new; }

private:
    [[nodiscard]] std::uint8_t* At(Document& doc) const;

    int m_type;
    int m_record;
    int m_offset;
    Block m_old;
    Block m_new;
};

}  // namespace corbelle
