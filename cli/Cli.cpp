// corbelle-cli: every job of the editor from a shell, on the same core.

#include "cli/Cli.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/JsonOutput.h"
#include "core/ChineseText.h"
#include "core/Compare.h"
#include "core/Document.h"
#include "core/EditSession.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Exchange.h"
#include "core/FieldDisplay.h"
#include "core/IntegerRule.h"
#include "core/Layout.h"
#include "core/LayoutSearch.h"
#include "core/Messages.h"
#include "core/Operations.h"
#include "core/RecordFilter.h"
#include "core/SavePair.h"
#include "core/Version.h"

namespace corbelle::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;
constexpr int kPairsDiffer = 3;
constexpr int kWrittenWithWarning = 4;

const char* const kProgram = "corbelle-cli: ";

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

// Wrong usage: exit 2 with the usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A refusal the editor shows as a plain message (GBK): exit 1, nothing written.
struct Refusal {
    std::string text;
};

// An import refused at a row and column: exit 1, nothing written.
struct ImportRefused {
    ImportRefusal refusal;
};

enum class Encoding { Utf8, Gbk };

struct PairPaths {
    fs::path data;
    fs::path index;
};

struct Options {
    std::optional<fs::path> layout;
    std::optional<PairPaths> pair;
    std::optional<PairPaths> out;
    bool json = false;
    Encoding encoding = Encoding::Utf8;
    std::optional<std::string> templ;
    bool numberFirst = false;
    bool force = false;
    std::optional<std::string> where;  // a record filter, in the terminal's encoding
    bool bak = false;
    std::optional<ExchangeFormat> format;
    std::optional<std::string> record;
    std::optional<fs::path> output;
    bool simplified = false;
    bool fromSimplified = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the command and its arguments
};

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
        } else if (!optionsEnded && (arg == "--help" || (arg == "-h" && o.words.empty()))) {
            // "-h" asks for help only in the command's place: later it is a value.
            o.help = true;
        } else if (!optionsEnded && arg == "--version") {
            o.version = true;
        } else if (optionsEnded || arg.size() < 3 || arg.substr(0, 2) != "--") {
            o.words.emplace_back(arg);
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
            const std::string_view e = argv[i];
            if (e == "utf-8" || e == "utf8" || e == "UTF-8")
                o.encoding = Encoding::Utf8;
            else if (e == "gbk" || e == "GBK")
                o.encoding = Encoding::Gbk;
            else
                throw UsageError("unknown encoding " + std::string(e));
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
            const std::string_view f = argv[i];
            if (f == "csv")
                o.format = ExchangeFormat::Csv;
            else if (f == "json")
                o.format = ExchangeFormat::Json;
            else
                throw UsageError("unknown format " + std::string(f));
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

// Where text goes out and comes in: GBK from the core, printed as UTF-8
// unless --encoding gbk; JSON is always UTF-8.
class Terminal {
public:
    Terminal(const Options& o, std::ostream& out, std::ostream& err)
        : m_encoding(o.encoding), m_json(o.json), m_out(out), m_err(err)
    {
    }

    std::string Shown(const std::string& gbk) const
    {
        return m_encoding == Encoding::Gbk ? gbk : GbkToUtf8(gbk);
    }
    std::string FromArgument(const std::string& arg) const
    {
        return m_encoding == Encoding::Gbk ? arg : Utf8ToGbk(TypedUtf8(arg));
    }
    // The argument as typed, in UTF-8: refused when it claims to be UTF-8 and
    // is not, rather than stored as "?".
    std::string TypedUtf8(const std::string& arg) const
    {
        if (m_encoding == Encoding::Gbk) return GbkToUtf8(arg);
        if (IsValidUtf8(arg)) return arg;
        std::string shown;
        for (const char c : arg) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x20 && b < 0x7F) {
                shown.push_back(c);
            } else {
                static const char* digits = "0123456789ABCDEF";
                shown += std::string("\\x") + digits[b >> 4] + digits[b & 15];
            }
        }
        throw Refusal{"an argument is not valid UTF-8: " + shown +
                      " (give --encoding gbk for GBK text)"};
    }
    void Line(const std::string& gbk) const { m_out << Shown(gbk) << '\n'; }
    // Every message on standard error starts with the program's name; under
    // --json it is one JSON object a line instead.
    void Problem(const std::string& gbk, int status = kFailed) const
    {
        if (m_json)
            m_err << ErrorJson(gbk, status).dump(-1, ' ', false, Json::error_handler_t::replace)
                  << '\n';
        else
            m_err << kProgram << Shown(gbk) << '\n';
    }
    // What is reported and then gone on from: a reading message, a save's warning.
    void Warning(const std::string& gbk) const
    {
        if (m_json)
            m_err << Json{{"warning", GbkToUtf8(gbk)}}.dump(-1, ' ', false,
                                                            Json::error_handler_t::replace)
                  << '\n';
        else
            m_err << kProgram << Shown(gbk) << '\n';
    }
    void Refused(const ImportRefusal& refusal) const
    {
        if (!m_json) return Problem(refusal.Message());
        Json error = ErrorJson(refusal.Message(), kFailed);
        error["row"] = refusal.row;
        error["column"] = refusal.column;
        error["reason"] = GbkToUtf8(refusal.reason);
        m_err << error.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    void Raw(const std::string& text) const { m_out << text; }
    void Print(const Json& value) const { m_out << Printed(value); }
    bool IsJson() const { return m_json; }

private:
    Encoding m_encoding;
    bool m_json = false;
    std::ostream& m_out;
    std::ostream& m_err;
};

