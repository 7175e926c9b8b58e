/*
 * Turns the text of a filter into a tree of conditions and tests the records of one type against
 * it. The bytes are cut into characters, the characters into tokens, and a recursive-descent
 * parser builds the nodes, checking field, operator and value against the document's field tables
 * as it goes. Later steps walk the finished tree and read the field bytes anew for each record, so
 * the tree holds field numbers and no record data. A parse error is thrown as a character index
 * and becomes an error result in Parse.
 */
#include "core/RecordFilter.h"
#include "core/FieldCodec.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/ChineseText.h"
#include "core/Encoding.h"
#include "core/FieldDisplay.h"
#include "core/FieldNames.h"
#include "core/IntegerRule.h"
#include "core/Layout.h"
#include "core/RecordSearch.h"

namespace corbelle {

enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Contains };

// Which members count depends on `kind`. Number uses `op` and `number`; Text uses `op`, `big5` and
// `simplified`; TargetLabel uses `target` and the two text forms, its operator being `~` by
// construction.
struct FilterCondition {
    enum class Kind { Number, Text, TargetLabel };
    Kind kind = Kind::Number;
    int field = 0;
    int target = -1;  // the referenced type, for TargetLabel
    CompareOp op = CompareOp::Equal;
    std::int64_t number = 0;
    std::string big5;                     // the typed text as it would be stored
    std::vector<std::string> simplified;  // the typed text as the window would show it
};

// The parser gives All and Any at least two children and Not exactly one; a Condition has none and
// is the only kind whose `condition` is read.
struct FilterNode {
    enum class Kind { All, Any, Not, Condition };
    Kind kind = Kind::Condition;
    std::vector<FilterNode> children;
    FilterCondition condition;
};

namespace {

// Parentheses and 非 nest; deeper than this is refused, so that neither the
// parser nor the evaluation can exhaust the stack.
constexpr int kMaxDepth = 64;

const std::string& Gbk(const char8_t* utf8)
{
    return GbkLiteralOnce(utf8);
}

// The messages, GBK.
const std::string& Message(const char8_t* utf8)
{
    return Gbk(utf8);
}

// One character of the filter's text: where it lies, and what it stands for
// when it is one of the filter's own symbols (full-width forms included).
struct Char {
    std::size_t offset = 0;
    std::size_t length = 1;
    char symbol = 0;  // one of = ! < > ~ ( ) " and the two typographic quotes as '{' '}'
    bool blank = false;
};

// Goes by the first byte alone and does not check the bytes after it; a stray UTF-8 continuation
// byte counts as one character. `i` must lie inside the text. The result is then at least 1, which
// keeps SplitChars moving.
std::size_t CharLength(std::string_view text, std::size_t i, FilterEncoding encoding)
{
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (encoding == FilterEncoding::Gbk) {
        if (b >= 0x81 && b <= 0xFE) n = 2;
    } else if (b >= 0xF0) {
        n = 4;
    } else if (b >= 0xE0) {
        n = 3;
    } else if (b >= 0xC0) {
        n = 2;
    }
    // A character cut off by the end of the text is shortened: a GBK lead byte in last place gives
    // min(2, 1) = 1.
    return std::min(n, text.size() - i);
}

// The characters cover the text without gaps, so an index into the result can be turned into a
// byte offset. Symbols are looked for on whole characters because the second byte of a GBK
// character can have the value of `~` (0x7E).
std::vector<Char> SplitChars(std::string_view text, FilterEncoding encoding)
{
    struct Wide {
        const char8_t* utf8;
        char symbol;
        bool blank;
    };
    static constexpr Wide kWide[] = {
        {u8"\u3000", 0, true}, {u8"＝", '=', false}, {u8"！", '!', false}, {u8"＜", '<', false},
        {u8"＞", '>', false},  {u8"～", '~', false}, {u8"（", '(', false}, {u8"）", ')', false},
        {u8"“", '{', false},   {u8"”", '}', false},
    };
    std::vector<Char> chars;
    for (std::size_t i = 0; i < text.size();) {
        Char c;
        c.offset = i;
        c.length = CharLength(text, i, encoding);
        const std::string_view bytes = text.substr(i, c.length);
        if (c.length == 1) {
            const char b = bytes[0];
            c.blank = b == ' ' || b == '\t' || b == '\r' || b == '\n';
            // strchr also finds the zero that ends its list, hence the test for a zero byte. ASCII
            // braces are not in the list, so a typed `{` stays ordinary text and cannot pass for a
            // typographic quote.
            if (std::strchr("=!<>~()\"", b) && b != 0) c.symbol = b;
        } else {
            for (const Wide& w : kWide) {
                // The view is still used after this statement, so Gbk has to return a reference to
                // a lasting string, not a temporary.
                const std::string_view form =
                    encoding == FilterEncoding::Gbk
                        ? std::string_view(Gbk(w.utf8))
                        : std::string_view(reinterpret_cast<const char*>(w.utf8));
                if (bytes == form) {
                    c.symbol = w.symbol;
                    c.blank = w.blank;
                }
            }
        }
        chars.push_back(c);
        i += c.length;
    }
    return chars;
}

struct Token {
    enum class Kind { Word, Quoted, Open, Close, Op, End };
    Kind kind = Kind::End;
    std::size_t first = 0;  // index of its first character
    std::string text;       // a word's or a quoted text's bytes, GBK
    CompareOp op = CompareOp::Equal;
    // Set for bare words only, so a quoted "or" can still name a field.
    bool keywordAnd = false, keywordOr = false, keywordNot = false;
};

struct ParseFailure {
    std::size_t at;  // character index
    std::string message;
};

// Any is a chain of All joined by 或, All a chain of Unary joined by 且, so 且 binds tighter: `a = 1
// 或 b = 2 且 c = 3` means a = 1 或 (b = 2 且 c = 3). Each grammar method starts with m_token on its
// first token and leaves it on the token after its last. The document and the text are only
// referred to and must outlive the parser.
class Parser {
public:
    Parser(const Document& doc, int t, std::string_view text, FilterEncoding encoding)
        : m_doc(doc),
          m_type(t),
          m_text(text),
          m_encoding(encoding),
          m_chars(SplitChars(text, encoding)),
          m_names(doc.HasType(t) ? UniqueFieldNames(doc.FieldTables[t])
                                 : std::vector<std::string>{})
    {
    }

