// The granular editor's sheets: every style the editor names is in "ferrisk-styles.txt", the
// bitmap's frames are where the sheet says, and an editor whose styles are missing still lays out.
#include "app/ferrisk/editor.h"
#include "app/ferrisk/mod_recording.h"
#include "app/ferrisk/tests/engine_fixture.h"
#include "strova/glx/style_record.h"
#include "strova/glx/style_sheet.h"

#include <optional>

namespace
{
using namespace FerriskTest;
namespace RAZ = Strova::RAZ;
using FerriskGraphics = EngineFixture;

const RAZ::Style* NoStyle() { return Strova::Detail::NullInstance<RAZ::Style>::instance; }

TEST_F(FerriskGraphics, EveryNamedStyleIsInTheSheet)
{
    Reference<Ferrisk::Graphics> g(&Ferrisk::Graphics::Acquire());
    ASSERT_NE(g->root, static_cast<const RAZ::Style*>(Strova::Detail::NullInstance<RAZ::StyleSheet>::instance))
        << "the sheet is embedded and found by name";
    if (const Strova::Object* error = static_cast<const RAZ::StyleSheet*>(g->root)->GetError())
    {
        const auto& e = static_cast<const RAZ::Detail::ErrorRecord&>(*error).GetValue();
        FAIL() << "line " << Get<1>(e) << ": " << Get<2>(e).GetData();
    }
    const struct
    {
        const char* name;
        const RAZ::Style* style;
    } named[] = {{"GrainDisplay", g->grainDisplay}, {"Volume", g->volume}, {"SampleDisplay", g->sampleDisplay},
                 {"ModulatedMarkers", g->modulatedMarkers}, {"Audition", g->audition}, {"zoombar-grid", g->zoombarGrid},
                 {"NavBar", g->navBar}, {"Tab", g->tab}, {"Restart", g->restart}, {"Gate", g->gate},
                 {"Section", g->section}, {"header", g->sectionHeader}, {"Power", g->power}, {"Popup", g->popup},
                 {"ParamStrip", g->paramStrip}, {"Control", g->control}, {"poti", g->poti}, {"Spacer", g->spacer},
                 {"ModRing", g->modRing}, {"Transport", g->transport}, {"Play", g->play}, {"Position", g->position},
                 {"Cycle", g->cycle}, {"Cycle > Popup", g->cyclePopup}, {"Cycle > Slider", g->cycleSlider},
                 {"Notes", g->notes}, {"Notes > item", g->notesItem}};
    for (const auto& n : named)
    {
        ASSERT_NE(n.style, nullptr) << n.name;
        EXPECT_NE(n.style, NoStyle()) << n.name;
    }
    // The modulated markers draw their trim bars 4 wide in the indicator colour.
    const DSP::MarkersCStyle& markers = DSP::MarkersCStyle::Retrieve(*g->modulatedMarkers);
    EXPECT_EQ(markers.trimWidth, 4.0f);
    EXPECT_EQ(markers.cursorWidth, 3.0f);
    EXPECT_NEAR(markers.trimColour.b, 238.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(markers.cursorColour.g, 222.0f / 255.0f, 1e-6f);
}

TEST_F(FerriskGraphics, TheEditorWearsTheSheetAndTheLastReferenceEndsTheSingleton)
{
    {
        std::optional<Ferrisk::Editor> editor(std::in_place, *engine, *audition);
        const Ferrisk::Graphics& g = *editor->graphics;
        EXPECT_EQ(&editor->tabs[0].GetStyle(), g.tab);
        EXPECT_EQ(&editor->display.GetStyle(), g.sampleDisplay);
        EXPECT_EQ(&editor->strips.front()->GetStyle(), g.paramStrip);
        ASSERT_FALSE(editor->rings.empty());
        EXPECT_EQ(&editor->rings.front()->play.GetStyle(), g.play);
        // The header holds the preset menu, then the grain display and the volume at its right.
        ASSERT_TRUE(editor->HasHeader());
        EXPECT_EQ(&editor->presetMenu->GetParent(), &editor->header->left);
        EXPECT_EQ(&editor->grainDisplay.GetParent(), &editor->header->right);
        EXPECT_EQ(editor->grainDisplay.GetNextSibling(), &editor->volume);
        // Laid out with every style in place.
        editor->SetRect(RAZ::Rect(0.0f, 0.0f, 1000.0f, 700.0f));
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*editor);
        EXPECT_GT(editor->display.GetRect().size.height, 0.0f);
    }
    EXPECT_FALSE(Ferrisk::Graphics::IsAwake()) << "the last editor took the singleton with it";
}
} // namespace
