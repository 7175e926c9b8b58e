#pragma once

#include <string>
#include <vector>

#include "Document.h"

namespace corbelle {

// What a reference line shows after its padded number when the target record
// does not exist (GBK).
const std::string& MissingTargetMark();

// Record k's number, followed by its label field's text when the type has one.
std::string RecordLabel(const Document& doc, int t, int k);
// The label field's text of record k alone (empty when the type has none).
std::string LabelText(const Document& doc, int t, int k);
// RecordLabel for every record of type t, in order.
std::vector<std::string> RecordLabelList(const Document& doc, int t);

// The line of field f of record k, its name padded to 16 bytes of GBK.
std::string FieldLine(const Document& doc, int t, int k, int f);

}  // namespace corbelle
