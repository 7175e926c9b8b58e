#include "cli/Options.h"

#include <string_view>

namespace corbelle::cli {
namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: corbelle-cli [--layout FILE] [--pair GRP IDX] [--out GRP IDX] [--json]\n"
    "                    [--encoding utf-8|gbk] [--force] COMMAND [ARGS]\n"
    "       corbelle-cli --help | --version\n"
    "commands:\n"
    "  types\n"
    "  fields T\n"
    "  records T [--where EXPR]\n"
    "  show T K\n"
    "  get T K F\n"
    "  set T K F VALUE\n"
    "  assign T FIRST LAST OP OPERAND F [F ...]     OP: + - x * / = or the full-width forms\n"
    "  append T N [--template K] [--number-first]\n"
    "  delete T N\n"
    "  save\n"
    "  diff B.GRP B.IDX | diff --bak               exit 3 when the pairs differ\n"
    "  export T [--format csv|json] [--record K | --where EXPR] [--output FILE] [--simplified]\n"
    "  import T FILE [--format csv|json] [--from-simplified]\n"
    "--force writes over a pair that another program changed on disk since it was\n"
    "read (never past a pair another Corbelle program holds).\n"
    "exit status, for every command:\n"
    "  0  done\n"
    "  1  refused or failed: nothing written\n"
    "  2  wrong usage\n"
    "  3  the compared pairs differ\n"
    "  4  the pair was written, but with a warning or with output that could not be printed\n";

Encoding EncodingNamed(std::string_view e)
{
    if (e == "utf-8" || e == "utf8" || e == "UTF-8") return Encoding::Utf8;
    if (e == "gbk" || e == "GBK") return Encoding::Gbk;
    throw UsageError("unknown encoding " + std::string(e));
}

ExchangeFormat FormatNamed(std::string_view f)
{
    if (f == "csv") return ExchangeFormat::Csv;
    if (f == "json") return ExchangeFormat::Json;
    throw UsageError("unknown format " + std::string(f));
}

}  // namespace

std::string UsageText()
{
    return kUsage;
}

Options ParseOptions(const std::vector<std::string>& argv)
{
    Options o;
    bool optionsEnded = false;
    const int argc = static_cast<int>(argv.size());
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](int count) {
            if (i + count >= argc)
                throw UsageError(std::string(arg) + " needs " + std::to_string(count) +
                                 (count == 1 ? " argument" : " arguments"));
            i += count;
        };
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (arg == "--help" || (arg == "-h" && o.words.empty()))) {
            // "-h" asks for help only in the command's place: later it is a value.
            o.help = true;
            continue;
        }
        if (optionsEnded || arg.size() < 3 || arg.substr(0, 2) != "--") {
            o.words.emplace_back(arg);
            continue;
        }
        o.given.emplace_back(arg);
        if (arg == "--version") {
            o.version = true;
        } else if (arg == "--layout") {
            value(1);
            o.layout = fs::path(argv[i]);
        } else if (arg == "--pair" || arg == "--out") {
            value(2);
            (arg == "--pair" ? o.pair : o.out) = PairPaths{argv[i - 1], argv[i]};
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--encoding") {
            value(1);
            o.encoding = EncodingNamed(argv[i]);
        } else if (arg == "--template") {
            value(1);
            o.templ = argv[i];
        } else if (arg == "--number-first") {
            o.numberFirst = true;
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--where") {
            value(1);
            o.where = argv[i];
        } else if (arg == "--bak") {
            o.bak = true;
        } else if (arg == "--format") {
            value(1);
            o.format = FormatNamed(argv[i]);
        } else if (arg == "--record") {
            value(1);
            o.record = argv[i];
        } else if (arg == "--output") {
            value(1);
            o.output = fs::path(argv[i]);
        } else if (arg == "--simplified") {
            o.simplified = true;
        } else if (arg == "--from-simplified") {
            o.fromSimplified = true;
        } else {
            throw UsageError("unknown option " + std::string(arg));
        }
    }
    if (o.words.empty() && !o.help && !o.version) throw UsageError("no command");
    return o;
}

}  // namespace corbelle::cli
