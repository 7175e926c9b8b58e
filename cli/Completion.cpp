/*
 * Works out what may stand at the end of an unfinished command line. CompletionLines has Walk read
 * the words before the last into a LineSoFar, then picks by that state: the value of an option
 * still waiting for one, an option name or its value after "=", a command name, or an argument of
 * the command. Values and arguments go through Candidates, which turns a kind into choices, type
 * numbers or a ":files" request. Input the parser would refuse leads to fewer candidates or none
 * rather than to a usage error.
 */
#include "cli/Completion.h"

#include <filesystem>
#include <optional>

#include "cli/Command.h"
#include "cli/Options.h"
#include "core/Document.h"
#include "core/EditSession.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Layout.h"
#include "core/LayoutSearch.h"
#include "core/Messages.h"
#include "core/Platform.h"

namespace corbelle::cli {
namespace {

namespace fs = std::filesystem;

// What the words before the one completed have said.
struct LineSoFar {
    // Stays null until a word has been found to name a command, and that decides whether command
    // names or arguments are offered next.
    const CommandEntry* command = nullptr;
    std::size_t arguments = 0;  // the command's arguments so far
    bool optionsEnded = false;
    std::optional<fs::path> layout;
    bool gbk = false;
    // The option whose value is being completed, and which of its values.
    const OptionEntry* pending = nullptr;
    // Indexes `completes` of the pending option: 1 when --pair has its GRP and waits for its IDX.
    std::size_t pendingValue = 0;
};

// ReadLayout needs somewhere to send its messages, but the shell would take any text printed here
// for candidates, so they are dropped.
class Ignored : public Messages {
public:
    void Show(const std::string&) override {}
};

// Type numbers with their names, from the layout the commands would read.
std::string TypeLines(const LineSoFar& line, const std::string& current)
{
    EditSession session;
    Ignored ignored;
    try {
        // A layout that can't be read, whether it is reported by the result or by an Error, means
        // no candidates; the user is still typing and gets no message.
        if (!session.ReadLayout(CurrentLayoutPlaces(line.layout.value_or(fs::path())), ignored))
            return {};
    } catch (const Error&) {
        return {};
    }
    const Document& doc = session.Doc();
    std::string lines;
    for (int t = 0; t < doc.TypeCount(); ++t) {
        const std::string number = std::to_string(t);
        // Matches on the digits, not the value: "1" keeps 1, 10 and 11. A number shorter than what
        // was typed compares unequal, so "12" does not keep 1.
        if (number.compare(0, current.size(), current) != 0) continue;
        lines += number + "\t" + (line.gbk ? doc.TypeNames[t] : GbkToUtf8(doc.TypeNames[t])) + "\n";
    }
    return lines;
}

// `current` is the part to match and `prefix` what stands before it in the same word. Choices and
// file requests carry the prefix because the shell replaces the whole word: for "--format=c" the
// prefix is "--format=" and the candidate "--format=csv".
std::string Candidates(Completes kind, const LineSoFar& line, std::string_view choices,
                       const std::string& prefix, const std::string& current)
{
    switch (kind) {
        case Completes::Choice: {
            std::string lines;
            std::string_view rest = choices;
            while (!rest.empty()) {
                const std::size_t bar = rest.find('|');
                const std::string choice(rest.substr(0, bar));
                if (choice.compare(0, current.size(), current) == 0)
                    lines += prefix + choice + "\n";
                // After the last choice there is no bar, and the emptied rest ends the loop.
                rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
            }
            return lines;
        }
        case Completes::Type:
            return TypeLines(line, current);
        case Completes::LayoutFile:
            return ":files " + prefix + "\t\n";
        case Completes::DataFile:
            return ":files " + prefix + "\tgrp\n";
        case Completes::IndexFile:
            return ":files " + prefix + "\tidx\n";
        case Completes::ExchangeFile:
            return ":files " + prefix + "\tcsv json\n";
        case Completes::Nothing:
        case Completes::Words:
            break;
    }
    return {};
}

// What a command's argument named `name` takes.
Completes ArgumentKind(const CommandEntry& command, std::size_t index)
{
    // Drops `index` words from the command's argument synopsis and judges the next by its name.
    // For "B.GRP B.IDX" and index 1, "B.GRP " is dropped and "B.IDX" asks for an index file. An
    // index past the end leaves an empty name, which completes nothing.
    std::string_view rest = command.arguments;
    for (std::size_t i = 0; i < index && !rest.empty(); ++i) {
        const std::size_t space = rest.find(' ');
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    const std::string_view name = rest.substr(0, rest.find(' '));
    if (name == "T") return Completes::Type;
    if (name == "FILE") return Completes::ExchangeFile;
    if (name.ends_with(".GRP")) return Completes::DataFile;
    if (name.ends_with(".IDX")) return Completes::IndexFile;
    return Completes::Nothing;
}

// Keeps the two options that change what is offered: the layout type numbers are read from, and
// the encoding their names are printed in. An unknown encoding counts as UTF-8 here, where the
// parser would throw.
void Remember(LineSoFar& line, const OptionEntry& option, const std::vector<std::string>& values)
{
    if (option.name == "--layout" && !values.empty()) line.layout = PathFromUtf8(values[0]);
    if (option.name == "--encoding" && !values.empty())
        line.gbk = values[0] == "gbk" || values[0] == "GBK";
}

// Walks the words before the last, as the parser would.
LineSoFar Walk(const std::vector<std::string>& words)
{
    LineSoFar line;
    // Needs at least one word, or the subtraction would wrap around; CompletionLines adds an empty
    // one when it is given none.
    const std::size_t last = words.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const std::string& word = words[i];
        if (!line.optionsEnded && word == "--") {
            line.optionsEnded = true;
        } else if (!line.optionsEnded && word.size() > 2 && word.compare(0, 2, "--") == 0) {
            const std::size_t equals = word.find('=');
            const OptionEntry* option = FindOption(word.substr(0, equals));
            // An unknown option is passed over so that the rest of the line still counts.
            if (!option) continue;
            std::vector<std::string> values;
            if (equals != std::string::npos) values.push_back(word.substr(equals + 1));
            // Stops before the word being completed, which is not yet a value. With "--pair",
            // "a.grp" and an empty last word, one value of two is found, so the option is left
            // pending at value 1, the IDX.
            while (values.size() < option->ValueCount() && i + 1 < last)
                values.push_back(words[++i]);
            Remember(line, *option, values);
            if (values.size() < option->ValueCount()) {
                line.pending = option;
                line.pendingValue = values.size();
                return line;
            }
        } else if (!line.command) {
            // While this gives null, the next plain word is tried as the command instead of being
            // counted as an argument.
            line.command = FindCommand(word);
        } else {
            ++line.arguments;
        }
    }
    return line;
}

std::string OptionLines(const LineSoFar& line, const std::string& current)
{
    std::string lines;
    for (const OptionEntry& option : OptionTable()) {
        if (option.name == "--complete") continue;
        // Before the command is known just the global options are offered; afterwards Takes
        // decides for that command.
        if (line.command ? !Takes(*line.command, option) : !option.global) continue;
        const std::string name(option.name);
        if (name.compare(0, current.size(), current) == 0)
            lines += name + "\t" + std::string(option.help) + "\n";
    }
    return lines;
}

}  // namespace

std::string CompletionLines(const std::vector<std::string>& given)
{
    std::vector<std::string> words = given;
    if (words.empty()) words.emplace_back();
    const LineSoFar line = Walk(words);
    const std::string& current = words.back();
    if (line.pending) {
        // Relies on the table giving one `completes` entry for each value the option takes; at()
        // throws if a row has fewer.
        const Completes kind = line.pending->completes.at(line.pendingValue);
        return Candidates(kind, line, line.pending->values, "", current);
    }
    // A bare "--" as the last word also comes here and lists the options, since it may be the
    // start of one. After an earlier "--" such a word is an ordinary argument.
    if (!line.optionsEnded && current.compare(0, 2, "--") == 0) {
        const std::size_t equals = current.find('=');
        if (equals == std::string::npos) return OptionLines(line, current);
        const OptionEntry* option = FindOption(current.substr(0, equals));
        if (!option || option->completes.empty()) return {};
        // The text up to and including "=" becomes the prefix, and the text after it is matched
        // against the option's first value.
        return Candidates(option->completes[0], line, option->values, current.substr(0, equals + 1),
                          current.substr(equals + 1));
    }
    if (!line.command) {
        std::string lines;
        for (const CommandEntry& e : Commands())
            if (std::string(e.name).compare(0, current.size(), current) == 0)
                lines += std::string(e.name) + "\t" + std::string(e.summary) + "\n";
        return lines;
    }
    // The count of finished arguments is also the index of the one being completed, so reaching
    // maxArgs means there is no place for another.
    if (line.arguments >= line.command->maxArgs) return {};
    return Candidates(ArgumentKind(*line.command, line.arguments), line, {}, "", current);
}

}  // namespace corbelle::cli
