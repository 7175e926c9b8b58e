// The commands that edit the pair: set, assign, append, delete, save.

#include <optional>
#include <string>

#include "cli/Command.h"
#include "core/Encoding.h"
#include "core/IntegerRule.h"
#include "core/Operations.h"

namespace corbelle::cli {

// As the editor's double-click edit stores it.
int Set(Command& c)
{
    const int t = c.TypeArgument(0);
    const int k = c.Number(1);
    const int f = c.Number(2);
    c.Finish(c.Session().SetField(t, k, f, c.Out().TypedUtf8(c.Arg(3))));
    return kDone;
}

// An operator that is not one is wrong usage, said before anything is read.
void CheckAssignUsage(const Options& o, const std::vector<std::string>& args)
{
    const std::string& op = args[3];
    const bool utf8 = o.encoding == Encoding::Utf8;
    if (utf8 && !IsValidUtf8(op)) return;  // refused as every such argument is
    if (!BatchOperatorNamed(utf8 ? Utf8ToGbk(op) : op))
        throw UsageError("未知的运算符 " + (utf8 ? op : GbkToUtf8(op)) +
                         "（可用 + - x * / = ＋ － × ÷）");
}

int Assign(Command& c)
{
    const Terminal& term = c.Out();
    AssignRequest request;
    request.type = c.TypeArgument(0);
    // CheckAssignUsage has made sure it names one.
    request.op = BatchOperatorNamed(term.FromArgument(c.Arg(3))).value();
    request.operand = term.FromArgument(c.Arg(4));
    request.range = true;
    request.from = term.FromArgument(c.Arg(1));
    request.to = term.FromArgument(c.Arg(2));
    for (std::size_t i = 5; i < c.ArgCount(); ++i) request.fields.push_back(c.Number(i));
    c.Finish(c.Session().Assign(request));
    return kDone;
}

int Append(Command& c)
{
    const int t = c.TypeArgument(0);
    const std::optional<std::string>& templ = c.Given().templ;
    const int from = templ ? ParseInteger(c.Out().FromArgument(*templ)) : -1;
    c.Finish(c.Session().Append(t, from, c.Out().FromArgument(c.Arg(1)), c.Given().numberFirst));
    return kDone;
}

int Delete(Command& c)
{
    const int t = c.TypeArgument(0);
    c.Finish(c.Session().Delete(t, c.Out().FromArgument(c.Arg(1))));
    return kDone;
}

int Save(Command& c)
{
    static const std::string saved = GbkLiteral(u8"保存完成");
    c.Written(saved);
    return kDone;
}

}  // namespace corbelle::cli
