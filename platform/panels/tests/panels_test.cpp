#include "platform/panels/panels.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Platform::Panels;
namespace fs = std::filesystem;

namespace
{
// Stand-ins for zenity and xdg-open on the PATH: each writes its arguments, one per line,
// to a file and answers as told.
class PanelsDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/panels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (m_folder.string() + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        fs::remove_all(m_folder);
    }

    void WriteTool(const std::string& name, const std::string& answer, int status)
    {
        fs::path tool = m_folder / name;
        std::ofstream out(tool);
        out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
            << (m_folder / "arguments").string() << "'\n";
        if (!answer.empty()) out << "printf '%s\\n' '" << answer << "'\n";
        out << "exit " << status << "\n";
        out.close();
        chmod(tool.c_str(), 0755);
    }

    std::vector<std::string> Arguments()
    {
        std::ifstream in(m_folder / "arguments");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path m_folder;
    std::string m_savedPath;
};
} // namespace

TEST(Panels, DialogArguments)
{
    Request save{Kind::kSave, "Export", "/home/ada/Music", "take 1.wav", {"wav"}, false};
    EXPECT_EQ(Desktop::MakeDialogArguments(save),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Export", "--save",
                                        "--confirm-overwrite", "--filename=/home/ada/Music/take 1.wav",
                                        "--file-filter=wav | *.wav *.WAV"}));
    Request open{Kind::kOpen, "-rf", "", "", {"wav", "aif", "bad type|*"}, false};
    EXPECT_EQ(Desktop::MakeDialogArguments(open),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=-rf",
                                        "--file-filter=wav aif | *.wav *.WAV *.aif *.AIF"}));
    Request folder{Kind::kFolder, "Pick", "/data/", "", {}, true};
    EXPECT_EQ(Desktop::MakeDialogArguments(folder),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Pick", "--directory",
                                        "--filename=/data/"}));
}

TEST_F(PanelsDesktop, ArgumentsArriveWithoutAShell)
{
    WriteTool("zenity", "/chosen/dir/", 0);
    std::string hostile = "$(touch " + (m_folder / "pwned").string() + "); \"q\" 'x' `id` a b";
    Answer answer = Desktop().Run({Kind::kFolder, hostile, "/tmp", "", {}, false});
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.path, "/chosen/dir");
    std::vector<std::string> arguments = Arguments();
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(arguments[1], "--title=" + hostile);
    EXPECT_FALSE(fs::exists(m_folder / "pwned"));
}

TEST_F(PanelsDesktop, CancelAndMissingToolAnswerCancel)
{
    WriteTool("zenity", "", 1);
    EXPECT_FALSE(Desktop().Run({Kind::kOpen, "t", "", "", {}, false}).confirmed);
    fs::remove(m_folder / "zenity");
    setenv("PATH", m_folder.c_str(), 1);
    EXPECT_FALSE(Desktop().Run({Kind::kOpen, "t", "", "", {}, false}).confirmed);
}

TEST_F(PanelsDesktop, OpenPassesOneArgumentAndReportsTheOutcome)
{
    WriteTool("xdg-open", "", 0);
    EXPECT_TRUE(Desktop().Open("https://example.org/a b?x=1;y=$(id)", true));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"https://example.org/a b?x=1;y=$(id)"}));
    EXPECT_TRUE(Desktop().Open("-n.wav", false));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"./-n.wav"}));
    WriteTool("xdg-open", "", 4);
    EXPECT_FALSE(Desktop().Open("/no/such/file", false));
}

TEST(Panels, FakeQueuesAnswersAndRecords)
{
    Fake fake;
    fake.answers.push_back({true, "/a.wav"});
    EXPECT_EQ(fake.Run({Kind::kOpen, "One", "", "", {"wav"}, false}).path, "/a.wav");
    EXPECT_FALSE(fake.Run({Kind::kSave, "Two", "", "", {}, false}).confirmed);
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(fake.requests[1].title, "Two");
    fake.openResult = false;
    EXPECT_FALSE(fake.Open("x", false));
    EXPECT_EQ(fake.opened, (std::vector<std::pair<std::string, bool>>{{"x", false}}));

    SetBackend(&fake);
    EXPECT_EQ(&GetBackend(), &fake);
    SetBackend(nullptr);
    EXPECT_NE(&GetBackend(), &fake);
    EXPECT_FALSE(Headless().Run({}).confirmed);
    EXPECT_FALSE(Headless().Open("https://example.org", true));
}
