#include "core/FieldNames.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace corbelle {

std::vector<std::string> UniqueFieldNames(const std::vector<TInfo>& fields)
{
    const std::size_t n = fields.size();
    std::unordered_map<std::string_view, int> uses;
    for (const TInfo& d : fields) ++uses[d.Name];

    std::vector<std::string> names(n);
    std::vector<std::size_t> pending;                     // slots marked, whose new name may clash
    std::unordered_map<std::string, std::size_t> single;  // unmarked name -> slot
    for (std::size_t f = 0; f < n; ++f) {
        if (uses[fields[f].Name] > 1) {
            names[f] = fields[f].Name + "#" + std::to_string(f);
            pending.push_back(f);
        } else {
            names[f] = fields[f].Name;
            single.emplace(names[f], f);
        }
    }
    // Marked names end in "#slot", so they never clash with one another; a
    // single layout name equal to a marked one ("A#1" beside two "A") is
    // marked in turn, and its new name checked the same way.
    while (!pending.empty()) {
        const std::size_t f = pending.back();
        pending.pop_back();
        const auto clash = single.find(names[f]);
        if (clash == single.end()) continue;
        const std::size_t g = clash->second;
        single.erase(clash);
        names[g] += "#" + std::to_string(g);
        pending.push_back(g);
    }
    return names;
}

int FindFieldByUniqueName(const std::vector<std::string>& uniqueNames, std::string_view name)
{
    for (std::size_t f = 0; f < uniqueNames.size(); ++f)
        if (uniqueNames[f] == name) return static_cast<int>(f);
    return -1;
}

}  // namespace corbelle