// The editor's messages while reading: to standard error, and on we go.
class ErrorStreamMessages : public Messages {
public:
    explicit ErrorStreamMessages(const Terminal& terminal) : m_terminal(terminal) {}
    void Show(const std::string& gbkText) override { m_terminal.Warning(gbkText); }

private:
    const Terminal& m_terminal;
};

class Command {
public:
    Command(Options options, std::ostream& out, std::ostream& err)
        : m_o(std::move(options)), m_terminal(m_o, out, err), m_readMessages(m_terminal)
    {
        // One command, one edit: nothing to undo, so no history is kept.
        (void)m_session.SetHistoryBound(0);
    }

    int Run()
    {
        const std::string& name = m_o.words[0];
        m_args.assign(m_o.words.begin() + 1, m_o.words.end());

        using Handler = void (Command::*)();
        struct Entry {
            const char* name;
            std::size_t minArgs, maxArgs;
            bool editing;
            Handler handler;
        };
        static const Entry entries[] = {
            {"types", 0, 0, false, &Command::Types},
            {"fields", 1, 1, false, &Command::Fields},
            {"records", 1, 1, false, &Command::Records},
            {"show", 2, 2, false, &Command::Show},
            {"get", 3, 3, false, &Command::Get},
            {"set", 4, 4, true, &Command::Set},
            {"assign", 6, SIZE_MAX, true, &Command::Assign},
            {"append", 2, 2, true, &Command::Append},
            {"delete", 2, 2, true, &Command::Delete},
            {"save", 0, 0, true, &Command::Save},
            {"diff", 0, 2, false, &Command::Diff},
            {"export", 1, 1, false, &Command::Export},
            {"import", 2, 2, true, &Command::Import},
        };
        const Entry* entry = nullptr;
        for (const Entry& e : entries)
            if (name == e.name) entry = &e;
        if (!entry) throw UsageError("unknown command " + name);
        if (m_args.size() < entry->minArgs || m_args.size() > entry->maxArgs)
            throw UsageError("wrong number of arguments for " + name);
        if (m_o.out && !entry->editing) throw UsageError("--out is for editing commands only");
        if (m_o.where && name != "records" && name != "export")
            throw UsageError("--where is for records and export only");
        if (m_o.where && m_o.record) throw UsageError("--where and --record do not go together");
        if ((m_o.templ || m_o.numberFirst) && name != "append")
            throw UsageError("--template and --number-first are for append only");
        if (!m_o.pair && name != "types" && name != "fields")
            throw UsageError(name + " needs --pair GRP IDX");
        if (m_o.bak && name != "diff") throw UsageError("--bak is for diff only");
        if (name == "diff" && (m_o.bak ? !m_args.empty() : m_args.size() != 2))
            throw UsageError("diff takes B.GRP B.IDX, or --bak");
        if ((m_o.record || m_o.output || m_o.simplified) && name != "export")
            throw UsageError("--record, --output and --simplified are for export only");
        if (m_o.fromSimplified && name != "import")
            throw UsageError("--from-simplified is for import only");
        if (m_o.format && name != "export" && name != "import")
            throw UsageError("--format is for export and import only");

        if (entry->editing) TakeLocks();
        // A diff reads both pairs as it compares them.
        m_pairStreamed = name == "diff";
        if (!Read()) return kFailed;
        (this->*entry->handler)();
        if (m_status != kDone) return m_status;
        return m_warned ? kWrittenWithWarning : kDone;
    }

