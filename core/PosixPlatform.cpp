/*
 * Answers the program's questions to a POSIX system through direct system calls, with no state of
 * its own. Some calls act on the whole process: the stream setup fills descriptors 0 to 2, so it
 * has to run before other files are opened, and reading the file mode briefly changes the umask.
 * Page buffers are mapped and unmapped in pairs, with the caller keeping the size.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/Layout.h"
#include "core/Platform.h"

namespace corbelle {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void PrepareStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // A directory opened for reading refuses every write. open returns the lowest free number,
        // so with only 1 closed it lands on 1 itself and stays there.
        const int standIn = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (standIn >= 0 && standIn != fd) {
            ::dup2(standIn, fd);
            ::close(standIn);
        }
    }
}

std::string EnvironmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::filesystem::path UserAppDataDir()
{
    return {};
}

std::filesystem::path OpenccDataDir()
{
    return CORBELLE_OPENCC_DIR;
}

std::filesystem::path ExecutableDir()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

unsigned NewFileMode()
{
    // The mask can be read only by setting it, hence the second call to restore it; a mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(0666 & ~mask);
}

void* AllocatePages(std::size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Huge pages where the system offers them: a fresh buffer of tens of
    // megabytes would otherwise cost a page fault every 4 KiB of its first use.
    (void)::madvise(p, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // All pages at once rather than one fault at a time.
    (void)::madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
    // Both hints may fail without harm, as untouched pages are still zeroed on first use.
    return p;
}

void AdviseHugePages(void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    // madvise needs a page-aligned start, so address 4100 rounds up to 8192 and the first 4092
    // bytes get no advice.
    const std::uintptr_t aligned = (from + 4095) & ~std::uintptr_t{4095};
    // Without this, a buffer ending before that boundary would make the length below wrap round.
    if (aligned - from >= bytes) return;
    ::madvise(reinterpret_cast<void*>(aligned), bytes - (aligned - from), MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void FreePages(void* pages, std::size_t bytes)
{
    if (pages) ::munmap(pages, bytes);
}

}  // namespace corbelle
