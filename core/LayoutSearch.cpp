#include "core/LayoutSearch.h"

#include <cstdlib>
#include <system_error>

#include "core/Layout.h"

namespace corbelle {

namespace fs = std::filesystem;

namespace {

const char* const kLayoutName = "setting.ini";

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool IsFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

LayoutPlaces CurrentLayoutPlaces(const fs::path& given)
{
    return LayoutPlaces{given, ExecutableDir(), Environment("XDG_CONFIG_HOME"),
                        Environment("HOME")};
}

std::vector<fs::path> LayoutCandidates(const LayoutPlaces& places)
{
    std::vector<fs::path> candidates;
    if (!places.given.empty()) candidates.push_back(places.given);
    candidates.push_back(places.executableDir / kLayoutName);
    // A relative $XDG_CONFIG_HOME is to be ignored, as the base directory
    // rules say; without a home there is no default either.
    fs::path config = places.xdgConfigHome;
    if (!config.is_absolute())
        config = places.home.empty() ? fs::path() : fs::path(places.home) / ".config";
    if (!config.empty()) candidates.push_back(config / "corbelle" / kLayoutName);
    candidates.push_back(
        (places.executableDir / ".." / "share" / "corbelle" / kLayoutName).lexically_normal());
    return candidates;
}

fs::path FindLayout(const LayoutPlaces& places)
{
    if (!places.given.empty()) return places.given;
    const std::vector<fs::path> candidates = LayoutCandidates(places);
    for (const fs::path& candidate : candidates)
        if (IsFile(candidate)) return candidate;
    return places.executableDir / kLayoutName;
}

std::vector<fs::path> LayoutsLookedAt(const LayoutPlaces& places)
{
    if (!places.given.empty()) return {places.given};
    return LayoutCandidates(places);
}

}  // namespace corbelle
