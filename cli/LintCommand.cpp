// The command that checks the layout for its author: lint.

#include <filesystem>
#include <string>

#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "core/Encoding.h"
#include "core/LayoutCheck.h"
#include "core/LayoutSearch.h"

namespace corbelle::cli {

namespace fs = std::filesystem;

// The findings in the form compilers use, so that editors' problem lists
// read them: PATH:LINE:COL: SEVERITY: TEXT [check], or PATH: SEVERITY: TEXT
// [check] for a finding with no place in the file. Exit 0 without errors or
// warnings, 3 with them, 1 when the layout cannot be read at all.
int Lint(Command& c)
{
    const fs::path path = FindLayout(CurrentLayoutPlaces(c.Given().layout.value_or(fs::path())));
    LayoutCheck check = CheckLayout(path);
    if (c.Given().pair) CheckAgainstPair(check, c.Given().pair->data, c.Given().pair->index);

    if (c.Out().IsJson()) {
        if (!check.readable) {
            for (const Finding& f : check.findings) {
                if (f.severity != Severity::Error) continue;
                c.Out().ProblemAt(f.message, f.line, f.column);
                break;
            }
            return kFailed;
        }
        c.Out().Print(LintJson(check));
    } else {
        const std::string shownPath = Utf8ToGbk(path.string());
        for (const Finding& f : check.findings) {
            std::string line = shownPath + ":";
            if (f.line > 0) line += std::to_string(f.line) + ":" + std::to_string(f.column) + ":";
            c.Out().Line(line + " " + SeverityName(f.severity) + ": " + f.message + " [" + f.check +
                         "]");
        }
    }
    if (!check.readable) return kFailed;
    return check.HasProblems() ? kLayoutHasProblems : kDone;
}

}  // namespace corbelle::cli
