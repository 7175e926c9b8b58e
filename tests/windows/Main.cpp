// The Windows suite's entry: the suite itself, or the child a test starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Platform.h"
#include "tests/windows/SaveKillChild.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = corbelle::ProgramArguments(argc, argv);
    if (!arguments.empty() && arguments[0] == corbelle::kSaveKillChildFlag)
        return corbelle::RunSaveKillChild(arguments);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
