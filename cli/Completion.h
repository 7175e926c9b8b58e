#pragma once

#include <string>
#include <vector>

namespace corbelle::cli {

// What the shell completion offers for a command line (`words`: the words
// after the program's name, the last one being completed, perhaps empty), one
// candidate a line as the completion scripts in dist/completion/ read it:
//   WORD<TAB>DESCRIPTION      a word that replaces the one completed
//   :files PREFIX<TAB>EXT...  file names, those ending in one of EXT (any
//                             case; none: any file), each after PREFIX
// Candidates come from the tables the parser runs on, and type numbers from
// the layout the line names (or the one found as the commands find it).
[[nodiscard]] std::string CompletionLines(const std::vector<std::string>& words);

}  // namespace corbelle::cli