    bool Wrote() const { return m_wrote; }

private:
    // An edit holds the locks of the pair it reads and of the pair it writes
    // from its read to the end of its write, so that two edits of one pair run
    // one after the other and neither is lost.
    void TakeLocks()
    {
        if (!m_o.pair) return;
        m_pairLock = PairLock::Take(m_o.pair->data, !m_o.out);
        if (m_o.out && !m_pairLock.Covers(m_o.out->data))
            m_outLock = PairLock::Take(m_o.out->data, true);
    }

    // The layout, then the pair when one is named; false when either fails.
    bool Read()
    {
        try {
            // No layout file that can be read: said with every path looked at.
            const LayoutPlaces places = CurrentLayoutPlaces(m_o.layout.value_or(fs::path()));
            Document doc;
            if (!LoadLayout(doc, FindLayout(places), m_readMessages, LayoutsLookedAt(places)))
                return false;
            m_session.SetDocument(std::move(doc));
        } catch (const Error& e) {
            // The editor shows the error and has no types to offer.
            m_terminal.Problem(e.Text());
            return false;
        }
        ReadOptions options;
        options.lock = &m_pairLock;
        options.stamp = &m_stamp;
        if (m_o.pair && !m_pairStreamed &&
            !m_session.ReadPair(m_o.pair->data, m_o.pair->index, m_readMessages, options))
            return false;
        return true;
    }

    int Number(std::size_t i) const { return ParseInteger(m_terminal.FromArgument(m_args[i])); }

    std::vector<int> AllRecords(int t) const
    {
        std::vector<int> records(static_cast<std::size_t>(std::max(0, m_doc.RecordCounts[t])));
        for (std::size_t k = 0; k < records.size(); ++k) records[k] = static_cast<int>(k);
        return records;
    }

    int TypeArgument(std::size_t i) const
    {
        const int t = Number(i);
        if (!m_doc.HasType(t)) throw Error("Type " + std::to_string(t) + " does not exist");
        return t;
    }

    void Printed(const std::vector<std::string>& lines) const
    {
        for (const std::string& line : lines) m_terminal.Line(line);
    }

    void Types()
    {
        if (m_o.json) return m_terminal.Print(TypesJson(m_doc, m_o.pair.has_value()));
        for (int t = 0; t < m_doc.TypeCount(); ++t) {
            const std::string slots = std::to_string(m_doc.FieldTables[t].size());
            const std::string size = std::to_string(m_doc.RecordSizes[t]);
            const std::string count = std::to_string(m_doc.RecordCounts[t]);
            m_terminal.Line(std::to_string(t) + "\t" + m_doc.TypeNames[t] + "\t" + size + "\t" +
                            slots + (m_o.pair ? "\t" + count : ""));
        }
    }

