#pragma once

#include <cstdint>
#include <string>

#include "core/Document.h"

namespace corbelle::edit_text {

// Every text an edit shows, refuses with or names its step by (GBK), in one
// place. The texts the editor has always shown ("Wrong Number", "范围错误",
// "赋值完成" …) stay word for word; the project's own are Chinese.

// --- Refusals of the edits ---
[[nodiscard]] const std::string& WrongNumber();
[[nodiscard]] const std::string& RangeError();
[[nodiscard]] const std::string& OperatorError();
[[nodiscard]] const std::string& DivisionByZero();
[[nodiscard]] const std::string& StreamReadError();
[[nodiscard]] const std::string& StringLength();
[[nodiscard]] std::string NoItems(int t);
[[nodiscard]] std::string TypeZeroKept();
[[nodiscard]] std::string PairWouldPass(std::int64_t records);
[[nodiscard]] std::string NegativeAppend(int records);
[[nodiscard]] std::string NoRecords(int t, int first, int last);
[[nodiscard]] std::string WrongWriteLength(int t, int f, int size, std::size_t given);
[[nodiscard]] std::string RecordsOutsideBlock(int t);

// --- Where a field is not ---
[[nodiscard]] std::string NoType(int t);
[[nodiscard]] std::string NoField(int t, int f);
[[nodiscard]] std::string NoRecord(int t, int k);
[[nodiscard]] std::string FieldOutsideRecord(int t, int f);
[[nodiscard]] std::string FieldOutsideBlock(int t, int k, int f);
[[nodiscard]] std::string BytesOutsideRecord(int t, std::int64_t offset, std::size_t count);

// --- What a field cannot take ---
[[nodiscard]] std::string NumberRange(int width, std::int64_t low, std::int64_t high);
[[nodiscard]] std::string NoTarget(std::int64_t record, int type);
[[nodiscard]] std::string TargetTooFar(std::int64_t record, int width);
// `f` below 0: the field is not named.
[[nodiscard]] std::string EmptySlot(int f);
[[nodiscard]] std::string OtherWidth(int f, int width);
[[nodiscard]] std::string NotHexDigits(const std::string& gbkDigits);
[[nodiscard]] std::string OddHexDigits(const std::string& gbkDigits);

// --- What a done edit says ---
[[nodiscard]] const std::string& AssignDone();
[[nodiscard]] std::string Added(const Document& doc, int t, int n);
[[nodiscard]] std::string Deleted(const Document& doc, int t, int n);

// --- Step names, as the menu shows them after 撤销 or 重做 ---
[[nodiscard]] std::string FieldStep(const std::string& fieldName);
[[nodiscard]] std::string AssignStep(std::int64_t fields);
[[nodiscard]] std::string AppendStep(int n);
[[nodiscard]] std::string DeleteStep(int n);
[[nodiscard]] std::string BytesStep(std::size_t n);

}  // namespace corbelle::edit_text
