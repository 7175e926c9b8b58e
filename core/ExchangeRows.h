#pragma once

// The rows of an import file as its readers hand them on: the exchange's own
// header, not a part of the core's interface.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corbelle::exchange {

using Json = nlohmann::json;

// The most bytes one row of a file may take (a CSV line, a JSON row object).
inline constexpr std::size_t kMaxRowBytes = std::size_t{16} << 20;

// A cell as the file gives it; views stay valid until the row has been handed on.
struct CellIn {
    enum Kind { Text, Integer, Other } kind = Text;
    std::string_view text;        // Text: UTF-8 as the file holds it (CSV need not be valid)
    std::int64_t integer = 0;     // Integer
    bool tooLarge = false;        // Integer: past the signed 64-bit range (`integer` its bits)
    const Json* other = nullptr;  // Other (JSON): the value, an object or a fraction or a literal
};

struct RowCell {
    int column = 0;
    CellIn cell;
};

// A refusal of the file as a whole, or of one row of it (GBK).
struct Refused {
    int row = 0;
    std::string column;  // UTF-8
    std::string reason;
};

// Where a reader hands its rows, in file order. Row numbers are as a refusal
// names them: CSV records counted from the header's 1, JSON rows from 1.
class RowSink {
public:
    virtual ~RowSink() = default;
    // CSV: the header row's cells, once, before any row.
    virtual void Header(const std::vector<std::string_view>& names) = 0;
    // JSON: the column of a key in row `row`, made on its first use; -1 for
    // a key the type has no field for (the row is refused, and goes unread).
    virtual int Column(std::string_view key, int row) = 0;
    virtual void Row(int number, const std::vector<RowCell>& cells) = 0;
    // A row the reader cannot hand on whole (a short row, a row too long).
    virtual void RowFault(Refused fault) = 0;
};

// Both raise Refused for a file that cannot be read as rows at all.
void ReadCsvRows(std::string_view file, RowSink& sink);
void ReadJsonRows(std::string_view file, RowSink& sink);

}  // namespace corbelle::exchange
