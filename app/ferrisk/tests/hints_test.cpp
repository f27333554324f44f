// The granular editor's hint sheet holds an entry for every key the editor attaches.
#include "app/ui/hints.h"
#include "app/ui/tests/widget_fixture.h"

namespace
{
using FerriskHints = WidgetTest::LibraryTest;

TEST_F(FerriskHints, EveryKeyHasItsEntry)
{
    const char* keys[] = {"Volume",   "Compare",  "Restart",  "GateMode", "FXEnable", "MstRtrg",  "MstAtk",   "MstRe",
                          "MstVe",    "GrnPitch", "GrnWrap",  "GrnSpace", "GrnSpeed", "GrnDens",  "GrnAtk",   "GrnRev",
                          "GrnPan",   "Shape",    "Drive",    "SRAmt",    "SRMix",    "FiltCut",  "FiltRes",  "FiltMix",
                          "FiltMode", "Colour",   "RvbSize",  "RvbTime",  "RvbColor", "RvbMix",   "ModRing",  "ModPlay",
                          "CycleShp", "CycleAmt", "CycleSpd", "ChordMemory"};
    Tessaline::HintFile& file = Tessaline::HintFile::Retrieve(Strova::MakeView(L"ferrisk-hints.txt"));
    EXPECT_EQ(file.entries.GetSize(), std::size(keys));
    for (const char* key : keys)
        EXPECT_NE(file.Find(Strova::Key(std::string_view(key))), nullptr) << key;

    const Tessaline::HintEntry& gate = *file.Find(Strova::Key("GateMode"));
    EXPECT_EQ(Tessaline::HintFlags(gate), Tessaline::kHintStep | Tessaline::kHintMandatory);
    EXPECT_EQ(Tessaline::HintFlags(*file.Find(Strova::Key("ModRing"))), 0) << "an empty tutorial is no step";
    const Tessaline::HintEntry& volume = *file.Find(Strova::Key("Volume"));
    EXPECT_EQ(std::wstring(Tessaline::HintTitle(volume).GetData()), L"Output Meter");
    ASSERT_EQ(Tessaline::HintBody(volume).GetSize(), 2u);
    EXPECT_EQ(std::wstring(Tessaline::HintBody(volume)[1].GetData()), L"Click and drag to set the master level");
}
} // namespace
