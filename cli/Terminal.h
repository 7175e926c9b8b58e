#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "cli/JsonOutput.h"
#include "cli/Options.h"
#include "core/Exchange.h"
#include "core/Messages.h"

namespace corbelle::cli {

// The program's name in front of every message on standard error.
inline constexpr const char* kProgram = "corbelle-cli: ";

// A refusal the editor shows as a plain message (GBK): exit 1, nothing written.
struct Refusal {
    std::string text;
};

// An import refused at a row and column: exit 1, nothing written.
struct ImportRefused {
    ImportRefusal refusal;
};

// Standard output did not take what was written to it (a closed pipe, a full
// disk): the command stops there.
struct OutputFailed {
    int error = 0;                           // errno when it failed
    [[nodiscard]] std::string Text() const;  // GBK
};

// Where text goes out and comes in: GBK from the core, printed as UTF-8
// unless --encoding gbk; JSON is always UTF-8.
class Terminal {
public:
    Terminal(const Options& o, std::ostream& out, std::ostream& err);

    [[nodiscard]] std::string Shown(const std::string& gbk) const;
    [[nodiscard]] std::string FromArgument(const std::string& arg) const;
    // The argument as typed, in UTF-8: refused when it claims to be UTF-8 and
    // is not, rather than stored as "?".
    [[nodiscard]] std::string TypedUtf8(const std::string& arg) const;
    void Line(const std::string& gbk) const;
    // Every message on standard error starts with the program's name; under
    // --json it is one JSON object a line instead. Messages never throw: a
    // standard error that fails is seen by the run's end.
    void Problem(const std::string& gbk, int status = kFailed) const;
    // What is reported and then gone on from: a reading message, a save's warning.
    void Warning(const std::string& gbk) const;
    void Refused(const ImportRefusal& refusal) const;
    // A problem at a line and column of a file (0 for none): under --json
    // the error object with `line` and `column`.
    void ProblemAt(const std::string& gbk, std::uint32_t line, std::uint32_t column) const;
    void Raw(std::string_view text) const;
    void Print(const Json& value) const;
    // A JSON array printed as Printed prints it, an element at a time as
    // `element(i)` makes it.
    void PrintArray(std::size_t count, const std::function<Json(std::size_t)>& element) const;
    [[nodiscard]] bool IsJson() const { return m_json; }
    [[nodiscard]] Encoding TextEncoding() const { return m_encoding; }

private:
    // Every write to standard output ends here: a write that failed stops the
    // command at once instead of formatting the rest for nothing.
    void Check() const;

    Encoding m_encoding;
    bool m_json = false;
    std::ostream& m_out;
    std::ostream& m_err;
};

// The editor's messages while reading: to standard error, and on we go. The
// last one is held back until the read is over: when the read was refused it
// is the refusal (under --json the one error object that ends the output),
// else a warning like the rest.
class ErrorStreamMessages : public Messages {
public:
    explicit ErrorStreamMessages(const Terminal& terminal) : m_terminal(terminal) {}
    void Show(const std::string& gbkText) override;
    // The read went on: the message held back is a warning too.
    void Flush();
    // The read was refused: the message held back (or, with none, `fallback`)
    // is the refusal.
    void Refuse(const std::string& fallback);

private:
    const Terminal& m_terminal;
    std::optional<std::string> m_held;
};

}  // namespace corbelle::cli
