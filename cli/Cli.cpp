// corbelle-cli: every job of the editor from a shell, on the same core. The
// commands are rows of cli/CommandTable.cpp; here a run begins and ends.

#include "cli/Cli.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <ostream>
#include <sstream>
#include <utility>

#include "cli/Command.h"
#include "cli/Completion.h"
#include "cli/Help.h"
#include "cli/JsonOutput.h"
#include "cli/Options.h"
#include "cli/Terminal.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Version.h"

namespace corbelle::cli {
namespace {

void Problem(const std::optional<Terminal>& terminal, std::ostream& err, const std::string& gbk,
             int status = kFailed)
{
    if (terminal)
        terminal->Problem(gbk, status);
    else
        err << kProgram << GbkToUtf8(gbk) << '\n';
}

// What a run prints without reading anything: --help, --version, --complete.
bool PrintedAlone(const Options& options, std::ostream& out)
{
    if (options.help)
        out << HelpText();
    else if (options.version)
        out << "corbelle-cli " << kVersion << '\n';
    else if (options.complete)
        out << CompletionLines(*options.complete);
    else
        return false;
    if (!out.flush()) throw OutputFailed{errno};
    return true;
}

std::string Shown(const std::optional<Terminal>& terminal, const std::string& utf8)
{
    return terminal ? terminal->Shown(Utf8ToGbk(utf8)) : utf8;
}

// One line naming what is wrong, then where to look; under --json the error
// object alone. Options may fail to parse before --json is read: the word
// decides then.
int WrongUsage(const std::vector<std::string>& args, const std::optional<Terminal>& terminal,
               std::ostream& err, const std::string& utf8)
{
    if (terminal ? terminal->IsJson() : std::find(args.begin(), args.end(), "--json") != args.end())
        err << ErrorJson(Utf8ToGbk(utf8), kWrongUsage).dump() << '\n';
    else
        err << kProgram << Shown(terminal, utf8) << '\n' << Shown(terminal, kTryHelp) << '\n';
    return kWrongUsage;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err)
{
    return RunCli(args, in, out, err, RunSetup{});
}

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err, const RunSetup& setup)
{
    std::optional<Terminal> terminal;
    // Outside the try, so that what a failure says can depend on whether the
    // pair was written; its locks are released when the run returns.
    std::optional<Command> command;
    int status = kFailed;
    std::string problem;  // GBK
    try {
        Options options = ParseOptions(args);
        if (PrintedAlone(options, out)) return kDone;
        terminal.emplace(options, out, err);
        command.emplace(std::move(options), in, out, err, setup);
        status = command->Run();
        if (!out.flush()) throw OutputFailed{errno};
    } catch (const UsageError& e) {
        return WrongUsage(args, terminal, err, e.what());
    } catch (const OutputFailed& e) {
        problem = e.Text();
    } catch (const ImportRefused& r) {
        if (terminal) terminal->Refused(r.refusal);
    } catch (const Refusal& r) {
        problem = r.text;
    } catch (const Error& e) {
        problem = e.Text();
    } catch (const std::exception& e) {
        // A library's own failure (ICU, OpenCC, the JSON library), in its words.
        problem = Utf8ToGbk(e.what());
    } catch (...) {
        problem = GbkLiteral(u8"未知的错误");
    }
    const bool wrote = command && command->Wrote();
    if (!problem.empty()) {
        status = wrote ? kWrittenWithWarning : kFailed;
        Problem(terminal, err, problem, status);
    }
    // A message that standard error did not take: the run did not say all it
    // had to.
    if (!err && (wrote || status == kDone || status == kPairsDiffer))
        status = wrote ? kWrittenWithWarning : kFailed;
    return status;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::istringstream nothing;
    return RunCli(args, nothing, out, err);
}

}  // namespace corbelle::cli
