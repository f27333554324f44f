// The editor base over a real Orisca engine: the one view restore, the property set's
// notifications, the header's order and the download overlay.
#include "app/ui/shell/tests/editor_world.h"

#include "app/constants.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/styles.h"
#include "engine/groups/transport.h"
#include "engine/tests/support.h"
#include "nimbrel/request.h"
#include "quib/kit/wizard.h"
#include "strova/core/scope.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "app/ui/shell/transport_view.h"
#include "engine/missing_module.h"
#include "zove/ext_in.h"

namespace EditorTest
{
namespace
{
using Strings = std::vector<std::string>;

class EditorBase : public EditorWorld
{
};

TEST(EditorRecords, TheEditorAndItsHeaderAreToolkitObjects)
{
    EngineTest::ExpectTypeRecords({{Editor::kObjectType, "Tessaline::Editor", &RAZ::Object::kObjectType},
                                   {Editor::Header::kObjectType, "Tessaline::Editor::Header", &RAZ::Object::kObjectType}});
}

// A second Initalise, or an attach after one, restores nothing more; a bare attach restores
// with context 0 and flags 0; detaching writes the state each time without restoring again.
TEST_F(EditorBase, TheViewIsRestoredOnceWithTheFirstContext)
{
    TestEditor& e = MakeEditor();
    e.Initalise(Tessaline::ViewContext(3), 5);
    EXPECT_EQ(Take(), (Strings{"context 3 5", "decode 1 animated"}));
    e.Initalise(Tessaline::ViewContext(4), 6);
    Show();
    EXPECT_EQ(Take(), Strings{}) << "no second SetViewContext or decode";

    editor = Reference<TestEditor>();
    Take();
    TestEditor& bare = MakeEditor();
    bare.decodes = false;
    Show();
    EXPECT_EQ(Take(), (Strings{"context 0 0", "decode 1 animated", "reset animated"})) << "no state found resets the view";
    bare.Detach();
    EXPECT_EQ(Take(), Strings{"encode"});
    Show();
    bare.Detach();
    EXPECT_EQ(Take(), Strings{"encode"}) << "each detach writes, a later attach restores nothing";
    EXPECT_EQ(bare.GetFlags(), 0x1234u);
}

// A reset of the set resets the view at once without animation and lays it out before the
// next frame; a decode animates only under an edit (2) or a snapshot recall (3).
TEST_F(EditorBase, ResetAndDecodeFollowTheChangeContext)
{
    TestEditor& e = MakeEditor();
    Show();
    Tick();
    Take();
    RAZ::AnimationScope on(true);
    engine->GetMetaData().Reset();
    EXPECT_EQ(Take(), (Strings{"reset", "update"})) << "reset without animation, then the update pass at once";
    EXPECT_FALSE(e.dirty & RAZ::Core::kDirtyUpdate);

    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    engine->GetMetaData().Encode(encoder);
    Take();
    for (u32 context : {0u, 1u, 2u, 3u})
    {
        Strova::Detail::ScopeOf<u32> scope(context);
        Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
        engine->GetMetaData().Decode(decoder);
        const std::string animated = context >= 2 ? " animated" : "";
        EXPECT_EQ(Take(), Strings{"decode " + std::to_string(context) + animated}) << context;
    }
    {
        RAZ::AnimationScope off(false);
        u32 context = 2;
        Strova::Detail::ScopeOf<u32> scope(context);
        Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
        engine->GetMetaData().Decode(decoder);
        EXPECT_EQ(Take(), Strings{"decode 2"}) << "animations stay off when they were off";
    }
}

// An editor waits in the root view's cache out of the window while its module is edited elsewhere
// (undo, macros, automation): each notice marked a change, drawing the whole window again.
TEST_F(EditorBase, NoticesWhileOutOfTheWindowMarkOneChangeAndTheUpdateRunsOnceShown)
{
    TestEditor& e = MakeEditor();
    e.Initalise(Tessaline::ViewContext(3), 5);
    Show();
    Tick();
    e.Detach();
    RAZ::Core::Object::BringUpToDate(e);
    Take();
    ASSERT_FALSE(e.HasWindow());
    ASSERT_FALSE(e.IsUpdateWaiting());
    const u32 before = *RAZ::Core::desktop->changeWatch;
    for (int i = 0; i < 3; ++i)
        Zove::Module::Notify(*engine, 0);
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_EQ(Take(), Strings{});
    Show();
    Tick();
    EXPECT_EQ(Take(), Strings{"update"}) << "the waiting update runs once shown";
    const u32 shown = *RAZ::Core::desktop->changeWatch;
    Zove::Module::Notify(*engine, 0);
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, shown) << "a shown editor marks each notice";
}

// Encoding the module writes the state without the editor hearing its own write; a later
// change is heard again (the update pass runs for it).
TEST_F(EditorBase, EncodingWritesTheStateUnheard)
{
    TestEditor& e = MakeEditor();
    Show();
    Tick();
    Take();
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    engine->Encode(encoder);
    EXPECT_EQ(Take(), Strings{"encode"}) << "the listener is off its signal while the editor writes";
    Tick();
    EXPECT_EQ(Take(), Strings{}) << "the editor's own write marked nothing";
    EXPECT_EQ(engine->GetMetaData().GetSignal().GetFirst(), &e.registryListener) << "back at the head";
    const u8 byte = 1;
    engine->GetMetaData().OnStoreObject(Address(File::ByteArray::GetTypeIndex(), Key("Other")),
                                        Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                      File::ByteArray(ArrayViewOfType<const u8>(&byte, 1))));
    Tick();
    EXPECT_EQ(Take(), Strings{"update"});
}

