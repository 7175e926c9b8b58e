// The commands that exchange a type with a file: export, import.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "core/EditMessages.h"
#include "core/Error.h"
#include "core/Exchange.h"
#include "core/ExchangeFiles.h"
#include "core/IntegerRule.h"
#include "core/Platform.h"

namespace corbelle::cli {

namespace fs = std::filesystem;

void CheckExportUsage(const Options& o, const std::vector<std::string>&)
{
    if (o.where && o.record) throw UsageError("--where 和 --record 不能同时使用");
}

// The type, or its one record; under JSON the records its references point
// at too, for their labels.
void ExportReads(const Command& c, PartialPair& pair)
{
    const Options& o = c.Given();
    const int t = c.Number(0);
    std::vector<int> one;
    if (o.record) {
        one.push_back(ParseInteger(c.Out().FromArgument(*o.record)));
        pair.ReadRecords(t, one);
    } else {
        pair.ReadType(t);
        if (o.where) pair.ReadTargets(t, nullptr, c.WhereTargetLabels(pair.Doc(), t));
    }
    if (ExchangeFormatOf(o.output.value_or(fs::path()), o.format) == ExchangeFormat::Json)
        pair.ReadTargets(t, o.record ? &one : nullptr,
                         PartialPair::LabelledReferences(pair.Doc(), t));
}

int Export(Command& c)
{
    const Options& o = c.Given();
    ExportRequest request;
    request.type = c.TypeArgument(0);
    if (o.record) {
        const int k = ParseInteger(c.Out().FromArgument(*o.record));
        if (k < 0) throw Error(edit_text::NoRecord(request.type, k));
        request.records = std::vector<int>{k};
    } else if (o.where) {
        request.records = c.Where(request.type);
    }
    request.format = ExchangeFormatOf(o.output.value_or(fs::path()), o.format);
    request.texts = o.simplified ? TextForm::Simplified : TextForm::Traditional;
    // "-" is standard output, as no --output is.
    if (o.output && *o.output != "-") {
        ExportToFile(c.Doc(), request, *o.output, {o.pair->data, o.pair->index, &c.PairLockHeld()});
        return kDone;
    }
    ExportRecords(c.Doc(), request.type, request.format, request.texts,
                  request.records ? &*request.records : nullptr,
                  [&](std::string_view part) { c.Out().Raw(part); });
    return kDone;
}

int Import(Command& c)
{
    const int t = c.TypeArgument(0);
    const fs::path path = PathFromUtf8(c.Arg(1));
    const TextForm texts = c.Given().fromSimplified ? TextForm::Simplified : TextForm::Traditional;
    // "-" is standard input; its format is CSV unless --format says.
    ImportOutcome outcome =
        path == "-"
            ? PlanImportStream(c.Doc(), t, c.In(), ExchangeFormatOf({}, c.Given().format), texts)
            : PlanImportFile(c.Doc(), t, path, ExchangeFormatOf(path, c.Given().format), texts);
    if (!outcome.plan) throw ImportRefused{outcome.refusal};
    const ImportPlan& plan = *outcome.plan;
    if (plan.Empty()) {
        if (c.Out().IsJson())
            c.Out().Print(MessageJson(ImportDoneMessage(plan)));
        else
            c.Out().Line(ImportDoneMessage(plan));
        return kDone;
    }
    // The plan's bytes go to the session's step: the message is made first.
    const std::string done = ImportDoneMessage(plan);
    Command::ThrowUnlessDone(ApplyImport(c.Session(), std::move(*outcome.plan)));
    c.Written(done);
    return kDone;
}

}  // namespace corbelle::cli
