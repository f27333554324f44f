// The granular editor's sheets: every style the editor names is in "ferrisk-styles.txt", the
// bitmap's frames are where the sheet says, and an editor whose styles are missing still lays out.
#include "app/ferrisk/editor.h"
#include "app/ferrisk/mod_recording.h"
#include "app/ferrisk/tests/engine_fixture.h"
#include "app/ui/tests/popup_menus.h"
#include "strova/glx/style_record.h"
#include "strova/glx/library.h"
#include "strova/glx/style_sheet.h"
#include "testing/recording_renderer.h"

#include <optional>

namespace
{
using namespace FerriskTest;
namespace RAZ = Strova::RAZ;
using FerriskGraphics = EngineFixture;

// A style that the sheet lacks is this shared null object, not a null pointer, so a test for
// nullptr alone would let a missing style through.
const RAZ::Style* NoStyle() { return Strova::Detail::NullInstance<RAZ::Style>::instance; }

TEST_F(FerriskGraphics, EveryNamedStyleIsInTheSheet)
{
    Reference<Ferrisk::Graphics> g(&Ferrisk::Graphics::Acquire());
    // Ends the test when no sheet was found, because the cast to StyleSheet below needs a real
    // one.
    ASSERT_NE(g->root, static_cast<const RAZ::Style*>(Strova::Detail::NullInstance<RAZ::StyleSheet>::instance))
        << "the sheet is embedded and found by name";
    if (const Strova::Object* error = static_cast<const RAZ::StyleSheet*>(g->root)->GetError())
    {
        // Element 1 of the error's value is the line in the sheet and element 2 the message.
        const auto& e = static_cast<const RAZ::Detail::ErrorRecord&>(*error).GetValue();
        FAIL() << "line " << Get<1>(e) << ": " << Get<2>(e).GetData();
    }
    const struct
    {
        const char* name;
        // The name serves the failure message only; the pointer is what gets checked. A style
        // added to Graphics goes unchecked until it has a row here.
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
        // Does not end the test, so one run lists all the names that are missing.
        EXPECT_NE(n.style, NoStyle()) << n.name;
    }
    // The modulated markers draw their trim bars 4 wide in the indicator colour.
    const DSP::MarkersCStyle& markers = DSP::MarkersCStyle::Retrieve(*g->modulatedMarkers);
    EXPECT_EQ(markers.trimWidth, 4.0f);
    EXPECT_EQ(markers.cursorWidth, 3.0f);
    // Colours are held as 0 to 1, so byte 238 is about 0.9333. One byte step is about 0.0039, far
    // above the tolerance, so a colour off by one still fails.
    EXPECT_NEAR(markers.trimColour.b, 238.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(markers.cursorColour.g, 222.0f / 255.0f, 1e-6f);
}

// Every popup of the editor opens a menu with the product's items.
TEST_F(FerriskGraphics, EveryPopupsMenuHasItems)
{
    // No editor exists in this test, so this reference is what keeps the singleton alive during
    // the check.
    Reference<Ferrisk::Graphics> g(&Ferrisk::Graphics::Acquire());
    WidgetsTest::ExpectPopupMenus(*g->root, {"Section > header > Popup", "ParamStrip > Cycle > Popup"});
}

TEST_F(FerriskGraphics, TheEditorWearsTheSheetAndTheLastReferenceEndsTheSingleton)
{
    {
        // The inner block destroys the editor before the IsAwake check; g refers into the editor's
        // graphics and must not outlive it.
        std::optional<Ferrisk::Editor> editor(std::in_place, *engine, *audition);
        const Ferrisk::Graphics& g = *editor->graphics;
        // Compares addresses: the widget must wear the very style object that Graphics holds, not
        // an equal one.
        EXPECT_EQ(&editor->tabs[0].GetStyle(), g.tab);
        EXPECT_EQ(&editor->display.GetStyle(), g.sampleDisplay);
        EXPECT_EQ(&editor->strips.front()->GetStyle(), g.paramStrip);
        // Calling front() on an empty container is undefined, so the test stops here if there are
        // no rings.
        ASSERT_FALSE(editor->rings.empty());
        EXPECT_EQ(&editor->rings.front()->play.GetStyle(), g.play);
        // The header holds the preset menu, then the grain display and the volume at its right.
        ASSERT_TRUE(editor->HasHeader());
        EXPECT_EQ(&editor->presetMenu->GetParent(), &editor->header->left);
        EXPECT_EQ(&editor->grainDisplay.GetParent(), &editor->header->right);
        // Being the next sibling also proves that the volume has the same parent, the header's
        // right part.
        EXPECT_EQ(editor->grainDisplay.GetNextSibling(), &editor->volume);
        // Laid out with every style in place.
        editor->SetRect(RAZ::Rect(0.0f, 0.0f, 1000.0f, 700.0f));
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*editor);
        EXPECT_GT(editor->display.GetRect().size.height, 0.0f);
    }
    EXPECT_FALSE(Ferrisk::Graphics::IsAwake()) << "the last editor took the singleton with it";
}
TEST_F(FerriskGraphics, TheVolumeMeterDrawsBothChannelsTheOverLightsAndThePointer)
{
    std::optional<Ferrisk::Editor> editor(std::in_place, *engine, *audition);
    // The width splits into the 86 of the track, a gap of 2 and an over light 4 wide: 86 + 2 + 4 =
    // 92.
    editor->volume.SetSize(RAZ::Size(92.0f, 26.0f)); // track W = 86
    const auto range = editor->volume.GetRange();
    // The middle of the range, whatever its ends are, puts the pointer at half the track: 0.5 * 86
    // = 43.
    editor->volume.SetValue(Get<0>(range) + 0.5f * (Get<1>(range) - Get<0>(range)));
    auto& meter = static_cast<Ferrisk::EngineImpl&>(*engine).meter;
    // Lanes 0 and 2 belong to the left channel, 1 and 3 to the right. As decibels, 20 * log10(0.1)
    // is -20 and 20 * log10(0.0005) is about -66.
    meter.peak = Strova::Vec::F4(0.1f, 0.0005f, 0.1f, 0.0005f);
    meter.clipHold = Strova::Vec::F4(0.0f, 3.0f, 0.0f, 3.0f); // only the right channel is over

    Strova::Object* stored = nullptr;
    editor->volume.OnQueryObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()), stored);
    ASSERT_NE(stored, nullptr) << "the volume style's graphic layer draws what is stored under the empty key";
    // The list of calls is shared by the whole recorder, so draws made earlier would otherwise be
    // counted with the meter's.
    Testing::RecordingRenderer::Calls().clear();
    // With an offset other than 0 and a scale other than 1, a draw that ignores either one lands
    // in the wrong place and fails the comparison.
    static_cast<System::Graphic&>(*stored).Render(System::Transform{{100.0f, 50.0f}, {2.0f, 2.0f}}, System::Colour{});
    struct Rect
    {
        float x, y, w, h;
        System::Colour colour;
        // Compares floats exactly. That works because the expected values are whole numbers and
        // undoing a scale of 2 loses nothing.
        bool operator==(const Rect&) const = default;
    };
    std::vector<Rect> rects;
    std::vector<System::Transform> pointer;
    // Draws are told apart by the recorder's ids; the casts hold only while the recording renderer
    // made these graphics.
    const int solid = static_cast<const Testing::RecordingRenderer::Graphic*>(RAZ::Detail::kSolidRectangle)->id;
    const int arrow = static_cast<const Testing::RecordingRenderer::Graphic*>(editor->graphics->levelPointer.Get())->id;
    for (const auto& c : Testing::RecordingRenderer::Calls())
    {
        if (c.what != "Render") continue;
        // Undoes the transform given to Render. The over light at x = 88 is recorded at 100 + 88 *
        // 2 = 276, and (276 - 100) / 2 gives 88 again; its recorded scale of 8 gives the width 4.
        if (c.target == solid)
            rects.push_back({(c.transform.offset.x - 100.0f) / 2.0f, (c.transform.offset.y - 50.0f) / 2.0f, c.transform.scale.x / 2.0f,
                             c.transform.scale.y / 2.0f, c.colour});
        if (c.target == arrow) pointer.push_back(c.transform);
    }
    const System::Colour bg{48.0f / 255.0f, 52.0f / 255.0f, 56.0f / 255.0f, 1.0f}, lit{79.0f / 255.0f, 185.0f / 255.0f, 238.0f / 255.0f, 1.0f};
    // -20 dB lights two thirds of the track, -66 dB nothing.
    const std::vector<Rect> expected = {{0, 7, 86, 4, bg}, {0, 7, 57, 4, lit}, {88, 7, 4, 4, bg},
                                        {0, 14, 86, 4, bg}, {88, 14, 4, 4, lit}};
    // The order counts too: each row's ground comes before what lies on it, the left channel at y
    // = 7 before the right at y = 14. Two thirds of 86 is 57.33, drawn as 57.
    EXPECT_EQ(rects, expected);
    // Must end the test on a mismatch, as the lines below index both entries.
    ASSERT_EQ(pointer.size(), 2u) << "the shadow, then the pointer";
    // The shadow lies one unit right of and below the pointer: x is 100 + 44 * 2 = 188 against the
    // pointer's 186, and y is 50 + 2 = 52.
    EXPECT_FLOAT_EQ(pointer[0].offset.x, 100.0f + (43.0f + 1.0f) * 2.0f);
    EXPECT_FLOAT_EQ(pointer[0].offset.y, 50.0f + 2.0f);
    EXPECT_FLOAT_EQ(pointer[1].offset.x, 100.0f + 43.0f * 2.0f);
    EXPECT_FLOAT_EQ(pointer[1].scale.x, 2.0f) << "the pointer keeps its size in pixels";
}
} // namespace