// An editor marked reduced writes no view state, neither when the module is encoded nor when
// it leaves its window, and still follows a decode; unmarked it writes again.
TEST_F(EditorBase, AReducedEditorWritesNoViewState)
{
    TestEditor& e = MakeEditor();
    Show();
    Tick();
    Take();
    const Address state(File::ByteArray::GetTypeIndex(), Key("ViewState"));
    const auto stored = [&]()
    {
        Strova::Object* found = nullptr;
        engine->GetMetaData().OnQueryObject(state, found);
        return found != nullptr;
    };
    e.reduced = true;
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    engine->GetMetaData().Encode(encoder);
    EXPECT_EQ(Take(), Strings{});
    Data::Decoder decoder(bytes.GetView());
    engine->GetMetaData().Decode(decoder);
    const Strings decoded = Take();
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].rfind("decode", 0), 0u) << "it still follows a decode";
    e.Detach();
    EXPECT_EQ(Take(), Strings{}) << "nothing written on leaving the window";
    EXPECT_FALSE(stored());
    EXPECT_EQ(engine->GetMetaData().GetSignal().GetFirst(), &e.registryListener) << "still listening";

    e.reduced = false;
    Show();
    e.Detach();
    EXPECT_EQ(Take(), Strings{"encode"});
    EXPECT_TRUE(stored());
}

RAZ::Object* Child(RAZ::Core::Object& parent, u32 index)
{
    RAZ::Core::Object* c = parent.GetFirstChild();
    for (u32 i = 0; c && i < index; ++i) c = c->GetNextSibling();
    return static_cast<RAZ::Object*>(c);
}

// The header is made once, laid out first; with a transport it holds left, separator, the
// transport view of that transport and the network's external input, right (which starts with
// one separator); without one, left and right.
TEST_F(EditorBase, TheHeaderHoldsTheTransportBetweenItsContainers)
{
    Tessaline::Styles& sheet = Tessaline::Styles::Aquire(Tessaline::kClass);
    const RAZ::Style& null = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    ASSERT_NE(sheet.header, nullptr);
    const RAZ::Style* separator = sheet.header->QueryChildByID(Key("separator"), &null);
    EXPECT_NE(separator, &null);
    EXPECT_NE(sheet.header->QueryChildByID(Key("Transport"), &null), &null);
    EXPECT_NE(sheet.header->QueryChildByID(Key("ValueDisplay"), &null), &null) << "the sheet's other header styles stay";
    ASSERT_NE(sheet.lirrow, nullptr);
    EXPECT_NE(sheet.lirrow->QueryChildByID(Key("DownloadOverlay"), &null), &null);
    TestEditor& plain = MakeEditor();
    RAZ::Object content;
    content.SetParent(plain);
    EXPECT_FALSE(plain.HasHeader());
    Editor::Header& header = plain.EnableHeader();
    EXPECT_EQ(&plain.EnableHeader(), &header);
    EXPECT_TRUE(plain.HasHeader());
    EXPECT_EQ(Child(plain, 0), &header) << "the header is the editor's first child";
    EXPECT_EQ(header.GetNumChildren(), 2u);
    EXPECT_EQ(Child(header, 0), &header.left);
    EXPECT_EQ(Child(header, 1), &header.right);
    ASSERT_EQ(header.right.GetNumChildren(), 1u);
    EXPECT_EQ(&Child(header.right, 0)->GetStyle(), separator);
    content.Detach();

    Reference<Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>, false> in(
        new (Strova::Detail::Heap()) Tessaline::Engine::Detail::ModuleOfType<Zove::ExtIn>(*network));
    in->Attach(network->GetRoot().GetOwnAccess());
    Tessaline::Engine::Transport transport(*engine);
    engine->OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Tessaline::Engine::Transport>::value), Key()),
                          Reference<Strova::Object>(&transport));
    Reference<TestEditor> second = KitTest::Make<TestEditor>(*engine, log);
    Editor::Header& with = second->EnableHeader();
    ASSERT_EQ(with.GetNumChildren(), 4u);
    EXPECT_EQ(Child(with, 0), &with.left);
    auto* view = dynamic_cast<Tessaline::TransportView*>(Child(with, 2));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(&view->transport, &transport);
    EXPECT_EQ(&view->extIn, in.Get());
    EXPECT_EQ(&Child(with, 1)->GetStyle(), separator);
    EXPECT_EQ(&Child(with, 2)->GetStyle(), sheet.header->QueryChildByID(Key("Transport"), &null));
    EXPECT_EQ(Child(with, 3), &with.right);
    second = Reference<TestEditor>();
    engine->OnRemoveObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Tessaline::Engine::Transport>::value), Key()));
    in->Detach(network->GetRoot().GetOwnAccess());
}

RAZ::Object* Overlay(RAZ::Object& host)
{
    for (RAZ::Core::Object* c = host.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == Quib::kOverlayID) return static_cast<RAZ::Object*>(c);
    return nullptr;
}

// While the module keeps its pending download every update shows "Downloading"; one clock
// tick after the request is dropped the overlay is gone.
TEST_F(EditorBase, TheDownloadOverlayLastsWhileTheRequestDoes)
{
    RAZ::AnimationScope still(false);
    TestEditor& e = MakeEditor();
    Show();
    Tick();
    EXPECT_EQ(Overlay(e), nullptr);
    const Address pending(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Nimbrel::Request>::value),
                          Tessaline::Engine::Module::kContentReference);
    engine->OnStoreObject(pending, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Nimbrel::Request()));
    e.Update();
    Tick();
    ASSERT_NE(Overlay(e), nullptr);
    Tick();
    EXPECT_NE(Overlay(e), nullptr) << "kept while the request is there";
    engine->OnRemoveObject(pending);
    Tick();
    EXPECT_EQ(Overlay(e), nullptr) << "gone at the next tick";
}
} // namespace
} // namespace EditorTest
