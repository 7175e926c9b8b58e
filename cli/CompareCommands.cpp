// The command that compares two pairs: diff.

#include <optional>

#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "core/Compare.h"
#include "core/Encoding.h"

namespace corbelle::cli {

namespace fs = std::filesystem;

// With --bak the other pair's names come from the first pair's, so a further argument is an error;
// without it exactly two file names are needed.
void CheckDiffUsage(const Options& o, const std::vector<std::string>& args)
{
    if (o.bak ? !args.empty() : args.size() != 2)
        throw UsageError("diff 需要 B.GRP B.IDX，或 --bak");
}

// Both pairs read with the one layout as they are compared; exit 3 when they
// differ.
int Diff(Command& c)
{
    const PairPaths& pair = *c.Given().pair;
    PairPaths other;
    if (c.Given().bak) {
        // `+=` joins text with no path separator, so R1.GRP gives R1.GRP.bak, and it works on
        // temporary copies, leaving the given pair's paths unchanged.
        other = {fs::path(pair.data) += ".bak", fs::path(pair.index) += ".bak"};
        std::error_code ec;
        // The refusal needs both backups to be absent; if just one is missing, the comparison goes
        // ahead and deals with that.
        if (!fs::exists(other.data, ec) && !fs::exists(other.index, ec))
            throw Refusal{NoBackupText()};
    } else {
        other = {c.Arg(0), c.Arg(1)};
    }
    const std::optional<Comparison> comparison =
        ComparePairFiles(c.Doc(), pair.data, pair.index, other.data, other.index, c.ReadMessages());
    if (!comparison) {
        c.ReadMessages().Refuse(GbkLiteral(u8"读取失败"));
        return kFailed;
    }
    c.ReadMessages().Flush();
    if (c.Out().IsJson())
        c.Out().Print(DiffJson(c.Doc(), *comparison));
    else
        c.Printed(DiffLines(c.Doc(), *comparison));
    return comparison->Equal() ? kDone : kPairsDiffer;
}

}  // namespace corbelle::cli
