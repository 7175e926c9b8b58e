// A save killed at a chosen call of the file layer, on Windows: the save runs
// in a child process (this program, started again by CreateProcessW) whose
// file layer ends it with TerminateProcess on entering that call, as the
// POSIX suite's fork and SIGKILL do. The next read then finds the old pair or
// the new, whole, with nothing of the save left over.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ChangedRanges.h"
#include "core/Document.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/Platform.h"
#include "core/SavePair.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestSupport.h"
#include "tests/windows/SaveKillChild.h"

namespace corbelle {

namespace fs = std::filesystem;

namespace {

// Four pages of the first type, so that a save that copies copies the middle
// pages.
const std::string kOldData = test::Letters(12288 + 6 + 12);
const std::string kOldIndex = test::Index({12288, 12294, 12306});
const std::string kNewRecord = "NEWREC";
const std::string kNewData = "Z" + kOldData.substr(1) + kNewRecord;
const std::string kNewIndex = test::Index({12288, 12294, 12312});

test::FaultyFiles Files(const SaveKillCase& c)
{
    test::FaultyFiles files;
    files.linksFail = c.linksFail;
    files.copiesCheaply = c.copiesCheaply;
    return files;
}

// The save of one edit over R1 in `folder`: the first byte changed and a
// record appended. The number of the file layer's calls it made, or -1.
long SaveEdit(const fs::path& folder, test::FaultyFiles& files)
{
    const fs::path grp = folder / "R1.GRP";
    const fs::path idx = folder / "R1.IDX";
    Document doc = test::ThreeTypes();
    PairStamp stamp;
    RecordedMessages messages;
    ReadOptions reading;
    reading.stamp = &stamp;
    if (!LoadSavePair(doc, grp, idx, messages, reading)) return -1;
    ChangedRanges changed;
    changed.Reset(doc);
    doc.TypeBlocks[0][0] = 'Z';
    changed.Mark(0, 0, 4);
    doc.TypeBlocks[2].insert(doc.TypeBlocks[2].end(), kNewRecord.begin(), kNewRecord.end());
    ++doc.RecordCounts[2];
    changed.Mark(2, 12, ChangedRanges::kToTheEnd);
    SaveOptions saving;
    saving.files = &files;
    saving.readAs = &stamp;
    saving.changed = &changed;
    try {
        (void)WriteSavePair(doc, grp, idx, saving);
    } catch (const Error&) {
        return -1;
    }
    return files.total;
}

// Runs this program again as the child that saves, killed at call `k`; its
// exit status.
int RunChild(const fs::path& folder, long k, const SaveKillCase& c)
{
    wchar_t self[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return -1;
    return test::RunProgram(fs::path(std::wstring(self, length)),
                            {kSaveKillChildFlag, Utf8FromPath(folder), std::to_string(k),
                             c.linksFail ? "1" : "0", c.copiesCheaply ? "1" : "0"});
}

void Prepare(const fs::path& folder)
{
    test::WriteFile(folder / "R1.GRP", kOldData);
    test::WriteFile(folder / "R1.IDX", kOldIndex);
}

// Reads the pair as the editor does (finishing or undoing an interrupted
// save) and checks that it is the old pair or the new, byte for byte, with
// no file of the save left. True for the new pair.
bool ExpectOldOrNew(const fs::path& folder, const SaveKillCase& c)
{
    test::FaultyFiles files = Files(c);
    Document doc = test::ThreeTypes();
    RecordedMessages messages;
    ReadOptions reading;
    reading.files = &files;
    EXPECT_TRUE(LoadSavePair(doc, folder / "R1.GRP", folder / "R1.IDX", messages, reading))
        << (messages.texts.empty() ? "" : messages.texts.back());
    for (const std::string& text : messages.texts)
        EXPECT_NE(text.find(test::G(u8"一次中断的保存")), std::string::npos) << text;
    const std::string data = test::ReadFile(folder / "R1.GRP");
    const std::string index = test::ReadFile(folder / "R1.IDX");
    const bool isNew = data == kNewData && index == kNewIndex;
    EXPECT_TRUE(isNew || (data == kOldData && index == kOldIndex)) << "a mixed or broken pair";

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(Utf8FromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"R1.GRP", "R1.IDX"};
    if (fs::exists(folder / "R1.GRP.bak"))
        expected = {"R1.GRP", "R1.GRP.bak", "R1.IDX", "R1.IDX.bak"};
    EXPECT_EQ(names, expected) << "leftovers of the save";
    if (isNew) {
        EXPECT_EQ(test::ReadFile(folder / "R1.GRP.bak"), kOldData);
        EXPECT_EQ(test::ReadFile(folder / "R1.IDX.bak"), kOldIndex);
    }
    return isNew;
}

TEST(SaveKillTest, AKillAtAnyCallLeavesTheOldPairOrTheNew)
{
    const SaveKillCase cases[] = {
        {"links work", false, true},
        {"no links", true, true},
        {"written from memory", false, false},
    };
    for (const SaveKillCase& c : cases) {
        long calls = 0;
        {
            test::TempDir folder;
            Prepare(folder.path());
            test::FaultyFiles files = Files(c);
            calls = SaveEdit(folder.path(), files);
            ASSERT_GT(calls, 10) << c.what;
            ASSERT_TRUE(ExpectOldOrNew(folder.path(), c)) << c.what;
        }
        int finished = 0;
        for (long k = 1; k <= calls; ++k) {
            SCOPED_TRACE(std::string(c.what) + ": killed at call " + std::to_string(k));
            test::TempDir folder;
            Prepare(folder.path());
            ASSERT_EQ(RunChild(folder.path(), k, c), static_cast<int>(test::kKilledExitCode));
            if (ExpectOldOrNew(folder.path(), c)) ++finished;
        }
        std::printf("%s: killed at each of its %ld calls; the next read finished %d\n", c.what,
                    calls, finished);
        // Once the journal is down, a killed save is finished by the next read.
        EXPECT_GT(finished, 0) << c.what;
        EXPECT_LT(finished, calls) << c.what;
    }
}

}  // namespace

int RunSaveKillChild(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 5) return 2;
    SaveKillCase c{"child", arguments[3] == "1", arguments[4] == "1"};
    test::FaultyFiles files = Files(c);
    files.killAt = std::stol(arguments[2]);
    // Killed before it returns; a save that makes fewer calls ends here.
    return SaveEdit(PathFromUtf8(arguments[1]), files) < 0 ? 1 : 0;
}

}  // namespace corbelle
