/*
 * Moves text between the GBK of the core and the encoding of the shell, and writes results and
 * messages to their two streams. Output goes through Line, Raw or Print, which clear errno, write,
 * then call Check, so a failed write ends in OutputFailed. Messages go to the error stream without
 * that check. ErrorStreamMessages delays one message until it is known whether the read failed.
 */
#include "cli/Terminal.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "core/Encoding.h"

namespace corbelle::cli {

Terminal::Terminal(const Options& o, std::ostream& out, std::ostream& err)
    : m_encoding(o.encoding), m_json(o.json), m_out(out), m_err(err)
{
}

std::string Terminal::Shown(const std::string& gbk) const
{
    return m_encoding == Encoding::Gbk ? gbk : GbkToUtf8(gbk);
}

std::string Terminal::FromArgument(const std::string& arg) const
{
    return m_encoding == Encoding::Gbk ? arg : Utf8ToGbk(TypedUtf8(arg));
}

std::string Terminal::TypedUtf8(const std::string& arg) const
{
    if (m_encoding == Encoding::Gbk) return GbkToUtf8(arg);
    if (IsValidUtf8(arg)) return arg;
    std::string shown;
    for (const char c : arg) {
        const auto b = static_cast<unsigned char>(c);
        // Printable ASCII stays as typed and other bytes turn into hex, so the refusal itself can
        // be shown in either encoding: byte 0xC4 gives \xC4, from 0xC4 >> 4 = 12 and 0xC4 & 15 =
        // 4.
        if (b >= 0x20 && b < 0x7F) {
            shown.push_back(c);
        } else {
            static const char* digits = "0123456789ABCDEF";
            shown += std::string("\\x") + digits[b >> 4] + digits[b & 15];
        }
    }
    throw Refusal{GbkLiteral(u8"参数不是有效的 UTF-8：") + shown +
                  GbkLiteral(u8"（GBK 文字请加 --encoding gbk）")};
}

std::string OutputFailed::Text() const
{
    std::string reason;
    // With errno 0 the reason stays empty, and the message then ends without the colon.
    if (error == EPIPE)
        reason = GbkLiteral(u8"读取的一方已关闭");
    else if (error == ENOSPC)
        reason = GbkLiteral(u8"磁盘已满");
    else if (error != 0)
        reason = Utf8ToGbk(std::strerror(error));
    return GbkLiteral(u8"不能写入标准输出") + (reason.empty() ? "" : GbkLiteral(u8"：") + reason);
}

void Terminal::Check() const
{
    if (!m_out) throw OutputFailed{errno};
}

void Terminal::Line(const std::string& gbk) const
{
    // Cleared first, so that Check does not report an error left over from an earlier call.
    errno = 0;
    m_out << Shown(gbk) << '\n';
    Check();
}

void Terminal::Problem(const std::string& gbk, int status) const
{
    // The `replace` handler puts U+FFFD in place of invalid UTF-8, where the default one would
    // throw out of a message.
    if (m_json)
        m_err << ErrorJson(gbk, status).dump(-1, ' ', false, Json::error_handler_t::replace)
              << '\n';
    else
        m_err << kProgram << Shown(gbk) << '\n';
}

void Terminal::Warning(const std::string& gbk) const
{
    if (m_json)
        m_err << Json{{"warning", GbkToUtf8(gbk)}}.dump(-1, ' ', false,
                                                        Json::error_handler_t::replace)
              << '\n';
    else
        m_err << kProgram << Shown(gbk) << '\n';
}

void Terminal::Refused(const ImportRefusal& refusal) const
{
    if (!m_json) return Problem(refusal.Message());
    Json error = ErrorJson(refusal.Message(), kFailed);
    error["row"] = refusal.row;
    error["column"] = refusal.column;
    error["reason"] = GbkToUtf8(refusal.reason);
    m_err << error.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void Terminal::ProblemAt(const std::string& gbk, std::uint32_t line, std::uint32_t column) const
{
    if (!m_json) return Problem(gbk);
    Json error = ErrorJson(gbk, kFailed);
    error["line"] = line > 0 ? Json(line) : Json(nullptr);
    error["column"] = line > 0 ? Json(column) : Json(nullptr);
    m_err << error.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

void Terminal::Raw(std::string_view text) const
{
    errno = 0;
    m_out << text;
    Check();
}

void Terminal::Print(const Json& value) const
{
    errno = 0;
    m_out << Printed(value);
    Check();
}

void Terminal::PrintArray(std::size_t count, const std::function<Json(std::size_t)>& element) const
{
    // The loop prints the opening bracket with element 0, so an empty array needs its own text.
    // Each element is written and checked before the next is made.
    if (count == 0) return Raw("[]\n");
    for (std::size_t i = 0; i < count; ++i)
        Raw((i ? ",\n  " : "[\n  ") +
            element(i).dump(-1, ' ', false, Json::error_handler_t::replace));
    Raw("\n]\n");
}

void ErrorStreamMessages::Show(const std::string& gbkText)
{
    // A message still held was not the last one, so it goes out as a warning before the new one
    // takes its place.
    Flush();
    m_held = gbkText;
}

void ErrorStreamMessages::Flush()
{
    if (m_held) m_terminal.Warning(*m_held);
    m_held.reset();
}

void ErrorStreamMessages::Refuse(const std::string& fallback)
{
    m_terminal.Problem(m_held.value_or(fallback));
    m_held.reset();
}

}  // namespace corbelle::cli
