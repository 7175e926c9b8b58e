#pragma once

#include <stdexcept>
#include <string>

namespace corbelle {

// An error raised by an operation: an integer that does not parse, a read
// outside a block, a file that cannot be created. The text is GBK, like every
// text the user sees; the operation that raised it has left the document
// unchanged or consistent.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& gbkText) : std::runtime_error(gbkText) {}
    const std::string& Text() const noexcept { return m_text; }

private:
    std::string m_text = what();
};

}  // namespace corbelle