    // An empty text is an error, not a filter that accepts everything: Condition finds the End
    // token where a field name is due.
    FilterNode Whole()
    {
        Next();
        FilterNode root = Any(0);
        // Any returns at the first token that cannot continue the expression, so whatever stands
        // here besides the end is left over, as the second `b` in `a = 1 b = 2`.
        if (m_token.kind == Token::Kind::Close) Fail(Message(u8"多余的右括号"));
        if (m_token.kind != Token::Kind::End) Fail(Message(u8"这里应是“且”“或”或者结尾"));
        return root;
    }

    // An index past the last character gives the length of the text, which serves both errors at
    // the end and the open end of Bytes.
    std::size_t Offset(std::size_t charIndex) const
    {
        return charIndex < m_chars.size() ? m_chars[charIndex].offset : m_text.size();
    }

private:
    // Blames the current token. A caller that wants to point at an earlier one sets m_token.first
    // before the call.
    [[noreturn]] void Fail(const std::string& message)
    {
        throw ParseFailure{m_token.first, message};
    }

    std::string ToGbk(std::string_view bytes) const
    {
        return m_encoding == FilterEncoding::Gbk ? std::string(bytes) : Utf8ToGbk(bytes);
    }

    // `ascii` must be given in lower case, since only the letters of `word` are folded. The sizes
    // are compared first because std::equal would otherwise read past the shorter text.
    static bool IsKeyword(const std::string& word, std::string_view ascii, const char8_t* chinese)
    {
        if (word == Gbk(chinese)) return true;
        return word.size() == ascii.size() &&
               std::equal(word.begin(), word.end(), ascii.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
               });
    }

