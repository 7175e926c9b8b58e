/*
 * Works out where the layout file may be and picks the one to read. CurrentLayoutPlaces gathers
 * the folders, LayoutCandidates turns them into an ordered list, and FindLayout takes the first
 * entry that exists.
 */
#include "core/LayoutSearch.h"

#include <system_error>

#include "core/Layout.h"
#include "core/Platform.h"

namespace corbelle {

namespace fs = std::filesystem;

namespace {

const char* const kLayoutName = "setting.ini";

bool IsFile(const fs::path& path)
{
    std::error_code ec;
    // With an error code, an unreadable path counts as no file instead of raising an exception.
    return fs::is_regular_file(path, ec);
}

}  // namespace

LayoutPlaces CurrentLayoutPlaces(const fs::path& given)
{
    return LayoutPlaces{given, ExecutableDir(), EnvironmentText("XDG_CONFIG_HOME"),
                        EnvironmentText("HOME"), UserAppDataDir()};
}

std::vector<fs::path> LayoutCandidates(const LayoutPlaces& places)
{
    std::vector<fs::path> candidates;
    if (!places.given.empty()) candidates.push_back(places.given);
    candidates.push_back(places.executableDir / kLayoutName);
    // A relative $XDG_CONFIG_HOME is to be ignored, as the base directory
    // rules say; without a home there is no default either.
    fs::path config = PathFromUtf8(places.xdgConfigHome);
    if (!places.appData.empty())
        config = places.appData;
    else if (!config.is_absolute())
        config = places.home.empty() ? fs::path() : PathFromUtf8(places.home) / ".config";
    // An empty folder must be skipped, or the joined path would be relative to the working
    // directory.
    if (!config.empty()) candidates.push_back(config / "corbelle" / kLayoutName);
    // Normalizing works on the text alone: /opt/app/bin leads to
    // /opt/app/share/corbelle/setting.ini.
    candidates.push_back(
        (places.executableDir / ".." / "share" / "corbelle" / kLayoutName).lexically_normal());
    return candidates;
}

fs::path FindLayout(const LayoutPlaces& places)
{
    // Returned without testing that it exists.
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
