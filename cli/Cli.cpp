// corbelle-cli: every job of the editor from a shell, on the same core. The
// commands are rows of cli/CommandTable.cpp; here a run begins and ends.

#include "cli/Cli.h"

#include <algorithm>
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

void Problem(const std::optional<Terminal>& terminal, std::ostream& err, const std::string& gbk)
{
    if (terminal)
        terminal->Problem(gbk);
    else
        err << kProgram << GbkToUtf8(gbk) << '\n';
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
        err << kProgram << (terminal ? terminal->Shown(Utf8ToGbk(utf8)) : utf8) << '\n'
            << kTryHelp << '\n';
    return kWrongUsage;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
           std::ostream& err)
{
    std::optional<Terminal> terminal;
    try {
        Options options = ParseOptions(args);
        if (options.help) {
            out << HelpText() << std::flush;
            return kDone;
        }
        if (options.version) {
            out << "corbelle-cli " << kVersion << '\n' << std::flush;
            return kDone;
        }
        if (options.complete) {
            out << CompletionLines(*options.complete) << std::flush;
            return kDone;
        }
        terminal.emplace(options, out, err);
        Command command(std::move(options), in, out, err);
        int status = command.Run();
        if (!out.flush()) {
            err << kProgram << "cannot write to standard output\n";
            status = command.Wrote() ? kWrittenWithWarning : kFailed;
        }
        return status;
    } catch (const UsageError& e) {
        return WrongUsage(args, terminal, err, e.what());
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

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::istringstream nothing;
    return RunCli(args, nothing, out, err);
}

}  // namespace corbelle::cli