    // Replaces m_token with the token at m_pos, after any blanks, so that errors point at a
    // visible character or at the end.
    void Next()
    {
        std::size_t i = m_pos;
        while (i < m_chars.size() && m_chars[i].blank) ++i;
        m_token = Token{};
        m_token.first = i;
        if (i == m_chars.size()) {
            m_token.kind = Token::Kind::End;
            m_pos = i;
            return;
        }
        const char s = m_chars[i].symbol;
        if (s == '(' || s == ')') {
            m_token.kind = s == '(' ? Token::Kind::Open : Token::Kind::Close;
            m_pos = i + 1;
            return;
        }
        if (s == '"' || s == '{') {
            ReadQuoted(i);
            return;
        }
        if (s == '}') {
            m_pos = i;
            Fail(Message(u8"多余的引号"));
        }
        if (s == '=' || s == '!' || s == '<' || s == '>' || s == '~') {
            ReadOp(i);
            return;
        }
        // A word ends only at a blank or a symbol. The Chinese keywords are neither, so `50且` is
        // one word and 且 needs a blank or a bracket next to it.
        std::size_t end = i;
        while (end < m_chars.size() && !m_chars[end].blank && m_chars[end].symbol == 0) ++end;
        m_token.kind = Token::Kind::Word;
        m_token.text = ToGbk(Bytes(i, end));
        m_token.keywordAnd = IsKeyword(m_token.text, "and", u8"且");
        m_token.keywordOr = IsKeyword(m_token.text, "or", u8"或");
        m_token.keywordNot = IsKeyword(m_token.text, "not", u8"非");
        m_pos = end;
    }

    std::string_view Bytes(std::size_t first, std::size_t end) const
    {
        const std::size_t from = Offset(first);
        return m_text.substr(from, Offset(end) - from);
    }

    // "..." with "" for a quote inside, or “...”.
    void ReadQuoted(std::size_t i)
    {
        // Each style closes only with its own mark, so a `"` inside “...” is plain text, and so
        // are typographic quotes inside "...".
        const bool typographic = m_chars[i].symbol == '{';
        std::string raw;
        std::size_t j = i + 1;
        for (;; ++j) {
            // m_token.first still holds the opening quote, so that is the place reported.
            if (j == m_chars.size()) Fail(Message(u8"引号没有结束"));
            const char s = m_chars[j].symbol;
            if (typographic && s == '}') break;
            if (!typographic && s == '"') {
                // Two quotes in a row stand for one: `"a""b"` yields a"b. The extra step here and
                // the loop's own step pass both.
                if (j + 1 < m_chars.size() && m_chars[j + 1].symbol == '"') {
                    raw += '"';
                    ++j;
                    continue;
                }
                break;
            }
            raw.append(Bytes(j, j + 1));
        }
        m_token.kind = Token::Kind::Quoted;
        // The text is gathered in the filter's encoding and converted once, as a whole.
        m_token.text = ToGbk(raw);
        m_pos = j + 1;
    }

    // Works on symbols, so full-width and ASCII forms may be mixed within one operator. The two
    // characters must touch: `> =` is read as `>`, and the `=` then stands where a value is due.
    void ReadOp(std::size_t i)
    {
        const char a = m_chars[i].symbol;
        const char b = i + 1 < m_chars.size() ? m_chars[i + 1].symbol : 0;
        m_token.kind = Token::Kind::Op;
        std::size_t length = 1;
        if (a == '=' && b == '=') {
            m_token.op = CompareOp::Equal;
            length = 2;
        } else if (a == '=') {
            m_token.op = CompareOp::Equal;
        } else if (a == '!' && b == '=') {
            m_token.op = CompareOp::NotEqual;
            length = 2;
        } else if (a == '<' && b == '>') {
            m_token.op = CompareOp::NotEqual;
            length = 2;
        } else if (a == '<') {
            m_token.op = b == '=' ? CompareOp::LessEqual : CompareOp::Less;
            length = b == '=' ? 2 : 1;
        } else if (a == '>') {
            m_token.op = b == '=' ? CompareOp::GreaterEqual : CompareOp::Greater;
            length = b == '=' ? 2 : 1;
        } else if (a == '~') {
            m_token.op = CompareOp::Contains;
        } else {
            Fail(Message(u8"“!”后应是“=”"));
        }
        m_pos = i + length;
    }

