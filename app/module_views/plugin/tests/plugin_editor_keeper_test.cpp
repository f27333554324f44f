/*
 * Drives a PluginEditorKeeper over a hosted module and checks where the plug-in's window opens,
 * when it comes back and what is remembered about it. What outlives one keeper is a byte record in
 * the module's metadata, so several tests put a second keeper on the same module to see what the
 * first left behind. Every keeper here gets SetContext before Attach or Open, since the record
 * lists the contexts the window was left open in. Attach follows that record, Open shows the
 * window on demand, Detach leaves it remembered as open, and the close box forgets it. The last
 * test restores a packed module state instead.
 */
#include "app/module_views/plugin/plugin_editor_keeper.h"

#include "app/interface/structure.h"
#include "engine/plugins/tests/plugin_module_support.h"
#include "strova/data/compression.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"

namespace
{
using namespace PluginTest;
using Tessaline::PluginEditorKeeper;
namespace Records = Tessaline::PluginRecords;
using Strova::System::Window;

// The helpers reach the stored record and the live editor directly, so a test can check the bytes
// and the window apart from what the keeper reports.
class PluginEditorPlace : public PluginModuleTest
{
protected:
    Plugin& Hosted()
    {
        Plugin& module = Make();
        Open(module, File("Keeper.so"));
        return module;
    }
    static std::vector<u8> Stored(Plugin& module)
    {
        // A missing record comes back as an empty list, so a test that expects bytes fails on the
        // comparison instead of reading through a null pointer.
        const auto* bytes = Tessaline::QueryBytes(module.GetMetaData(), Records::kEditorStateKey);
        return bytes ? std::vector<u8>(bytes->begin(), bytes->end()) : std::vector<u8>();
    }
    static void Move(Plugin& module, int x, int y)
    {
        // The cast holds only while the module's window is open with a plug-in editor as its
        // client, so call this after Open. The size stays 300 by 200; only the place matters to
        // these tests.
        auto& editor = static_cast<PluginProcessor::Editor&>(module.GetEditorWindow().GetClient());
        editor.OnSetRect(Strova::System::kWindowNormal, Strova::System::Rect<int>{x, y, 300, 200}, 1);
    }
};

TEST_F(PluginEditorPlace, AFirstOpenInTheRackStoresTheDefaultPlaceAndTheRackKey)
{
    Plugin& module = Hosted();
    PluginEditorKeeper keeper(module);
    keeper.SetContext(Records::kRackContext);
    ASSERT_TRUE(&keeper.Open(nullptr) != Strova::Detail::NullInstance<Window>::instance);
    EXPECT_EQ(module.GetEditorRect()->x, 128.0f) << "opened at (128, 128)";
    // The keeper is still open and has not been detached, so the test sends the notice that
    // precedes encoding and then reads the record.
    module.GetMetaData().GetSignal().Notify(Strova::File::PropertySet::kEncoding);
    // The record is x and y as 32-bit floats, a 32-bit count of contexts and then the context
    // keys, low byte first. 128.0f is 0x43000000, hence 00 00 00 43 twice, and the count is 1.
    std::vector<u8> expected = {0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x00, 0x43, 0x01, 0x00, 0x00, 0x00};
    for (int i = 0; i < 4; ++i)
        expected.push_back(static_cast<u8>(Records::kRackContext.value >> (8 * i)));
    EXPECT_EQ(Stored(module), expected) << "written when the set is about to be encoded";
}

TEST_F(PluginEditorPlace, TheWindowReopensWhereItWasMovedOnlyInTheContextItWasLeftOpenIn)
{
    Plugin& module = Hosted();
    {
        PluginEditorKeeper rack(module);
        rack.SetContext(Records::kRackContext);
        rack.Attach(nullptr);
        EXPECT_FALSE(rack.IsOpen()) << "nothing stored: not open anywhere";
        rack.Open(nullptr);
        // The move comes before Detach, so the record must pick up the new place and not the
        // default of 128.
        Move(module, 300, 210);
        rack.Detach();
        EXPECT_FALSE(rack.IsOpen());
    }
    // A new keeper has no memory of its own, so what it knows about the window must come from the
    // module's metadata.
    PluginEditorKeeper structure(module);
    structure.SetContext(Records::kStructureContext);
    structure.Attach(nullptr);
    EXPECT_FALSE(structure.IsOpen()) << "left open in the rack, not in the structure view";

    PluginEditorKeeper again(module);
    again.SetContext(Records::kRackContext);
    again.Attach(nullptr);
    ASSERT_TRUE(again.IsOpen());
    EXPECT_EQ(again.GetPlacement().x, 300.0f);
    // The keeper's placement shows that the record was read; the module's rectangle shows that the
    // window was really put there.
    EXPECT_EQ(module.GetEditorRect()->x, 300.0f);
    EXPECT_EQ(module.GetEditorRect()->y, 210.0f);
}

TEST_F(PluginEditorPlace, TheCloseBoxForgetsTheContextAndOpeningTwiceListsItOnce)
{
    Plugin& module = Hosted();
    PluginEditorKeeper keeper(module);
    keeper.SetContext(Records::kRackContext);
    keeper.Open(nullptr);
    // The second Open must find the rack already listed, or the record would grow by one key with
    // every call.
    keeper.Open(nullptr);
    EXPECT_EQ(keeper.GetPlacement().contexts.GetSize(), 1u);
    // Calls the editor's close request as the window's own box would. Unlike Detach, this takes
    // the rack out of the remembered contexts.
    static_cast<PluginProcessor::Editor&>(module.GetEditorWindow().GetClient()).OnRequestClose();
    EXPECT_FALSE(keeper.IsOpen());
    // An absent window is a shared null instance and not a null pointer, so absence is tested by
    // comparing addresses.
    EXPECT_EQ(&module.GetEditorWindow(), Strova::Detail::NullInstance<Window>::instance)
        << "the module lets its window go too";
    // Detaching after the close must not list the rack again; the next keeper would otherwise
    // reopen the window.
    keeper.Detach();
    PluginEditorKeeper shown(module);
    shown.SetContext(Records::kRackContext);
    shown.Attach(nullptr);
    EXPECT_FALSE(shown.IsOpen()) << "closed by its own box, so it stays closed";
}

TEST_F(PluginEditorPlace, AShortRecordOpensAtTheDefaultPlace)
{
    Plugin& module = Hosted();
    PluginEditorKeeper first(module);
    first.SetContext(Records::kRackContext);
    first.Open(nullptr);
    // Any place other than 128 will do: it shows whether the later Open followed the damaged
    // record or fell back to the default.
    Move(module, 500, 500);
    first.Detach();
    std::vector<u8> record = Stored(module);
    // Two floats and the count take 12 bytes, so 11 bytes end inside the count.
    record.resize(11);
    Tessaline::StoreBytes(module.GetMetaData(), Records::kEditorStateKey, {record.data(), 11});
    PluginEditorKeeper keeper(module);
    keeper.SetContext(Records::kRackContext);
    keeper.Attach(nullptr);
    EXPECT_FALSE(keeper.IsOpen()) << "an 11-byte record is not followed";
    keeper.Open(nullptr);
    EXPECT_EQ(module.GetEditorRect()->x, 128.0f);
    EXPECT_EQ(module.GetEditorRect()->y, 128.0f);
}

TEST_F(PluginEditorPlace, AWindowThatLostItsPluginGetsAFreshEditor)
{
    Plugin& module = Hosted();
    PluginEditorKeeper keeper(module);
    keeper.SetContext(Records::kRackContext);
    Window& first = keeper.Open(nullptr);
    // Loading another plug-in takes the old editor away while the window object stays, which is
    // why the reference taken above can still be asked for its client.
    Open(module, File("Other.so"));
    EXPECT_EQ(&first.GetClient(), Strova::Detail::NullInstance<Window::Client>::instance);
    keeper.Refresh(nullptr);
    EXPECT_TRUE(keeper.IsOpen());
    EXPECT_NE(&module.GetEditorWindow().GetClient(), Strova::Detail::NullInstance<Window::Client>::instance);
}

// A plug-in missing at reload has nothing to show: its window stays shut (an empty window would
// open black) and is still remembered as open, so it comes back with the plug-in.
TEST_F(PluginEditorPlace, AMissingPluginOpensNoWindowWhichComesBackWithThePlugin)
{
    Plugin& module = Hosted();
    // No format opens it, as for a file that is gone.
    const std::string gone = host.root.Native("Gone.so");
    {
        // Open followed by Detach leaves the rack in the record, which the rest of the test relies
        // on.
        PluginEditorKeeper left(module);
        left.SetContext(Records::kRackContext);
        left.Open(nullptr);
        left.Detach();
    }
    Open(module, gone);
    ASSERT_EQ(module.GetProcessor().GetStatus(), 0) << "the null processor stands in";
    PluginEditorKeeper keeper(module);
    keeper.SetContext(Records::kRackContext);
    keeper.Attach(nullptr);
    EXPECT_FALSE(keeper.IsOpen());
    EXPECT_EQ(&keeper.Open(nullptr), Strova::Detail::NullInstance<Window>::instance) << "nor on demand";
    EXPECT_EQ(&module.GetEditorWindow(), Strova::Detail::NullInstance<Window>::instance);
    // This keeper never showed a window, and letting it go must not remove the rack from the
    // record.
    keeper.Detach();

    Open(module, File("Keeper.so"));
    PluginEditorKeeper back(module);
    back.SetContext(Records::kRackContext);
    back.Attach(nullptr);
    EXPECT_TRUE(back.IsOpen()) << "still remembered as left open";

    // The plug-in going while its window shows closes the window rather than emptying it.
    Open(module, gone);
    // The module alone does not tell this test that the window went; Refresh is the step after
    // which the keeper must have noticed the missing plug-in.
    back.Refresh(nullptr);
    EXPECT_FALSE(back.IsOpen());
    EXPECT_TRUE(back.GetPlacement().IsOpenIn(Records::kRackContext));
}
} // namespace

