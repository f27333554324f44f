// The editor's sheets: the styles it resolves, the labelled row's registered style, one
// registry while editors hold it, and a hint for every key the editor attaches.
#include "app/ui/hints.h"
#include "app/zirv/tests/editor_fixture.h"
#include "app/ui/tests/popup_menus.h"
#include "strova/file/resources.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/glx/vector_set.h"

#include <cstring>

namespace
{
using namespace ZirvEditorTest;

// This adds nothing to the fixture. It only gives these tests a suite name of their own, while
// loading, opening and the editor itself come from the base.
class ZirvSheets : public EditorFixture
{
};

TEST_F(ZirvSheets, TheSheetResolvesTheEditorsStylesAndStylesTheRows)
{
    Load(1000);
    Open();
    const Zirv::Styles& s = *editor->stylesHeld;
    // A style that was not resolved is recognised by the address of this shared null instance, so
    // the loop compares with it and not with nullptr.
    const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
    for (const RAZ::Style* style : {s.editor, s.headerPlay, s.headerPanic, s.sampleDisplay, s.trim, s.selection, s.dim,
                                    s.keyValue, s.tail, s.exportOptions, s.sectionPower, s.rootKey, s.sensitivityPoti,
                                    s.footerPopup, s.footerMatrix, s.sliceSection})
        EXPECT_NE(style, null);
    // These checks compare addresses, not contents: the widget has to wear the very style object
    // that the registry holds, and an equal copy would fail.
    EXPECT_EQ(&editor->bpmField.GetStyle(), s.keyValue) << "labelled rows wear Properties > KeyValue";
    EXPECT_EQ(&editor->play.GetStyle(), s.headerPlay);
    EXPECT_EQ(Zirv::styles, &s);

    // One registry for every editor, made again after the last one goes.
    std::optional<Zirv::Editor> second;
    // The second editor is built while the first is still alive, so both must end up holding the
    // same registry object. The optional lets the test choose the moment of its destruction.
    second.emplace(*engine, UnusedInstance());
    EXPECT_EQ(second->stylesHeld.Get(), editor->stylesHeld.Get());
    // Both holders must go before IsAwake may turn false. The reference s points into the registry
    // that ends here, so nothing below this step may read it.
    second.reset();
    editor.reset();
    EXPECT_FALSE(Zirv::Styles::IsAwake());
    // Opening once more shows that the registry can be made again after it has been torn down, not
    // just once per process.
    Open();
    EXPECT_TRUE(Zirv::Styles::IsAwake());
}

// Every popup of the editor, its sampler panels' and the enumerated parameters' opens a menu
// with the product's items.
TEST_F(ZirvSheets, EveryPopupsMenuHasItems)
{
    Load(1000);
    Open();
    WidgetsTest::ExpectPopupMenus(*editor->stylesHeld->root,
                                  {"ParamArea > Popup", "ParamArea > SubPopup", "ParamArea > Param > popup",
                                   "ParamArea > Modulator > Param > popup", "ParamArea > VoiceFX > Footer > Pulldown",
                                   "Footer > Popup", "Properties > Export > Options"});
}

// The editor's unit embeds its six items, each found by its file name and read by its kind's
// reader.
TEST(ZirvItems, EachItemIsFoundByItsNameAndReads)
{
    const char* texts[] = {"zirv-hints.txt", "zirv-styles.txt"};
    for (const char* name : texts)
    {
        const Strova::Resources::Item* item = Strova::Resources::Item::Retrieve(Strova::Key(std::string_view(name)));
        // The assertion ends the test here on a missing item, because the next statement
        // dereferences the pointer.
        ASSERT_NE(item, nullptr) << name;
        EXPECT_GT(Strova::Resources::Extract(*item).GetSize(), 0u) << name;
    }
    const Strova::Resources::Item* icons = Strova::Resources::Item::Retrieve(Strova::Key("zirv-icons.dat"));
    ASSERT_NE(icons, nullptr);
    const Strova::Array<Strova::u8> set = Strova::Resources::Extract(*icons);
    Strova::u64 header = 0;
    // The size is checked first because the copy below reads eight bytes. Copying into a local
    // also avoids reading a u64 through a byte pointer that may not be aligned for it.
    ASSERT_GE(set.GetSize(), sizeof(header));
    std::memcpy(&header, set.GetData(), sizeof(header));
    EXPECT_EQ(header, Strova::RAZ::Detail::kVectorFileHeader);
    for (const char* name : {"v2-graphics.png", "texture.bmp", "alpha-texture.png"})
    {
        const Strova::Resources::Item* item = Strova::Resources::Item::Retrieve(Strova::Key(std::string_view(name)));
        ASSERT_NE(item, nullptr) << name;
        const Strova::Array<Strova::u8> bytes = Strova::Resources::Extract(*item);
        const Strova::RAZ::Detail::DecodedBitmap image = Strova::RAZ::Detail::DecodeBitmap(bytes.GetView(), 1);
        // A width above zero is the whole demand on each picture; its height and pixels are not
        // compared.
        EXPECT_GT(Get<0>(image).width, 0u) << name;
    }
}

TEST_F(ZirvSheets, EveryHintKeyHasItsEntry)
{
    const char* keys[] = {"Play",       "MIDI",       "Panic",      "Track",    "All",        "Trim",      "Marker",
                          "Loop",       "LengthUnlink", "LoopEnable", "LoopUnlink", "LoopRelease", "LoopFlip", "Tail",
                          "FadeOut",    "TailLength", "Choke",      "Tempo",    "Beats",      "SliceMode", "Sensitivity",
                          "RootKey",    "Output",     "AmpEnv",     "PitchDec", "PitchInc",   "Pitch",     "Reverse",
                          "Gain",       "Pan",        "Gate",       "Attack",     "Hold",     "Decay",      "Velocity",
                          "ExportMIDI", "ExportSlice", "ExportLoop", "ExportOptions"};
    Tessaline::HintFile& file = Tessaline::HintFile::Retrieve(MakeView(L"zirv-hints.txt"));
    // EXPECT is used so that one run reports each missing key by name and does not stop at the
    // first.
    for (const char* key : keys)
        EXPECT_NE(file.Find(Strova::Key(std::string_view(key))), nullptr) << key;
    EXPECT_EQ(file.Find(Strova::Key("Poly")), nullptr) << "Poly shows no hint";
    const Tessaline::HintEntry& play = *file.Find(Strova::Key("Play"));
    EXPECT_EQ(W(Tessaline::HintTitle(play)), L"Play Mode");
    // The flags are compared for equality, so an extra flag on the entry fails as surely as a
    // missing one.
    EXPECT_EQ(Tessaline::HintFlags(play), Tessaline::kHintStep | Tessaline::kHintMandatory);
    const Tessaline::HintEntry& tempo = *file.Find(Strova::Key("Tempo"));
    EXPECT_EQ(W(Tessaline::HintTitle(tempo)), L"BPM");
    ASSERT_EQ(Tessaline::HintBody(tempo).GetSize(), 2u);
    EXPECT_EQ(W(Tessaline::HintBody(tempo)[1]), L"Drag or double-click to adjust, right-click for options");
}
} // namespace