    FilterNode Any(int depth)
    {
        FilterNode first = All(depth);
        // A lone operand is returned as it is, without an Any node around it.
        if (!m_token.keywordOr) return first;
        FilterNode any;
        any.kind = FilterNode::Kind::Any;
        any.children.push_back(std::move(first));
        while (m_token.keywordOr) {
            Next();
            any.children.push_back(All(depth));
        }
        return any;
    }

    FilterNode All(int depth)
    {
        FilterNode first = Unary(depth);
        if (!m_token.keywordAnd) return first;
        FilterNode all;
        all.kind = FilterNode::Kind::All;
        all.children.push_back(std::move(first));
        while (m_token.keywordAnd) {
            Next();
            all.children.push_back(Unary(depth));
        }
        return all;
    }

    // 非 applies to the next condition or bracket only: `非 a = 1 且 b = 2` negates just a = 1.
    // `depth` counts the brackets and 非 around this point; 63 nested ones parse and the 64th
    // fails.
    FilterNode Unary(int depth)
    {
        if (depth >= kMaxDepth) Fail(Message(u8"括号或“非”套得太深"));
        if (m_token.keywordNot) {
            Next();
            FilterNode negation;
            negation.kind = FilterNode::Kind::Not;
            negation.children.push_back(Unary(depth + 1));
            return negation;
        }
        if (m_token.kind == Token::Kind::Open) {
            Next();
            FilterNode inner = Any(depth + 1);
            if (m_token.kind != Token::Kind::Close) Fail(Message(u8"缺少右括号"));
            Next();
            return inner;
        }
        return Condition();
    }

    // Reads field, operator and value, and settles by the field's kind how they will be compared,
    // so that evaluation needs no further checks of the operator.
    FilterNode Condition()
    {
        // 非 needs no test here because Unary has already consumed it.
        if (m_token.kind == Token::Kind::End || m_token.kind == Token::Kind::Close ||
            m_token.kind == Token::Kind::Op || m_token.keywordAnd || m_token.keywordOr)
            Fail(Message(u8"缺少字段名"));
        const int f = FindFieldByUniqueName(m_names, m_token.text);
        if (f < 0) Fail(Message(u8"没有这个字段：") + m_token.text);
        const TInfo& d = m_doc.FieldTables[m_type][f];
        // The kind of the field is judged only after the value has been read; the places of field
        // and operator are kept so that those errors can point back at them.
        const std::size_t fieldAt = m_token.first;
        Next();
        if (m_token.kind != Token::Kind::Op) Fail(Message(u8"缺少比较符（= != < <= > >= ~）"));
        FilterNode node;
        FilterCondition& c = node.condition;
        c.field = f;
        c.op = m_token.op;
        const std::size_t opAt = m_token.first;
        Next();
        // Keywords are not refused here: straight after an operator, a bare `and` is the text to
        // compare with.
        if (m_token.kind != Token::Kind::Word && m_token.kind != Token::Kind::Quoted)
            Fail(Message(u8"缺少要比较的值"));
        // Refers into m_token, so it is valid only until the next call of Next.
        const std::string& value = m_token.text;

        const FieldKind kind = Kind(d);
        if (kind.IsEmpty()) {
            m_token.first = fieldAt;
            Fail(Message(u8"这个字段没有值"));
        }
        const bool ordering =
            c.op != CompareOp::Equal && c.op != CompareOp::NotEqual && c.op != CompareOp::Contains;
        if (kind.IsText()) {
            if (ordering) {
                m_token.first = opAt;
                Fail(Message(u8"文本只能用 = != ~ 比较"));
            }
            c.kind = FilterCondition::Kind::Text;
            c.big5 = ToTraditionalBig5(value);
            c.simplified = SearchForms(value);
        } else if (!kind.Editable()) {
            m_token.first = fieldAt;
            Fail(Message(u8"这个字段不是 1、2 或 4 字节的数，不能比较"));
        } else if (c.op == CompareOp::Contains) {
            // `~` on a reference searches the label of the record pointed at; a plain number has
            // no such text.
            if (!kind.IsReference()) {
                m_token.first = opAt;
                Fail(Message(u8"数只能用 = != < <= > >= 比较"));
            }
            c.kind = FilterCondition::Kind::TargetLabel;
            c.target = kind.target;
            c.big5 = ToTraditionalBig5(value);
            c.simplified = SearchForms(value);
        } else {
            const std::optional<std::int32_t> number = TryParseInteger(value);
            if (!number) {
                if (kind.IsReference()) Fail(Message(u8"引用按编号比较；按所指记录的名字找请用 ~"));
                Fail("'" + value + "' is not a valid integer value");
            }
            c.kind = FilterCondition::Kind::Number;
            c.number = *number;
        }
        // Moves past the value, so that All and Any see the keyword, bracket or end that follows.
        Next();
        return node;
    }

