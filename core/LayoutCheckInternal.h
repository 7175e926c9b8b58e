// The layout checker's one class, shared by the files that hold its checks:
// those of the lines and keys as written, and those of the tables the reader built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/LayoutCheck.h"
#include "core/LayoutFile.h"
#include "core/Profile.h"

namespace corbelle::layoutcheck {

// The checker's texts in GBK, each converted once.
std::string G(const char8_t* utf8);
std::string N(std::int64_t n);

class Checker {
public:
    Checker(LayoutCheck& out, const LayoutFile& file) : m_out(out), m_file(file) {}

    void Run();

private:
    // A finding at `offset` of the file's bytes, on the line of record entry `entry`.
    void At(std::size_t entry, std::size_t offset, Severity severity, const char* check,
            std::string message, int type = -1, int slot = -1)
    {
        if (Full(check, severity)) return;
        const ProfileRecord& record = m_file.Record();
        Add({severity, check, std::move(message), record.Line(entry), record.Column(offset), type,
             slot});
    }
    // A finding at the start of the value of record entry `entry`.
    void AtValue(std::size_t entry, Severity severity, const char* check, std::string message,
                 int type = -1, int slot = -1)
    {
        At(entry, ValueOffset(entry), severity, check, std::move(message), type, slot);
    }
    void AtEntry(std::size_t entry, Severity severity, const char* check, std::string message,
                 int type = -1, int slot = -1)
    {
        At(entry, m_file.Record()[entry].start, severity, check, std::move(message), type, slot);
    }
    // A finding at token `token` of data(t,k); at the key's place when the line
    // has fewer tokens, at the type's TypeDataItem line when the key is missing.
    void AtToken(int t, std::int64_t k, std::size_t token, Severity severity, const char* check,
                 std::string message, int slot = -1)
    {
        if (Full(check, severity)) return;
        const std::optional<std::size_t> entry = m_file.DataEntry(t, k);
        if (!entry) return AtType(t, severity, check, std::move(message), slot);
        const std::string_view value = m_file.Value(entry).value_or("");
        const DataTokens tokens(value);
        std::size_t offset = static_cast<std::size_t>(value.data() - m_file.Bytes().data());
        if (token < tokens.count)
            offset += tokens.Start(token);
        else
            offset += value.size();
        At(*entry, offset, severity, check, std::move(message), t, slot);
    }
    // A finding about a whole type: at its TypeDataItem value, or without a place.
    void AtType(int t, Severity severity, const char* check, std::string message, int slot = -1)
    {
        if (const auto entry = m_file.TypeDataItemEntry(t))
            return AtValue(*entry, severity, check, std::move(message), t, slot);
        Add({severity, check, std::move(message), 0, 0, t, slot});
    }
    // Whether `check` has all the findings it lists: then this one is only
    // counted, and its place and text need not be worked out.
    bool Full(std::string_view check, Severity severity)
    {
        const auto it = m_counts.find(check);
        if (it == m_counts.end() || it->second < kFindingsPerCheck) return false;
        ++it->second;
        m_more[it->first] = severity;
        return true;
    }
    void Add(Finding finding)
    {
        std::size_t& count = m_counts[finding.check];
        if (++count > kFindingsPerCheck) {
            m_more[finding.check] = finding.severity;
            return;
        }
        m_out.findings.push_back(std::move(finding));
    }

    std::size_t ValueOffset(std::size_t entry) const
    {
        const std::string_view value = m_file.Record().LineAt(entry).value;
        if (value.empty()) {
            // An empty value: the place after the '='.
            const std::size_t start = m_file.Record()[entry].start;
            const std::size_t equals = m_file.Bytes().find('=', start);
            return equals == std::string_view::npos ? start : equals + 1;
        }
        return static_cast<std::size_t>(value.data() - m_file.Bytes().data());
    }
    std::string KeyName(std::size_t entry) const
    {
        return std::string(m_file.Record().LineAt(entry).name);
    }
    std::string LineRef(std::size_t entry) const
    {
        return G(u8"第 ") + N(m_file.Record().Line(entry)) + G(u8" 行");
    }

    void ReadIt();
    void NoTypes();
    void Stopped(const LayoutTrace::Stop& stop);
    void Refused(const LayoutTrace::Refused& r);
    void CheckLines();
    void CheckKey(std::size_t entry);
    void LinePastCount(std::size_t entry, int type, std::int64_t k);
    void CheckTypes();
    void CheckType(int t);
    void CheckFields(int t);
    void CheckNames(int t);
    void Finish();

    // The data line that placed slot f of type t.
    std::int64_t LineOfSlot(int t, std::int64_t f) const;

    LayoutCheck& m_out;
    const LayoutFile& m_file;
    LayoutTrace m_trace;
    struct TypeFacts {
        std::int32_t lineCount = 0;
        bool refused = false;
        std::int64_t reach = 0;  // past the furthest line a group reads
        std::int64_t split = 0;  // the first lines the reader split
    };
    std::vector<std::uint64_t> m_oddTokens;  // LayoutTrace::oddTokens, sorted
    std::vector<TypeFacts> m_types;          // by type
    std::string m_stopText;
    int m_typeCount = 0;
    std::map<std::string, std::size_t, std::less<>> m_counts;
    std::map<std::string, Severity> m_more;
};

}  // namespace corbelle::layoutcheck
