#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "cli/JsonOutput.h"
#include "core/Document.h"
#include "core/ValueScan.h"

namespace corbelle::cli {

// What a result of `scan --json` asked: its query object as written, and what
// a narrowing step needs of it.
struct ScanResultHead {
    Json query;
    bool text = false;
};

// Reads a result of `scan --json` as it goes, so that a file of millions of
// hits is never held: `head` once its layout has been checked against
// `layout` and its query read, then `hit` for each hit in file order, with
// the value it showed (GBK, for a text). Throws Refusal for a file of another
// layout ("这个结果文件来自另一个布局") or one that is not such a result.
void ReadScanResult(const std::filesystem::path& path, const Document& layout,
                    const std::function<void(const ScanResultHead&)>& head,
                    const std::function<void(ScanHit, const std::string& shownGbk)>& hit);

}  // namespace corbelle::cli