    const Document& m_doc;
    int m_type;
    std::string_view m_text;
    FilterEncoding m_encoding;
    std::vector<Char> m_chars;
    // In the order of the type's field table: Condition uses a position found here as the field
    // number.
    std::vector<std::string> m_names;
    std::size_t m_pos = 0;
    // The token the grammar methods decide on; m_pos already lies behind it.
    Token m_token;
};

// Field f of record k when it has bytes and they lie wholly inside the
// record and the block.
const std::uint8_t* FieldAt(const Document& doc, int t, int k, int f)
{
    if (!doc.HasField(t, f) || doc.FieldTables[t][f].Size <= 0) return nullptr;
    return FindFieldBytes(doc, t, k, f);
}

// A text field's stored characters, up to its first zero byte.
std::string_view StoredText(const std::uint8_t* bytes, int size)
{
    const std::string_view all(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(size));
    // Without a zero byte find returns npos, and min then keeps the full width of the field.
    return all.substr(0, std::min(all.find('\0'), all.size()));
}

// Whether stored Big5 text holds (or with `whole` equals) the typed text.
// One simplified character may stand for several traditional ones and the
// stored text may use a variant (祕 for 秘), so the text matches when either its
// stored characters hold the typed text's traditional form or the simplified
// text the window shows holds the typed text's simplified form.
bool TextMatches(std::string_view stored, const FilterCondition& c, bool whole)
{
    // The stored bytes are tried first, and the conversion below is done only when they do not
    // match. With `~`, an empty typed text matches any stored text, as SearchForms keeps the typed
    // form and ContainsCharacters accepts an empty part.
    if (whole ? stored == c.big5 : ContainsCharacters(stored, c.big5)) return true;
    const std::string shown = ToSimplifiedGbk(stored);
    return std::any_of(c.simplified.begin(), c.simplified.end(), [&](const std::string& form) {
        return whole ? shown == form : ContainsCharacters(shown, form);
    });
}

bool Compare(std::int64_t a, CompareOp op, std::int64_t b)
{
    switch (op) {
        case CompareOp::Equal:
            return a == b;
        case CompareOp::NotEqual:
            return a != b;
        case CompareOp::Less:
            return a < b;
        case CompareOp::LessEqual:
            return a <= b;
        case CompareOp::Greater:
            return a > b;
        case CompareOp::GreaterEqual:
            return a >= b;
        // The parser uses `~` for text and label conditions only, so a Number condition does not
        // get here.
        case CompareOp::Contains:
            return false;
    }
    return false;
}

// A field that cannot be read fails every operator, `!=` included, but a 非 outside turns that
// failure into a match: for such a record `武器 != 21` is false and `非 武器 = 21` is true.
bool Meets(const FilterCondition& c, const Document& doc, int t, int k)
{
    const std::uint8_t* bytes = FieldAt(doc, t, k, c.field);
    if (!bytes) return false;
    const int size = doc.FieldTables[t][c.field].Size;
    switch (c.kind) {
        case FilterCondition::Kind::Text: {
            const std::string_view text = StoredText(bytes, size);
            if (c.op == CompareOp::Contains) return TextMatches(text, c, false);
            // For `!=` the right side is false, so the condition holds exactly when the whole text
            // does not match.
            return TextMatches(text, c, true) == (c.op == CompareOp::Equal);
        }
        case FilterCondition::Kind::TargetLabel: {
            const std::optional<std::int32_t> v = NumericFieldValue(bytes, size);
            // The stored number is used as a record index of the target type, so it is checked
            // first; a reference that points at no record matches nothing.
            if (!v || !doc.HasRecord(c.target, *v)) return false;
            const int a = FindLabelField(doc, c.target);
            const std::uint8_t* label = a >= 0 ? FieldAt(doc, c.target, *v, a) : nullptr;
            if (!label) return false;
            return TextMatches(StoredText(label, doc.FieldTables[c.target][a].Size), c, false);
        }
        case FilterCondition::Kind::Number: {
            const std::optional<std::int32_t> v = NumericFieldValue(bytes, size);
            return v && Compare(*v, c.op, c.number);
        }
    }
    return false;
}

