#pragma once

#include <string>

#include "core/Document.h"

namespace corbelle {

// Why new records of type t cannot have their first field set to their own
// index ("自动设置第一条目值"), or empty when they can. Decided by the first
// field's kind: a number (plain or a reference) of 1, 2 or 4 bytes is
// numbered in its width; a text, or a number of another width, is not. GBK.
[[nodiscard]] std::string NumberFirstRefusal(const Document& doc, int t);

}  // namespace corbelle
