#include "cli/Command.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "core/EditMessages.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/IntegerRule.h"
#include "core/Layout.h"
#include "core/LayoutSearch.h"
#include "core/RecordFilter.h"

namespace corbelle::cli {
namespace {

namespace fs = std::filesystem;

const CommandEntry& Named(const std::string& name)
{
    if (const CommandEntry* entry = FindCommand(name)) return *entry;
    throw UsageError("未知的命令 " + name);
}

// "--where 只用于 records、export": the commands that take it.
std::string OnlyFor(const OptionEntry& option)
{
    std::string list;
    for (const CommandEntry& e : Commands()) {
        if (!Takes(e, option)) continue;
        if (!list.empty()) list += "、";
        list += e.name;
    }
    return std::string(option.name) + " 只用于 " + list;
}

}  // namespace

Command::Command(Options options, std::istream& in, std::ostream& out, std::ostream& err,
                 const RunSetup& setup)
    : m_o(std::move(options)),
      m_setup(setup),
      m_in(in),
      m_terminal(m_o, out, err),
      m_readMessages(m_terminal)
{
    if (m_setup.files) m_session.SetFileSystem(m_setup.files);
    // One command, one edit: nothing to undo, so no history is kept.
    (void)m_session.SetHistoryBound(0);
}

const CommandEntry& Command::Check() const
{
    const std::string& name = m_o.words[0];
    const CommandEntry& entry = Named(name);
    if (m_args.size() < entry.minArgs || m_args.size() > entry.maxArgs)
        throw UsageError("命令 " + name + " 的参数个数不对：" + Synopsis(entry));
    if (m_o.out && entry.access != Access::EditsPair)
        throw UsageError("--out 只用于修改存档的命令");
    for (const std::string& given : m_o.given) {
        const OptionEntry* option = FindOption(given);
        if (option && !Takes(entry, *option)) throw UsageError(OnlyFor(*option));
    }
    if (!m_o.pair && entry.access != Access::Layout && entry.access != Access::Checks)
        throw UsageError("命令 " + name + " 需要 --pair GRP IDX");
    if (entry.checkUsage) entry.checkUsage(m_o, m_args);
    return entry;
}

int Command::Run()
{
    m_args.assign(m_o.words.begin() + 1, m_o.words.end());
    const CommandEntry& entry = Check();
    if (entry.access == Access::EditsPair) TakeLocks();
    // An export into a file holds the pair's lock from its read to its write.
    if (m_o.output && *m_o.output != "-" && m_o.pair)
        m_pairLock = PairLock::Take(m_o.pair->data, false);
    if (entry.access != Access::Checks && !Read(entry)) return kFailed;
    const int status = entry.run(*this);
    return status != kDone ? status : Status();
}

// An edit holds the locks of the pair it reads and of the pair it writes
// from its read to the end of its write, so that two edits of one pair run
// one after the other and neither is lost.
void Command::TakeLocks()
{
    if (!m_o.pair) return;
    if (m_o.out)
        std::tie(m_pairLock, m_outLock) =
            PairLock::TakeTwo(m_o.pair->data, false, m_o.out->data, true);
    else
        m_pairLock = PairLock::Take(m_o.pair->data, true);
}

// The layout, then the pair when one is named; false when either fails, its
// last message then said as the refusal.
bool Command::Read(const CommandEntry& entry)
{
    try {
        if (ReadLayoutAndPair(entry)) {
            m_readMessages.Flush();
            return true;
        }
    } catch (const Error& e) {
        // The editor shows the error and has no types to offer.
        m_readMessages.Show(e.Text());
    } catch (...) {
        m_readMessages.Flush();
        throw;
    }
    m_readMessages.Refuse(GbkLiteral(u8"读取失败"));
    return false;
}

bool Command::ReadLayoutAndPair(const CommandEntry& entry)
{
    // No layout file that can be read: said with every path looked at.
    if (!m_session.ReadLayout(CurrentLayoutPlaces(m_o.layout.value_or(fs::path())), m_readMessages))
        return false;
    if (!m_o.pair || entry.access == Access::ReadsItself) return true;
    if (entry.reads && !m_setup.wholePair) return ReadParts(entry);
    return m_session.OpenPair(m_o.pair->data, m_o.pair->index, m_readMessages, &m_pairLock);
}

// The pair checked whole, then only the parts the command shows read into
// the layout's document, which the session lends and takes back however the
// read ends; it does not open the pair, as nothing is saved.
bool Command::ReadParts(const CommandEntry& entry)
{
    PartialPair pair;
    struct GiveBack {
        EditSession& session;
        PartialPair& pair;
        ~GiveBack() { session.SetDocument(pair.Take()); }
    } giveBack{m_session, pair};
    ReadOptions options;
    options.files = m_setup.files;
    options.lock = &m_pairLock;
    if (!pair.Open(m_session.TakeDocument(), m_o.pair->data, m_o.pair->index, m_readMessages,
                   options))
        return false;
    // A read that failed fails the command; an argument that does not parse
    // is the run's to refuse, in its own words, once it parses it again.
    try {
        entry.reads(*this, pair);
    } catch (const Error&) {
        if (pair.Failed()) throw;
    } catch (const Refusal&) {
    }
    return true;
}

int Command::Number(std::size_t i) const
{
    return ParseInteger(m_terminal.FromArgument(m_args[i]));
}

int Command::TypeArgument(std::size_t i) const
{
    const int t = Number(i);
    if (!Doc().HasType(t)) throw Error(edit_text::NoType(t));
    return t;
}

std::vector<int> Command::WhereTargetLabels(const Document& doc, int t) const
{
    const RecordFilter::Parsed parsed = RecordFilter::Parse(
        doc, t, *m_o.where,
        m_o.encoding == Encoding::Gbk ? FilterEncoding::Gbk : FilterEncoding::Utf8);
    return parsed ? parsed.filter->TargetLabelFields() : std::vector<int>();
}

std::vector<int> Command::Where(int t) const
{
    const std::string& text = *m_o.where;
    const RecordFilter::Parsed parsed = RecordFilter::Parse(
        Doc(), t, text, m_o.encoding == Encoding::Gbk ? FilterEncoding::Gbk : FilterEncoding::Utf8);
    if (parsed) return parsed.filter->Select(Doc());
    // GBK takes one byte for a narrow character and two for a wide one, as
    // a terminal takes columns.
    const std::string shown = m_terminal.FromArgument(text);
    const std::size_t caret =
        m_terminal.FromArgument(text.substr(0, parsed.error.byteOffset)).size();
    throw Refusal{"--where " + FilterErrorText(parsed.error) + "\n  " + shown + "\n  " +
                  std::string(caret, ' ') + "^"};
}

void Command::Printed(const std::vector<std::string>& lines) const
{
    for (const std::string& line : lines) m_terminal.Line(line);
}

void Command::ThrowUnlessDone(const EditOutcome& outcome)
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

void Command::Finish(const EditOutcome& outcome)
{
    ThrowUnlessDone(outcome);
    Written(outcome.message);
}

void Command::Written(const std::string& message)
{
    const PairPaths& target = m_o.out ? *m_o.out : *m_o.pair;
    const SaveOutcome outcome =
        m_session.Save({target.data, target.index, m_outLock.Held() ? &m_outLock : &m_pairLock,
                        [this] { return m_o.force; }});
    m_wrote = true;
    for (const std::string& warning : outcome.warnings) m_terminal.Warning(warning);
    m_warned = !outcome.warnings.empty();
    if (m_o.json)
        m_terminal.Print(MessageJson(message));
    else if (!message.empty())
        m_terminal.Line(message);
}

}  // namespace corbelle::cli
