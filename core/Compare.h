#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Document.h"
#include "core/FileSystem.h"
#include "core/Messages.h"

namespace corbelle {

// How a difference's two values are written.
enum class ValueForm {
    Shown,   // as the field line shows it: numbers, simplified text, reference and label
    Stored,  // the stored traditional characters: the two shown texts were the same
    Hex,     // the stored bytes in hex: neither of the above tells the two apart
};

// One field that differs between two records of the same number. Texts are GBK.
struct FieldDifference {
    int type = 0;
    int record = 0;
    int field = 0;          // -1: bytes of the record that no field covers
    std::string label;      // the record's label on this side (its number and label text)
    std::string fieldName;  // its unique name (UniqueFieldNames); empty for uncovered bytes
    std::string thisValue;
    std::string otherValue;
    ValueForm form = ValueForm::Shown;
};

// A record that only one side has.
struct LoneRecord {
    int type = 0;
    int record = 0;
    bool onThisSide = true;  // false: only the other side has it
    std::string label;       // on the side that has it
};

// The differences between two documents read with the same layout, ordered by
// type, record and field.
struct Comparison {
    std::vector<FieldDifference> fields;
    std::vector<LoneRecord> records;
    // The list stopped at its limit: there are more differences than it holds.
    bool truncated = false;
    bool Equal() const { return fields.empty() && records.empty() && !truncated; }
};

// How many differences (fields and lone records together) a comparison lists
// at most, so that two pairs that differ everywhere cannot ask for unbounded
// memory.
inline constexpr std::size_t kMaxListedDifferences = 1'000'000;

// Both documents must have the same types and field tables (one layout read
// both); records are paired by number within each type. Blocks are compared
// in large runs and field values are formatted only for records that differ.
[[nodiscard]] Comparison CompareDocuments(const Document& self, const Document& other,
                                          std::size_t limit = kMaxListedDifferences);

// The same comparison of two pairs on disk, both read with the layout of
// `layout` (its blocks are not used) under the rules of LoadSavePair: each
// pair's lock, recovery of an interrupted save, and the check of its blocks,
// with the same messages. The data files are read once, in large chunks
// through buffers of a fixed size, and only the records that differ (with the
// records their labels and references name) are kept. Nothing when either
// pair cannot be read (the messages say why).
// What a compare with the pair's backup says when there is none yet (GBK):
// "这个存档还没有备份（.bak）：第一次保存时才会生成".
[[nodiscard]] std::string NoBackupText();

[[nodiscard]] std::optional<Comparison> ComparePairFiles(
    const Document& layout, const std::filesystem::path& thisData,
    const std::filesystem::path& thisIndex, const std::filesystem::path& otherData,
    const std::filesystem::path& otherIndex, Messages& messages, FileSystem* files = nullptr,
    std::size_t limit = kMaxListedDifferences);

// Compares type t again, replacing what `comparison` held for it: after an
// edit that appended or cut records.
void RecompareType(Comparison& comparison, const Document& self, const Document& other, int t,
                   std::size_t limit = kMaxListedDifferences);
// Compares record k of type t again, replacing what `comparison` held for it:
// after an edit of its fields.
void RecompareRecord(Comparison& comparison, const Document& self, const Document& other, int t,
                     int k);

// A field's value as its field line shows it, without the name: a number, the
// simplified text, a reference as its number and its target's label. GBK.
[[nodiscard]] std::string FieldValueText(const Document& doc, int t, int k, int f);

}  // namespace corbelle
