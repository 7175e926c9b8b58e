// The commands that exchange a type with a file: export, import.

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Exchange.h"
#include "core/IntegerRule.h"

namespace corbelle::cli {
namespace {

namespace fs = std::filesystem;

// A file's format: as asked, else by its name (.json), else CSV.
ExchangeFormat FormatOf(const Options& o, const fs::path& file)
{
    if (o.format) return *o.format;
    std::string extension = file.extension().string();
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return extension == ".json" ? ExchangeFormat::Json : ExchangeFormat::Csv;
}

// A new file in place of the old one only once it is whole.
void WriteWhole(const fs::path& path, const std::string& bytes)
{
    const fs::path temp = fs::path(path) += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw Error("Cannot create file \"" + Utf8ToGbk(path.string()) + "\"");
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw Error("Cannot create file \"" + Utf8ToGbk(path.string()) + "\"");
    }
}

}  // namespace

void CheckExportUsage(const Options& o, const std::vector<std::string>&)
{
    if (o.where && o.record) throw UsageError("--where and --record do not go together");
}

int Export(Command& c)
{
    const Options& o = c.Given();
    const int t = c.TypeArgument(0);
    const int k = o.record ? ParseInteger(c.Out().FromArgument(*o.record)) : -1;
    if (o.record && k < 0)
        throw Error("Record " + std::to_string(k) + " does not exist in type " + std::to_string(t));
    const ExchangeFormat format = FormatOf(o, o.output.value_or(fs::path()));
    const TextForm texts = o.simplified ? TextForm::Simplified : TextForm::Traditional;
    const std::string file = o.where ? ExportRecords(c.Doc(), t, format, texts, c.Where(t))
                                     : ExportRecords(c.Doc(), t, format, texts, k);
    if (!o.output)
        c.Out().Raw(file);
    else
        WriteWhole(*o.output, file);
    return kDone;
}

int Import(Command& c)
{
    const int t = c.TypeArgument(0);
    const fs::path path = c.Arg(1);
    std::error_code ec;
    if (fs::file_size(path, ec) > kMaxImportBytes && !ec)
        throw ImportRefused{{0, {}, "The file is larger than 256 MiB"}};
    std::ifstream in(path, std::ios::binary);
    std::string file;
    if (in) file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) throw Error("Cannot read file \"" + Utf8ToGbk(path.string()) + "\"");
    const ImportOutcome outcome =
        PlanImport(c.Doc(), t, file, FormatOf(c.Given(), path),
                   c.Given().fromSimplified ? TextForm::Simplified : TextForm::Traditional);
    if (!outcome.plan) throw ImportRefused{outcome.refusal};
    const ImportPlan& plan = *outcome.plan;
    static const std::string none = GbkLiteral(u8"导入完成：没有改动");
    if (plan.Empty()) {
        if (c.Out().IsJson())
            c.Out().Print(MessageJson(none));
        else
            c.Out().Line(none);
        return kDone;
    }
    Command::ThrowUnlessDone(ApplyImport(c.Session(), plan));
    static const std::string changed = GbkLiteral(u8"导入完成：改动字段：");
    static const std::string added = GbkLiteral(u8"，增加项目：");
    c.Written(changed + std::to_string(plan.writes.size()) + added + std::to_string(plan.appended));
    return kDone;
}

}  // namespace corbelle::cli
