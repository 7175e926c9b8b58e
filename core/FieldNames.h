#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Document.h"

namespace corbelle {

// The names by which exports, imports and the record filter call the fields of
// a type, slot by slot (GBK). A name the layout gives to one slot stays as it
// is; a name shared by several slots gets "#" and its slot on every occurrence
// ("技能#12"), so that no field is named after its neighbour. A layout name
// that already reads like such a marked name and would clash with one is
// marked too, so every name of the result is distinct.
std::vector<std::string> UniqueFieldNames(const std::vector<TInfo>& fields);

// The slot whose unique name is `name`, or -1.
int FindFieldByUniqueName(const std::vector<std::string>& uniqueNames, std::string_view name);

}  // namespace corbelle
