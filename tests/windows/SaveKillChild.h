#pragma once

#include <string>
#include <vector>

// The child of SaveKillTest: this program started again with the flag, a
// folder holding R1, the call to die at, and the file layer's two switches.
namespace corbelle {

inline constexpr const char* kSaveKillChildFlag = "--save-killed-at";

struct SaveKillCase {
    const char* what;
    bool linksFail;      // every hard link fails, as on FAT
    bool copiesCheaply;  // the new data file copies what no edit changed
};

// Saves the edit in the folder, dying at the call; the arguments after the
// program's name, the flag first.
int RunSaveKillChild(const std::vector<std::string>& arguments);

}  // namespace corbelle
