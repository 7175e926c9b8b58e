/*
 * Parses the command line into an Options by looping over the arguments and looking each option up
 * in one table. A row holds the option's name, value names, help and completion kinds, and a
 * function that stores its values; help and completion read the same rows. ParseOptions collects
 * the values first and calls that function once there are enough. Plain words are kept in order in
 * `words`, and the names of the options met in `given`. Wrong usage is thrown as UsageError.
 */
#include "cli/Options.h"

#include <algorithm>

#include "core/Platform.h"

namespace corbelle::cli {
namespace {

namespace fs = std::filesystem;

using Values = std::vector<std::string>;

// Accepts these exact spellings and no other mix of case, so "Utf-8" is an error.
Encoding EncodingNamed(const std::string& e)
{
    if (e == "utf-8" || e == "utf8" || e == "UTF-8") return Encoding::Utf8;
    if (e == "gbk" || e == "GBK") return Encoding::Gbk;
    throw UsageError("未知的编码 " + e + "（可用 utf-8、gbk）");
}

ExchangeFormat FormatNamed(const std::string& f)
{
    if (f == "csv") return ExchangeFormat::Csv;
    if (f == "json") return ExchangeFormat::Json;
    throw UsageError("未知的格式 " + f + "（可用 csv、json）");
}

// No value means any width, which differs from the option not being given. The test admits single
// digits, so subtracting '0' gives the number: "4" becomes 4.
std::optional<int> WidthNamed(const std::string& w)
{
    if (w == "1" || w == "2" || w == "4") return w[0] - '0';
    if (w == "any") return std::nullopt;
    throw UsageError("未知的字节数 " + w + "（可用 1、2、4、any）");
}

// Giving the same rule twice is harmless; a second, different one throws instead of replacing the
// first, as most repeated options do.
void SetRule(Options& o, NarrowRule rule)
{
    if (o.narrow && *o.narrow != rule)
        throw UsageError("--changed、--unchanged、--increased、--decreased 只能选一个");
    o.narrow = rule;
}

// The parser is a loop over this table rather than a library's: the usage
// errors are Chinese, options go before or after the command, and "-h" is
// help only in the command's place.
//
// The rows of the table below, one per option; the commands name the ones
// that are not global in their rows (cli/CommandTable.cpp).
std::vector<OptionEntry> MakeTable()
{
    using C = Completes;
    // The second text in a row is syntax as well as help: spaces separate the values the option
    // takes and bars the choices of one value, so rewording it changes the parsing. The completion
    // list needs one kind for each value. The functions index `v` unchecked, relying on
    // ParseOptions having counted the values first.
    return {
        {"--layout",
         "FILE",
         "read the layout from FILE instead of searching for it",
         true,
         {C::LayoutFile},
         [](Options& o, const Values& v) { o.layout = PathFromUtf8(v[0]); }},
        {"--pair",
         "GRP IDX",
         "the data file and the index file to read",
         true,
         {C::DataFile, C::IndexFile},
         [](Options& o, const Values& v) {
             // The order is that of "GRP IDX" in the row: data file first, then index file.
             o.pair = PairPaths{PathFromUtf8(v[0]), PathFromUtf8(v[1])};
         }},
        {"--out",
         "GRP IDX",
         "editing commands: write the edited pair into these files instead",
         true,
         {C::DataFile, C::IndexFile},
         [](Options& o, const Values& v) {
             o.out = PairPaths{PathFromUtf8(v[0]), PathFromUtf8(v[1])};
         }},
        {"--json",
         "",
         "print JSON of one documented shape; errors as JSON on standard error",
         true,
         {},
         [](Options& o, const Values&) { o.json = true; }},
        {"--encoding",
         "utf-8|gbk",
         "how texts are printed and arguments read (utf-8 unless told)",
         true,
         {C::Choice},
         [](Options& o, const Values& v) { o.encoding = EncodingNamed(v[0]); }},
        {"--force",
         "",
         "write over a pair another program changed since it was read (never past a lock)",
         true,
         {},
         [](Options& o, const Values&) { o.force = true; }},
        {"--where",
         "EXPR",
         "only the records for which the filter EXPR holds",
         false,
         {C::Nothing},
         [](Options& o, const Values& v) { o.where = v[0]; }},
        {"--template",
         "K",
         "the record copied (record 0 unless told)",
         false,
         {C::Nothing},
         [](Options& o, const Values& v) { o.templ = v[0]; }},
        {"--number-first",
         "",
         "number the first field of each new record",
         false,
         {},
         [](Options& o, const Values&) { o.numberFirst = true; }},
        {"--bak",
         "",
         "compare with the pair's GRP.bak and IDX.bak",
         false,
         {},
         [](Options& o, const Values&) { o.bak = true; }},
        {"--format",
         "csv|json",
         "the file's format (else by its name: .json, else CSV)",
         false,
         {C::Choice},
         [](Options& o, const Values& v) { o.format = FormatNamed(v[0]); }},
        {"--record",
         "K",
         "only record K",
         false,
         {C::Nothing},
         [](Options& o, const Values& v) { o.record = v[0]; }},
        {"--output",
         "FILE",
         "write into FILE (- or none: standard output)",
         false,
         {C::ExchangeFile},
         [](Options& o, const Values& v) { o.output = PathFromUtf8(v[0]); }},
        {"--simplified",
         "",
         "texts in simplified Chinese, a copy for reading",
         false,
         {},
         [](Options& o, const Values&) { o.simplified = true; }},
        {"--from-simplified",
         "",
         "texts are simplified Chinese, converted as a typed edit is",
         false,
         {},
         [](Options& o, const Values&) { o.fromSimplified = true; }},
        {"--width",
         "1|2|4|any",
         "read the value as this many bytes (any: every width that holds it)",
         false,
         {C::Choice},
         [](Options& o, const Values& v) { o.scanWidth = WidthNamed(v[0]); }},
        {"--text",
         "",
         "the value is a text, matched as the filter's ~ matches",
         false,
         {},
         [](Options& o, const Values&) { o.text = true; }},
        {"--type",
         "T",
         "only the records of type T",
         false,
         {C::Type},
         [](Options& o, const Values& v) { o.scanType = v[0]; }},
        {"--within",
         "HITS.json",
         "narrow the hits of an earlier scan --json against the pair as it is now",
         false,
         {C::ExchangeFile},
         [](Options& o, const Values& v) { o.within = fs::path(v[0]); }},
        {"--changed",
         "",
         "with --within: keep the hits whose value changed",
         false,
         {},
         [](Options& o, const Values&) { SetRule(o, NarrowRule::Changed); }},
        {"--unchanged",
         "",
         "with --within: keep the hits whose value stayed",
         false,
         {},
         [](Options& o, const Values&) { SetRule(o, NarrowRule::Unchanged); }},
        {"--increased",
         "",
         "with --within: keep the hits whose value grew",
         false,
         {},
         [](Options& o, const Values&) { SetRule(o, NarrowRule::Increased); }},
        {"--decreased",
         "",
         "with --within: keep the hits whose value shrank",
         false,
         {},
         [](Options& o, const Values&) { SetRule(o, NarrowRule::Decreased); }},
        {"--help",
         "",
         "print this help and exit (-h too, in the command's place)",
         true,
         {},
         [](Options& o, const Values&) { o.help = true; }},
        {"--version",
         "",
         "print the version and exit",
         true,
         {},
         [](Options& o, const Values&) { o.version = true; }},
        {"--complete",
         "WORD...",
         "print what the shell completion offers for the command line WORD... (the last word "
         "is the one completed)",
         true,
         {C::Words},
         [](Options& o, const Values& v) { o.complete = v; }},
    };
}

}  // namespace

// Counts the spaces between value names: "GRP IDX" has one and gives 2, "utf-8|gbk" has none and
// gives 1. The empty string needs its own return, since the sum would make it 1.
std::size_t OptionEntry::ValueCount() const
{
    if (values.empty()) return 0;
    return static_cast<std::size_t>(std::count(values.begin(), values.end(), ' ')) + 1;
}

// Splits at the bars: "1|2|4|any" gives four choices. A value name without a bar, such as FILE, is
// a placeholder and gives an empty list, not a list of one. The results are views into `values`
// and own no text.
std::vector<std::string_view> OptionEntry::Choices() const
{
    std::vector<std::string_view> choices;
    if (values.find('|') == std::string_view::npos) return choices;
    std::size_t begin = 0;
    for (std::size_t bar; (bar = values.find('|', begin)) != std::string_view::npos;
         begin = bar + 1)
        choices.push_back(values.substr(begin, bar - begin));
    // The loop adds a choice at each bar, so the one after the last bar is still to be added.
    choices.push_back(values.substr(begin));
    return choices;
}

const std::vector<OptionEntry>& OptionTable()
{
    // Built on the first call and then kept unchanged, so the pointers FindOption hands out stay
    // valid until the program ends.
    static const std::vector<OptionEntry> table = MakeTable();
    return table;
}

// The name must match in full, with its dashes and without "=VALUE"; a shortened name is not found
// and gives null.
const OptionEntry* FindOption(std::string_view name)
{
    for (const OptionEntry& e : OptionTable())
        if (e.name == name) return &e;
    return nullptr;
}

// Options and words may be mixed in any order. A repeated option is stored again, so the last
// value usually wins, and its name is added to `given` each time.
Options ParseOptions(const std::vector<std::string>& argv)
{
    Options o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg == "-h" && o.words.empty()) {
            // "-h" asks for help only in the command's place: later it is a value.
            o.help = true;
            continue;
        }
        // A lone "-" and a negative number such as "-5" are words, not options, so they can be
        // given as arguments. After "--" even "--json" is one.
        if (optionsEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            o.words.push_back(arg);
            continue;
        }
        // Splits at the first "=", so a value may contain more of them: "--where=a=b" has the
        // value "a=b". Without one, substr up to npos gives the whole argument as the name.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionEntry* option = FindOption(name);
        if (!option) throw UsageError("未知的选项 " + name);
        Values values;
        if (equals != std::string::npos) values.push_back(arg.substr(equals + 1));
        if (option->completes == std::vector<Completes>{Completes::Words}) {
            // An option that takes WORD... takes the whole rest of the line, even what looks like
            // an option, because those words belong to the line being completed and must not be
            // parsed here. Moving `i` to the end stops the outer loop.
            values.insert(values.end(), argv.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                          argv.end());
            i = argv.size();
        }
        const std::size_t count = option->ValueCount();
        // Catches "--json=1". For an option that does take values, the loop below adds the
        // following arguments whatever they look like: "--where --json" makes "--json" the filter.
        // "--pair=A B" gets one value from each form.
        if (count == 0 && !values.empty()) throw UsageError("选项 " + name + " 不带值");
        while (values.size() < count && i + 1 < argv.size()) values.push_back(argv[++i]);
        // --complete may come with no words at all; CompletionLines then completes an empty one.
        // Other options must have their full count before `set` indexes them.
        if (values.size() < count && option->completes != std::vector<Completes>{Completes::Words})
            throw UsageError("选项 " + name + " 需要 " + std::to_string(count) + " 个值：" +
                             std::string(option->values));
        // This can itself throw UsageError, for an unknown encoding for instance, so a name
        // reaches `given` after its value has been accepted.
        option->set(o, values);
        o.given.push_back(name);
    }
    // Checked after the whole line is read, since --help, --version or --complete may come
    // anywhere and need no command. An empty --complete list still counts as given.
    if (o.words.empty() && !o.help && !o.version && !o.complete) throw UsageError("没有给出命令");
    return o;
}

}  // namespace corbelle::cli