// All and Any stop at the first child that decides the result. The recursion is bounded because
// the parser limits nesting to kMaxDepth.
bool Evaluate(const FilterNode& node, const Document& doc, int t, int k)
{
    switch (node.kind) {
        case FilterNode::Kind::All:
            return std::all_of(node.children.begin(), node.children.end(),
                               [&](const FilterNode& n) { return Evaluate(n, doc, t, k); });
        case FilterNode::Kind::Any:
            return std::any_of(node.children.begin(), node.children.end(),
                               [&](const FilterNode& n) { return Evaluate(n, doc, t, k); });
        case FilterNode::Kind::Not:
            return !Evaluate(node.children.front(), doc, t, k);
        case FilterNode::Kind::Condition:
            return Meets(node.condition, doc, t, k);
    }
    return false;
}

}  // namespace

std::string FilterErrorText(const FilterError& error)
{
    // Columns count from 0 and the message from 1: column 4 reads "第 5 个字符处".
    return Gbk(u8"第 ") + std::to_string(error.column + 1) + Gbk(u8" 个字符处：") + error.message;
}

RecordFilter::Parsed RecordFilter::Parse(const Document& doc, int t, std::string_view text,
                                         FilterEncoding encoding)
{
    Parsed parsed;
    // Has to come before parsing, since the parser indexes the field tables with t. The error
    // keeps its default place, the start of the text.
    if (!doc.HasType(t)) {
        parsed.error.message = Message(u8"没有这个类型");
        return parsed;
    }
    // Declared outside the try block because the handler still needs it to turn the character
    // index into a byte offset.
    Parser parser(doc, t, text, encoding);
    try {
        // Copies of the filter share this tree, which is constant once the filter holds it.
        auto root = std::make_shared<FilterNode>(parser.Whole());
        parsed.filter = RecordFilter(t, std::move(root));
    } catch (const ParseFailure& failure) {
        parsed.error.column = failure.at;
        // With a field 等级, the text `等级 >` lacks a value at column 4, which is byte 8 in UTF-8 and
        // byte 6 in GBK.
        parsed.error.byteOffset = parser.Offset(failure.at);
        parsed.error.message = failure.message;
    }
    return parsed;
}

bool RecordFilter::Matches(const Document& doc, int k) const
{
    // A filter that has been moved from has no tree and matches nothing.
    return m_root && Evaluate(*m_root, doc, m_type, k);
}

// Walks the tree with its own stack and lists each field once. The last child is visited first, so
// the fields do not come in the order they were typed.
std::vector<int> RecordFilter::TargetLabelFields() const
{
    std::vector<int> fields;
    std::vector<const FilterNode*> pending;
    if (m_root) pending.push_back(m_root.get());
    while (!pending.empty()) {
        const FilterNode* node = pending.back();
        pending.pop_back();
        for (const FilterNode& child : node->children) pending.push_back(&child);
        const FilterCondition& c = node->condition;
        if (node->kind == FilterNode::Kind::Condition &&
            c.kind == FilterCondition::Kind::TargetLabel &&
            std::find(fields.begin(), fields.end(), c.field) == fields.end())
            fields.push_back(c.field);
    }
    return fields;
}

std::vector<int> RecordFilter::Select(const Document& doc) const
{
    std::vector<int> records;
    // The document may differ from the one the filter was parsed with, so the type is checked
    // again before its record count is read.
    if (!doc.HasType(m_type)) return records;
    for (int k = 0; k < doc.RecordCounts[m_type]; ++k)
        if (Matches(doc, k)) records.push_back(k);
    return records;
}

}  // namespace corbelle