    void Fields()
    {
        const int t = TypeArgument(0);
        if (m_o.json) return m_terminal.Print(FieldsJson(m_doc, t));
        const std::vector<TInfo>& fields = m_doc.FieldTables[t];
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const TInfo& d = fields[f];
            const std::string numbers[] = {std::to_string(f),         std::to_string(d.Offset),
                                           std::to_string(d.Size),    std::to_string(d.IsText),
                                           std::to_string(d.IsLabel), std::to_string(d.RefType)};
            std::string line;
            for (const std::string& n : numbers) line += n + "\t";
            m_terminal.Line(line + d.Name + "\t" + d.Description);
        }
    }

    void Records()
    {
        const int t = TypeArgument(0);
        if (!m_o.where) {
            if (m_o.json) return m_terminal.Print(RecordsJson(m_doc, t, AllRecords(t)));
            Printed(RecordLabelList(m_doc, t));
            return;
        }
        const std::vector<int> records = Where(t);
        if (m_o.json) return m_terminal.Print(RecordsJson(m_doc, t, records));
        std::vector<std::string> labels;
        for (int k : records) labels.push_back(RecordLabel(m_doc, t, k));
        Printed(labels);
    }

    // The records of type t that --where selects; a filter that does not
    // parse is refused with the place it fails marked under it.
    std::vector<int> Where(int t) const
    {
        const std::string& text = *m_o.where;
        const RecordFilter::Parsed parsed = RecordFilter::Parse(
            m_doc, t, text,
            m_o.encoding == Encoding::Gbk ? FilterEncoding::Gbk : FilterEncoding::Utf8);
        if (parsed) return parsed.filter->Select(m_doc);
        // GBK takes one byte for a narrow character and two for a wide one, as
        // a terminal takes columns.
        const std::string shown = m_terminal.FromArgument(text);
        const std::size_t caret =
            m_terminal.FromArgument(text.substr(0, parsed.error.byteOffset)).size();
        throw Refusal{"--where " + FilterErrorText(parsed.error) + "\n  " + shown + "\n  " +
                      std::string(caret, ' ') + "^"};
    }

    void Show()
    {
        const int t = TypeArgument(0);
        const int k = Number(1);
        if (!m_doc.HasRecord(t, k))
            throw Error("Record " + std::to_string(k) + " does not exist in type " +
                        std::to_string(t));
        if (m_o.json) return m_terminal.Print(ShowJson(m_doc, t, k));
        std::vector<std::string> lines;
        for (int f = 0; f < static_cast<int>(m_doc.FieldTables[t].size()); ++f)
            lines.push_back(FieldLine(m_doc, t, k, f));
        Printed(lines);
    }

    void Get()
    {
        const int t = TypeArgument(0);
        const int k = Number(1);
        const int f = Number(2);
        std::string value = ReadFieldText(m_doc, t, k, f);
        if (m_o.json) return m_terminal.Print(GetJson(m_doc, t, k, f));
        if (m_doc.FieldTables[t][f].IsText > 0) value = ToSimplifiedGbk(value);
        m_terminal.Line(value);
    }

    // As the editor's double-click edit stores it.
    void Set()
    {
        const int t = TypeArgument(0);
        const int k = Number(1);
        const int f = Number(2);
        Finish(m_session.SetField(t, k, f, m_terminal.TypedUtf8(m_args[3])));
    }

    void Assign()
    {
        AssignRequest request;
        request.type = TypeArgument(0);
        const std::optional<BatchOperator> op =
            BatchOperatorNamed(m_terminal.FromArgument(m_args[3]));
        if (!op) throw UsageError("unknown operator " + m_args[3]);
        request.op = *op;
        request.operand = m_terminal.FromArgument(m_args[4]);
        request.range = true;
        request.from = m_terminal.FromArgument(m_args[1]);
        request.to = m_terminal.FromArgument(m_args[2]);
        for (std::size_t i = 5; i < m_args.size(); ++i) request.fields.push_back(Number(i));
        Finish(m_session.Assign(request));
    }

    void Append()
    {
        const int t = TypeArgument(0);
        const int templ = m_o.templ ? ParseInteger(m_terminal.FromArgument(*m_o.templ)) : -1;
        Finish(m_session.Append(t, templ, m_terminal.FromArgument(m_args[1]), m_o.numberFirst));
    }

    void Delete()
    {
        const int t = TypeArgument(0);
        Finish(m_session.Delete(t, m_terminal.FromArgument(m_args[1])));
    }

    void Save()
    {
        static const std::string saved = GbkLiteral(u8"保存完成");
        Written(saved);
    }

    // An edit that was refused or failed has changed nothing: write nothing.
    static void ThrowUnlessDone(const EditOutcome& outcome)
    {
        switch (outcome.status) {
            case EditStatus::Done:
                return;
            case EditStatus::Refused:
            case EditStatus::Cancelled:
                throw Refusal{outcome.message};
            case EditStatus::Failed:
                throw Error(outcome.message);
        }
    }
    void Finish(const EditOutcome& outcome)
    {
        ThrowUnlessDone(outcome);
        Written(outcome.message);
    }

    void Written(const std::string& message)
    {
        const PairPaths& target = m_o.out ? *m_o.out : *m_o.pair;
        SaveOptions options;
        options.lock = m_outLock.Held() ? &m_outLock : &m_pairLock;
        options.readAs = &m_stamp;
        options.overwriteChanged = [this] { return m_o.force; };
        const SaveOutcome outcome =
            WriteSavePair(m_session.Doc(), target.data, target.index, options);
        m_wrote = true;
        for (const std::string& warning : outcome.warnings) m_terminal.Warning(warning);
        m_warned = !outcome.warnings.empty();
        if (m_o.json)
            m_terminal.Print(MessageJson(message));
        else if (!message.empty())
            m_terminal.Line(message);
    }

    // Both pairs read with the one layout; exit 3 when they differ.
    void Diff()
    {
        PairPaths otherPaths;
        if (m_o.bak)
            otherPaths = {fs::path(m_o.pair->data) += ".bak", fs::path(m_o.pair->index) += ".bak"};
        else
            otherPaths = {m_args[0], m_args[1]};
        const std::optional<Comparison> comparison =
            ComparePairFiles(m_doc, m_o.pair->data, m_o.pair->index, otherPaths.data,
                             otherPaths.index, m_readMessages);
        if (!comparison) {
            m_status = kFailed;
            return;
        }
        if (m_o.json)
            m_terminal.Print(DiffJson(m_doc, *comparison));
        else
            Printed(DiffLines(m_doc, *comparison));
        if (!comparison->Equal()) m_status = kPairsDiffer;
    }

    // A file's format: as asked, else by its name (.json), else CSV.
    ExchangeFormat FormatOf(const fs::path& file) const
    {
        if (m_o.format) return *m_o.format;
        std::string extension = file.extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return extension == ".json" ? ExchangeFormat::Json : ExchangeFormat::Csv;
    }

    void Export()
    {
        const int t = TypeArgument(0);
        const int k = m_o.record ? ParseInteger(m_terminal.FromArgument(*m_o.record)) : -1;
        if (m_o.record && k < 0)
            throw Error("Record " + std::to_string(k) + " does not exist in type " +
                        std::to_string(t));
        const ExchangeFormat format = FormatOf(m_o.output.value_or(fs::path()));
        const TextForm texts = m_o.simplified ? TextForm::Simplified : TextForm::Traditional;
        const std::string file = m_o.where ? ExportRecords(m_doc, t, format, texts, Where(t))
                                           : ExportRecords(m_doc, t, format, texts, k);
        if (!m_o.output) return m_terminal.Raw(file);
        WriteWhole(*m_o.output, file);
    }

    // A new file in place of the old one only once it is whole.
    static void WriteWhole(const fs::path& path, const std::string& bytes)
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

    void Import()
    {
        const int t = TypeArgument(0);
        const fs::path path = m_args[1];
        std::error_code ec;
        if (fs::file_size(path, ec) > kMaxImportBytes && !ec)
            throw ImportRefused{{0, {}, "The file is larger than 256 MiB"}};
        std::ifstream in(path, std::ios::binary);
        std::string file;
        if (in) file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) throw Error("Cannot read file \"" + Utf8ToGbk(path.string()) + "\"");
        const ImportOutcome outcome =
            PlanImport(m_doc, t, file, FormatOf(path),
                       m_o.fromSimplified ? TextForm::Simplified : TextForm::Traditional);
        if (!outcome.plan) throw ImportRefused{outcome.refusal};
        const ImportPlan& plan = *outcome.plan;
        static const std::string none = GbkLiteral(u8"导入完成：没有改动");
        if (plan.Empty()) {
            if (m_o.json)
                m_terminal.Print(MessageJson(none));
            else
                m_terminal.Line(none);
            return;
        }
        ThrowUnlessDone(ApplyImport(m_session, plan));
        static const std::string changed = GbkLiteral(u8"导入完成：改动字段：");
        static const std::string added = GbkLiteral(u8"，增加项目：");
        Written(changed + std::to_string(plan.writes.size()) + added +
                std::to_string(plan.appended));
    }

    Options m_o;
    Terminal m_terminal;
    ErrorStreamMessages m_readMessages;
    EditSession m_session;
    const Document& m_doc = m_session.Doc();
    std::vector<std::string> m_args;
    PairLock m_pairLock;
    bool m_pairStreamed = false;
    PairLock m_outLock;
    PairStamp m_stamp;
    bool m_wrote = false;
    bool m_warned = false;
    int m_status = kDone;
};

