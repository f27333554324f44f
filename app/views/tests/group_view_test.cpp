// The group view's copy of a script template tree, compared with `diff -r`.
#include "app/views/group_view.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
struct CopyDirectoryTest : ::testing::Test
{
    void SetUp() override
    {
        folder.Write("template/main.c", "void OnInitalise() { }\n");
        folder.Write("template/views/panel.c", "RAZ::Object Build() { RAZ::Object o; return o; }\n");
        folder.Write("template/views/deep/style.txt", "Panel: { };\n");
        folder.Write("template/.hidden", "h");
    }
    int Diff(const std::string& target) const
    {
        const std::string command = "diff -r '" + folder.Native("template") + "' '" + folder.Native(target) + "' >/dev/null";
        return std::system(command.c_str());
    }
    Testing::TempFolder folder;
};

TEST_F(CopyDirectoryTest, TheTreeIsRecreatedWithOrWithoutTheTrailingStroke)
{
    const std::pair<std::string, std::string> cases[] = {{"with", "/"}, {"without", ""}};
    for (const auto& [name, stroke] : cases)
    {
        Tessaline::CopyDirectory(folder.Wide("template/").GetView(), folder.Wide(name + stroke).GetView());
        EXPECT_EQ(Diff(name), 0) << name;
    }
    EXPECT_FALSE(std::system(("test -e '" + folder.Native("withoutmain.c") + "'").c_str()) == 0)
        << "nothing lands beside the chosen folder";
}

TEST_F(CopyDirectoryTest, FilesOfTheSameNameAreReplaced)
{
    folder.Write("project/main.c", "old");
    folder.Write("project/notes.txt", "kept");
    Tessaline::CopyDirectory(folder.Wide("template").GetView(), folder.Wide("project").GetView());
    EXPECT_EQ(folder.Read("project/main.c"), "void OnInitalise() { }\n");
    EXPECT_EQ(folder.Read("project/notes.txt"), "kept");
}

TEST_F(CopyDirectoryTest, AMissingTemplateCopiesNothingButMakesTheFolder)
{
    Tessaline::CopyDirectory(folder.Wide("absent/").GetView(), folder.Wide("fresh/").GetView());
    EXPECT_EQ(std::system(("test -d '" + folder.Native("fresh") + "'").c_str()), 0);
}
} // namespace
