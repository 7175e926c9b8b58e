// INI reader from memory: the first line of the input names a section and a
// key ("section=key"), the rest is the file.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/Profile.h"
#include "fuzz/FuzzSupport.h"

using namespace corbelle;

namespace {

bool EndsInHalfCharacter(std::string_view value)
{
    std::size_t i = 0;
    while (i < value.size()) {
        const auto b = static_cast<unsigned char>(value[i]);
        i += (b >= 0x81 && b <= 0xFE) ? 2 : 1;
    }
    return i > value.size();
}

void CheckValue(const std::string& value, std::string_view file)
{
    if (value.size() > Profile::kValueLimit) fuzz::Fail("value longer than the limit");
    // A cut value ends on a character boundary; an uncut one is as the file has it.
    if (value.size() >= Profile::kValueLimit - 1 && EndsInHalfCharacter(value) &&
        file.find(value) == std::string_view::npos)
        fuzz::Fail("value cut inside a character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string_view query = input.substr(0, lineEnd);
    const std::string_view file = input.substr(std::min(lineEnd + 1, input.size()));
    const std::size_t equals = std::min(query.find('='), query.size());
    const std::string_view section = query.substr(0, equals);
    const std::string_view key = query.substr(std::min(equals + 1, query.size()));

    const Profile profile = Profile::FromBytes(file);
    for (const auto& [s, k] :
         {std::pair{section, key},
          std::pair{std::string_view("R_Modify"), std::string_view("TypeNumber")}}) {
        if (const auto value = profile.Find(s, k)) {
            CheckValue(*value, file);
            if (profile.GetString(s, k, "default") != *value)
                fuzz::Fail("GetString differs from Find");
        } else if (profile.GetString(s, k, "d \t") != "d") {
            fuzz::Fail("default not trimmed");
        }
    }
    return 0;
}