namespace
{
// A collected preset is a module state packed with LZO; the claimed size is checked first.
TEST_F(PluginEditorPlace, ACollectedPresetRestoresTheModuleAndAnOversizedOneLeavesIt)
{
    Plugin& module = Hosted();
    const u8 before[] = {1, 2, 3};
    Tessaline::StoreBytes(module.GetMetaData(), Strova::Key("Probe"), {before, 3});
    Strova::Array<u8> state;
    Strova::Data::Encoder encoder(state);
    module.Encode(encoder);
    const auto block = Strova::Data::Compress(*Strova::Data::kLZO, state.GetView());

    const u8 after[] = {9};
    // Overwrites the probe after the state was taken, so finding 1, 2, 3 again can only come from
    // the restored preset.
    Tessaline::StoreBytes(module.GetMetaData(), Strova::Key("Probe"), {after, 1});
    ASSERT_TRUE(Records::LoadCollectedPreset(module, block.GetView()));
    const auto* restored = Tessaline::QueryBytes(module.GetMetaData(), Strova::Key("Probe"));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(std::vector<u8>(restored->begin(), restored->end()), (std::vector<u8>{1, 2, 3}));

    // Works on a copy of the valid block and rewrites only its first four bytes, the claimed
    // unpacked size, low byte first. The packed data stays intact, so the claim is the one thing
    // wrong.
    Strova::Array<u8> claimed(block);
    const u32 tooMany = Records::kMostPresetState + 1;
    for (int i = 0; i < 4; ++i)
        claimed[i] = static_cast<u8>(tooMany >> (8 * i));
    // The successful load put three bytes back, so the probe is set to one byte again. A size of 1
    // afterwards proves that the refused preset changed nothing.
    Tessaline::StoreBytes(module.GetMetaData(), Strova::Key("Probe"), {after, 1});
    EXPECT_FALSE(Records::LoadCollectedPreset(module, claimed.GetView()));
    EXPECT_EQ(Tessaline::QueryBytes(module.GetMetaData(), Strova::Key("Probe"))->GetSize(), 1u) << "left as it was";
}
} // namespace
