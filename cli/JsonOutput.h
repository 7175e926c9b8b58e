#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "core/Compare.h"
#include "core/Document.h"
#include "core/LayoutCheck.h"

namespace corbelle::cli {

// The one shape of corbelle-cli's --json output (docs/cli-json.md): camelCase
// keys, UTF-8 texts, the layout's integers as numbers.
using Json = nlohmann::ordered_json;

[[nodiscard]] Json TypesJson(const Document& doc, bool withRecords);
[[nodiscard]] Json FieldsJson(const Document& doc, int t);
// One element of RecordsJson: {"record", "label"}.
[[nodiscard]] Json RecordJson(const Document& doc, int t, int k);
[[nodiscard]] Json RecordsJson(const Document& doc, int t, const std::vector<int>& records);
[[nodiscard]] Json ShowJson(const Document& doc, int t, int k);
[[nodiscard]] Json GetJson(const Document& doc, int t, int k, int f);
[[nodiscard]] Json DiffJson(const Document& self, const Comparison& comparison);
// The checker's findings: line, column, severity, check, message, type, slot.
[[nodiscard]] Json LintJson(const LayoutCheck& check);
[[nodiscard]] Json MessageJson(const std::string& gbk);
[[nodiscard]] Json ErrorJson(const std::string& gbk, int status);

// A value as printed: an array one element a line, anything else indented.
[[nodiscard]] std::string Printed(const Json& value);

// The plain-text lines of a comparison (GBK), tab-separated: type, record
// label, field, this value, other value; or type, record label and which
// side alone has it.
[[nodiscard]] std::vector<std::string> DiffLines(const Document& self,
                                                 const Comparison& comparison);

}  // namespace corbelle::cli
