#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corbelle {

// What the layout search looks at, as the command line and the environment
// give it; tests fill it in themselves.
struct LayoutPlaces {
    std::filesystem::path given;  // --layout, or empty
    std::filesystem::path executableDir;
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME, or empty
    std::string home;           // $HOME, or empty
    // The system's own per-user application folder (%APPDATA% on Windows),
    // which takes the place of the XDG folders where there is one.
    std::filesystem::path appData;
};

// The places of the running program: its own folder and the environment.
[[nodiscard]] LayoutPlaces CurrentLayoutPlaces(const std::filesystem::path& given = {});

// The files tried, in order: the given one; setting.ini beside the executable;
// corbelle/setting.ini in the user's configuration folder (%APPDATA% where
// the system has it, else $XDG_CONFIG_HOME when it is an absolute path,
// ~/.config otherwise); the installed sample
// layout, share/corbelle/setting.ini beside the executable's bin folder.
[[nodiscard]] std::vector<std::filesystem::path> LayoutCandidates(const LayoutPlaces& places);

// The layout to read. A given file is always the answer, found or not, so
// that a mistyped --layout is reported instead of quietly replaced by another
// layout. Otherwise the first candidate that is a file; when none is, the one
// beside the executable, whose reading then reports it missing.
[[nodiscard]] std::filesystem::path FindLayout(const LayoutPlaces& places);

// The files FindLayout looks at: the given one alone, or every candidate.
[[nodiscard]] std::vector<std::filesystem::path> LayoutsLookedAt(const LayoutPlaces& places);

}  // namespace corbelle
