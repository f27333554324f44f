#include "strova/vm/framework/tests/raz_scripts.h"

namespace CompilerTesting
{
namespace
{
// Scripts over the platform's fake panels and desktop.
using Panels = RazScripts<BoundScripts>;

TEST_F(Panels, LaunchOpensTextsBeginningWithHttpAsAddresses)
{
    EXPECT_EQ(scripts->Outcome("Emit(System::Launch(\"https://x\")); Emit(System::Launch(\"HTTP://x\"));"),
              (std::vector<std::string>{"1ub", "1ub"}));
    ASSERT_EQ(fakes.panels.opened.size(), 2u);
    EXPECT_EQ(fakes.panels.opened[0].second, true);
    EXPECT_EQ(fakes.panels.opened[1].second, false);
    EXPECT_NE(fakes.panels.opened[1].first.find("HTTP://x"), std::string::npos);
}

TEST_F(Panels, DialogsAnswerOnTheMainThreadAndNullOnAScriptThread)
{
    fakes.panels.answers.push_back({true, "/chosen"});
    scripts->Write("ask.tsc", "Object Ask(Object o) { Dynamic r; r[\"s\"] = System::ShowFolderDialog(\"t\", \"/\"); return r; }\n");
    EXPECT_EQ(scripts->Outcome("Emit(System::ShowFolderDialog(\"t\", \"/\")); Dynamic in;"
                               "System::Thread t = new System::Thread(\"ask.tsc\", \"Ask\", in); while (t.IsBusy()) {}"
                               "Dynamic out = cast@Dynamic(t.GetOutput()); String s = out[\"s\"]; Emit(s);"),
              (std::vector<std::string>{"\"/chosen/\"", "\"\""}));
    EXPECT_EQ(fakes.panels.requests.size(), 1u);
}
} // namespace
} // namespace CompilerTesting
