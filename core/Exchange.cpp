/*
 * Names the columns a type's records are exchanged under, words the refusal of an import, and
 * hands an accepted plan to the edit session. Column names are UTF-8 while messages and step
 * descriptions are GBK, so names are converted on the way in and back again for a message. The
 * document is changed only through the session, which makes the whole import one undoable step.
 */
#include "core/Exchange.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/Encoding.h"
#include "core/ExchangeCells.h"
#include "core/FieldNames.h"

namespace corbelle {

using namespace exchange;

std::vector<ExchangeColumn> ExchangeColumns(const Document& doc, int t)
{
    std::vector<ExchangeColumn> columns;
    if (!doc.HasType(t)) return columns;
    const std::vector<std::string> names = UniqueFieldNames(doc.FieldTables[t]);
    // `f` is the slot in the field table and is kept in the column, so skipped fields do not shift
    // the numbers.
    for (std::size_t f = 0; f < names.size(); ++f)
        if (Carried(doc, t, doc.FieldTables[t][f]))
            columns.push_back({static_cast<int>(f), GbkToUtf8(names[f])});
    // Names must also stay apart from "record" and "label", and from each
    // other after conversion (GBK that does not decode becomes "?").
    for (int round = 0; round < 8; ++round) {
        // The two reserved names start at 1, so a field called "label" in slot 3 counts 2 and
        // becomes "label#3".
        std::unordered_map<std::string, int> uses{{std::string(kRecordColumn), 1},
                                                  {std::string(kLabelColumn), 1}};
        for (const ExchangeColumn& column : columns) ++uses[column.name];
        bool clash = false;
        for (ExchangeColumn& column : columns) {
            // Counts are not updated during the pass, so two columns "a" in slots 2 and 5 both
            // change, to "a#2" and "a#5". A new name may meet another one, hence the recount each
            // round.
            if (uses[column.name] > 1) {
                column.name += "#" + std::to_string(column.field);
                clash = true;
            }
        }
        if (!clash) break;
    }
    return columns;
}

std::string ImportBoundText(std::size_t bound)
{
    static const std::string larger = GbkLiteral(u8"文件超过了导入的上限 ");
    // The shift gives whole MiB, rounded down: 268435456 becomes 256.
    return larger + std::to_string(bound >> 20) + " MiB";
}

std::string ImportRefusal::Message() const
{
    static const std::string rowText = GbkLiteral(u8"第 ");
    static const std::string rowEnd = GbkLiteral(u8" 行");
    static const std::string columnText = GbkLiteral(u8"，列 ");
    static const std::string fileText = GbkLiteral(u8"文件");
    static const std::string colon = GbkLiteral(u8"：");
    // A row of 0 or less means the refusal concerns the file as a whole.
    std::string where = row > 0 ? rowText + std::to_string(row) + rowEnd : fileText;
    if (!column.empty()) where += columnText + Utf8ToGbk(column);
    return where + colon + reason;
}

EditOutcome ApplyImport(EditSession& session, ImportPlan&& plan)
{
    static const std::string importText = GbkLiteral(u8"导入 ");
    const Document& doc = session.Doc();
    // The type is checked before TypeNames is indexed; an unknown one leaves just the prefix.
    std::string description = importText + (doc.HasType(plan.type) ? doc.TypeNames[plan.type] : "");
    return session.WriteHeldFields(plan.type, plan.appended, std::move(plan.writes),
                                   std::move(description));
}

EditOutcome ApplyImport(EditSession& session, const ImportPlan& plan)
{
    // Copies the plan so that the caller's stays intact; the temporary selects the overload that
    // moves.
    return ApplyImport(session, ImportPlan(plan));
}

}  // namespace corbelle
