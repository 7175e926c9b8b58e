// The commands that read: types, fields, records, show, get.

#include <algorithm>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "core/ChineseText.h"
#include "core/EditMessages.h"
#include "core/Error.h"
#include "core/FieldCodec.h"
#include "core/FieldDisplay.h"
#include "core/Operations.h"

namespace corbelle::cli {

// types and fields show the layout and the record counts, which the index gives.
void ReadsNothing(const Command&, PartialPair&) {}

// Without --where the type's own records are enough. With a filter, the records its labels point
// at are read too, and the type is read before the labels are worked out on pair.Doc(). Null
// stands where ShowReads passes its single record.
void RecordsReads(const Command& c, PartialPair& pair)
{
    const int t = c.Number(0);
    pair.ReadType(t);
    if (c.Given().where) pair.ReadTargets(t, nullptr, c.WhereTargetLabels(pair.Doc(), t));
}

// The record, and the records its references point at for their labels.
void ShowReads(const Command& c, PartialPair& pair)
{
    const int t = c.Number(0);
    const std::vector<int> record = {c.Number(1)};
    pair.ReadRecords(t, record);
    // Comes after ReadRecords, since the reference values that name the target records sit in the
    // record itself.
    pair.ReadTargets(t, &record, PartialPair::LabelledReferences(pair.Doc(), t));
}

// Follows no references, unlike ShowReads, and leaves the third argument, the field, to Get.
void GetReads(const Command& c, PartialPair& pair)
{
    pair.ReadRecords(c.Number(0), {c.Number(1)});
}

int Types(Command& c)
{
    const Document& doc = c.Doc();
    const bool withRecords = c.Given().pair.has_value();
    if (c.Out().IsJson()) {
        c.Out().Print(TypesJson(doc, withRecords));
        return kDone;
    }
    for (int t = 0; t < doc.TypeCount(); ++t) {
        const std::string slots = std::to_string(doc.FieldTables[t].size());
        const std::string size = std::to_string(doc.RecordSizes[t]);
        const std::string count = std::to_string(doc.RecordCounts[t]);
        // The count column appears only with --pair. RecordCounts is indexed for each type either
        // way, so it needs an entry per type even when only the layout is loaded.
        c.Out().Line(std::to_string(t) + "\t" + doc.TypeNames[t] + "\t" + size + "\t" + slots +
                     (withRecords ? "\t" + count : ""));
    }
    return kDone;
}

int Fields(Command& c)
{
    const int t = c.TypeArgument(0);
    if (c.Out().IsJson()) {
        c.Out().Print(FieldsJson(c.Doc(), t));
        return kDone;
    }
    const std::vector<TInfo>& fields = c.Doc().FieldTables[t];
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const TInfo& d = fields[f];
        const std::string numbers[] = {std::to_string(f),         std::to_string(d.Offset),
                                       std::to_string(d.Size),    std::to_string(d.IsText),
                                       std::to_string(d.IsLabel), std::to_string(d.RefType)};
        std::string line;
        // Six numeric columns come first, in the order of the array: slot, offset, size, IsText,
        // IsLabel, RefType. Name and description close the line.
        for (const std::string& n : numbers) line += n + "\t";
        c.Out().Line(line + d.Name + "\t" + d.Description);
    }
    return kDone;
}

// Printed as they are made, so that a closed pipe stops the listing at once.
int Records(Command& c)
{
    const int t = c.TypeArgument(0);
    const std::vector<int> records = c.Given().where ? c.Where(t) : std::vector<int>();
    // The clamp matters because a negative count cast to size_t would become a huge one. With a
    // filter, the matches are all collected before the first line is printed; only the labels are
    // made line by line.
    const std::size_t count = c.Given().where
                                  ? records.size()
                                  : static_cast<std::size_t>(std::max(0, c.Doc().RecordCounts[t]));
    // Turns a position in the listing into a record number. If the filter matched records 2 and 5,
    // position 1 is record 5; without a filter, position 1 is record 1.
    const auto record = [&](std::size_t i) {
        return c.Given().where ? records[i] : static_cast<int>(i);
    };
    if (c.Out().IsJson()) {
        c.Out().PrintArray(count, [&](std::size_t i) { return RecordJson(c.Doc(), t, record(i)); });
        return kDone;
    }
    for (std::size_t i = 0; i < count; ++i) c.Out().Line(RecordLabel(c.Doc(), t, record(i)));
    return kDone;
}

int Show(Command& c)
{
    const int t = c.TypeArgument(0);
    const int k = c.Number(1);
    // Checked before the output form is chosen, so both forms refuse a missing record in the same
    // way.
    if (!c.Doc().HasRecord(t, k)) throw Error(edit_text::NoRecord(t, k));
    if (c.Out().IsJson()) {
        c.Out().Print(ShowJson(c.Doc(), t, k));
        return kDone;
    }
    std::vector<std::string> lines;
    for (int f = 0; f < static_cast<int>(c.Doc().FieldTables[t].size()); ++f)
        lines.push_back(FieldLine(c.Doc(), t, k, f));
    // The lines are gathered first and handed over together, where Records prints one at a time.
    c.Printed(lines);
    return kDone;
}

int Get(Command& c)
{
    const int t = c.TypeArgument(0);
    const int k = c.Number(1);
    const int f = c.Number(2);
    // Called for both forms although only the text one prints it: whatever it throws for a record
    // or field ends the command before anything is printed.
    const std::string value = ShownValue(c.Doc(), t, k, f);
    if (c.Out().IsJson()) {
        c.Out().Print(GetJson(c.Doc(), t, k, f));
        return kDone;
    }
    c.Out().Line(value);
    return kDone;
}

}  // namespace corbelle::cli
