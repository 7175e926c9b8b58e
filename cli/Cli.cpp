// corbelle-cli: every job of the editor from a shell, on the same core. The
// commands are rows of cli/CommandTable.cpp; here a run begins and ends.

#include "cli/Cli.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>
#include <utility>

#include "cli/Command.h"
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

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::optional<Terminal> terminal;
    try {
        Options options = ParseOptions(args);
        if (options.help) {
            out << UsageText() << std::flush;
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
        err << kProgram << e.what() << '\n' << UsageText();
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