void Problem(const std::optional<Terminal>& terminal, std::ostream& err, const std::string& gbk)
{
    if (terminal)
        terminal->Problem(gbk);
    else
        err << kProgram << GbkToUtf8(gbk) << '\n';
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::optional<Terminal> terminal;
    try {
        Options options = ParseOptions(args);
        if (options.help) {
            out << kUsage << std::flush;
            return kDone;
        }
        if (options.version) {
            out << "corbelle-cli " << kVersion << '\n' << std::flush;
            return kDone;
        }
        terminal.emplace(options, out, err);
        Command command(std::move(options), out, err);
        int status = command.Run();
        if (!out.flush()) {
            err << kProgram << "cannot write to standard output\n";
            status = command.Wrote() ? kWrittenWithWarning : kFailed;
        }
        return status;
    } catch (const UsageError& e) {
        // Options may fail to parse before --json is read: the word decides then.
        if (terminal ? terminal->IsJson()
                     : std::find(args.begin(), args.end(), "--json") != args.end()) {
            err << ErrorJson(Utf8ToGbk(e.what()), kWrongUsage).dump() << '\n';
            return kWrongUsage;
        }
        err << kProgram << e.what() << '\n' << kUsage;
        return kWrongUsage;
    } catch (const ImportRefused& r) {
        if (terminal) terminal->Refused(r.refusal);
    } catch (const Refusal& r) {
        Problem(terminal, err, r.text);
    } catch (const Error& e) {
        Problem(terminal, err, e.Text());
    } catch (const std::exception& e) {
        err << kProgram << e.what() << '\n';
    }
    return kFailed;
}

}  // namespace corbelle::cli
