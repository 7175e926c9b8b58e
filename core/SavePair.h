#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/Document.h"
#include "core/Messages.h"

namespace corbelle {

// Reads a pair whole or not at all: every type is checked before any block is
// replaced. False (with a message) when the pair does not fit the layout.
[[nodiscard]] bool LoadSavePair(Document& doc, const std::filesystem::path& dataPath,
                                const std::filesystem::path& indexPath, Messages& messages);

// How the writer puts bytes into a file; tests swap in one that fails.
// Returns bytes written or -1 with errno set, like ::write.
using WriteFunction = std::function<long(int fd, const void* data, std::size_t size)>;

// Writes the blocks as a pair. Both files are written to temporary files beside
// their targets and flushed before either target is touched; an existing target
// becomes NAME.bak when no NAME.bak exists yet. On any failure the user's files
// and backups are as they were, and Error("Cannot create file \"PATH\". REASON")
// (or the text of the step that failed) is raised.
void WriteSavePair(const Document& doc, const std::filesystem::path& dataPath,
                   const std::filesystem::path& indexPath, const WriteFunction& write = {});

}  // namespace corbelle
