/*
 * Tests where the layout file is looked for: the path FindLayout picks and the ordered list
 * LayoutCandidates gives. Tree sets up an install and a home in a temporary folder, Make puts
 * layouts at chosen places in it, and Places hands the matching folders to the functions under
 * test. Results are compared as paths; what the layouts contain plays no part.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/LayoutSearch.h"
#include "tests/support/TestSupport.h"

namespace corbelle {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A moved install: prefix/bin holds the programs, prefix/share/corbelle the
// sample layout; the user's configuration lives under home.
struct Tree {
    // Members are initialized in the order they are declared, so dir must stay first and bin must
    // come before beside, which is built from it.
    TempDir dir;
    fs::path bin = dir / "prefix/bin";
    fs::path beside = bin / "setting.ini";
    fs::path config = dir / "home/.config/corbelle/setting.ini";
    fs::path xdg = dir / "xdg/corbelle/setting.ini";
    fs::path installed = dir / "prefix/share/corbelle/setting.ini";
    fs::path given = dir / "given.ini";

    Tree() { fs::create_directories(bin); }
    void Make(const fs::path& path) const
    {
        fs::create_directories(path.parent_path());
        test::WriteFile(path, "[R_Modify]\r\n");
    }
    LayoutPlaces Places(const std::string& xdgHome, bool withHome = true) const
    {
        // given and appData stay empty here; the tests that need them fill them in afterwards.
        return {{}, bin, xdgHome, withHome ? (dir / "home").string() : std::string(), {}};
    }
};

TEST(LayoutSearch, FirstExistingPlaceWins)
{
    struct Case {
        const char* name;
        // Pointers to members, because each case gets a Tree of its own, whose paths are not known
        // when this table is built.
        std::vector<fs::path Tree::*> present;
        bool xdgSet;
        fs::path Tree::*expected;
    };
    const Case cases[] = {
        {"all present: beside the executable",
         {&Tree::beside, &Tree::config, &Tree::installed},
         false,
         &Tree::beside},
        {"configuration over installed", {&Tree::config, &Tree::installed}, false, &Tree::config},
        {"XDG_CONFIG_HOME over ~/.config",
         {&Tree::config, &Tree::xdg, &Tree::installed},
         true,
         &Tree::xdg},
        {"XDG_CONFIG_HOME set: ~/.config is not looked at",
         {&Tree::config, &Tree::installed},
         true,
         &Tree::installed},
        {"installed only", {&Tree::installed}, false, &Tree::installed},
        {"nothing: beside the executable, to be reported missing", {}, false, &Tree::beside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        for (auto member : c.present) tree.Make(tree.*member);
        // Whether the variable is set is independent of the files made: the fourth case passes an
        // XDG folder that holds no layout.
        const std::string xdg = c.xdgSet ? (tree.dir / "xdg").string() : std::string();
        EXPECT_EQ(FindLayout(tree.Places(xdg)), tree.*c.expected);
    }
}

TEST(LayoutSearch, GivenLayoutIsNeverReplaced)
{
    Tree tree;
    tree.Make(tree.beside);
    LayoutPlaces places = tree.Places({});
    places.given = tree.given;  // not there: reading it reports it
    EXPECT_EQ(FindLayout(places), tree.given);
    EXPECT_EQ(LayoutCandidates(places).front(), tree.given);
}

TEST(LayoutSearch, CandidatesInOrder)
{
    Tree tree;
    // No layout was made in this tree: the list names places whether or not a file is there.
    EXPECT_EQ(LayoutCandidates(tree.Places({})),
              (std::vector<fs::path>{tree.beside, tree.config, tree.installed}));
    // A relative XDG_CONFIG_HOME is ignored; with no home either, the
    // configuration folder is skipped.
    EXPECT_EQ(LayoutCandidates(tree.Places("relative/dir")),
              (std::vector<fs::path>{tree.beside, tree.config, tree.installed}));
    EXPECT_EQ(LayoutCandidates(tree.Places({}, false)),
              (std::vector<fs::path>{tree.beside, tree.installed}));
    // Where the system has an application folder of its own (%APPDATA%), it
    // takes the place of every XDG folder.
    LayoutPlaces windows = tree.Places((tree.dir / "xdg").string());
    // XDG and home folders are set as well, so the expected list shows that neither is used once
    // appData is given.
    windows.appData = tree.dir / "AppData";
    EXPECT_EQ(LayoutCandidates(windows),
              (std::vector<fs::path>{tree.beside, tree.dir / "AppData/corbelle/setting.ini",
                                     tree.installed}));
}

TEST(LayoutSearch, ADirectoryNamedLikeTheLayoutIsPassedOver)
{
    Tree tree;
    // This makes a folder called setting.ini beside the programs: the path exists, yet the search
    // must go on to the installed file.
    fs::create_directories(tree.beside);
    tree.Make(tree.installed);
    EXPECT_EQ(FindLayout(tree.Places({})), tree.installed);
}

}  // namespace
}  // namespace corbelle
