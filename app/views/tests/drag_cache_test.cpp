/*
 * Tests what a drag makes of its payload, then the generic module view and the module colours.
 * Start puts a type key and a reference on a source object and fires the desktop's drag signal;
 * the published DragCache answers by importing a file, building a module from a sample or taking
 * the dragged module itself, and Dragged asks for the result through the patch's network. The
 * importers are fakes, two of which log their paths in a global that SetUp clears. The later tests
 * need no cache.
 */
#include "app/services.h"
#include "app/tests/fake_module_views.h"
#include "app/ui/drag_manager.h"
#include "app/views/colour.h"
#include "app/views/drag_cache.h"
#include "app/views/generic_view.h"
#include "dsp/sample_ref.h"
#include "engine/interfaces.h"
#include "engine/rex_loader.h"
#include "orisca/engine.h"
#include "engine/tests/support.h"
#include "quib/interface_slot.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/message.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/window.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace
{
using Strova::Detail::Heap;
using Tessaline::DragCache;
namespace RAZ = Strova::RAZ;

// The paths each import was asked for.
std::vector<std::wstring> g_imported;

// A module that reads any file that is there.
class ReadingProbe : public EngineTest::Probe
{
public:
    using Probe::Probe;
    // Accepts without opening the path. The plain Probe that RefuseProbe makes lacks this
    // override, and that decides whether the cache keeps the module.
    bool OnImport(WView, Strova::Array<wchar_t>&) override { return true; }
};

Tessaline::Engine::Module& ImportProbe(Zove::Network& network, const Strova::ArrayViewOfType<const wchar_t>& path)
{
    // Copied by pointer and length, so the log does not depend on the caller's path staying alive.
    g_imported.emplace_back(path.data, path.size);
    return *new (Heap()) ReadingProbe(network);
}

// A module that reads any file and says so.
class SayingProbe : public EngineTest::Probe
{
public:
    using Probe::Probe;
    bool OnImport(WView, Strova::Array<wchar_t>&) override
    {
        // Lands in the network's message queue, where the notice test reads it back after the
        // message that was already waiting.
        GetTopNetwork().PostMessage(Strova::MakeView(L"read"));
        return true;
    }
};

// Leaves g_imported alone; that it ran shows in the posted message instead.
Tessaline::Engine::Module& SayProbe(Zove::Network& network, const Strova::ArrayViewOfType<const wchar_t>&)
{
    return *new (Heap()) SayingProbe(network);
}

// A module that reads nothing.
Tessaline::Engine::Module& RefuseProbe(Zove::Network& network, const Strova::ArrayViewOfType<const wchar_t>& path)
{
    // Logged as well, so a test can tell a refused file from one that was never tried.
    g_imported.emplace_back(path.data, path.size);
    return *new (Heap()) EngineTest::Probe(network);
}

// Holds a patch with a published cache and a source object that plays the dragged item. Tests go
// through Start, Dragged and End; TearDown ends a drag that is still open, so a test may finish
// without End.
class DragCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KitTest::World::Get();
        g_imported.clear();
        // The keys are file extensions without the dot: first.probe goes to ImportProbe,
        // bad.refuse to RefuseProbe and good.say to SayProbe.
        Tessaline::AquireImporters(*patch.network).GetValue().Retrieve(Strova::Array<wchar_t>(L"probe")) = &ImportProbe;
        Tessaline::AquireImporters(*patch.network).GetValue().Retrieve(Strova::Array<wchar_t>(L"refuse")) = &RefuseProbe;
        Tessaline::AquireImporters(*patch.network).GetValue().Retrieve(Strova::Array<wchar_t>(L"say")) = &SayProbe;
        cache.emplace(*patch.network);
        // GetDragModule finds the cache through the network only once it is published there.
        cache->Publish();
        source = KitTest::Make<RAZ::Object>().Get();
    }
    void TearDown() override
    {
        // The order matters: the end signal has to reach a cache that still exists, and the
        // network must let go of the cache before reset destroys it. Some tests have already
        // called End or Withdraw themselves, so both must bear being repeated.
        End();
        cache->Withdraw();
        cache.reset();
    }
    // A file of that name in the test's folder, with bytes enough to be read.
    Strova::Array<wchar_t> File(const char* name)
    {
        folder.Write(name, "a file to import");
        return folder.Wide(name);
    }
    static std::wstring Text(const Strova::Array<wchar_t>& path) { return std::wstring(path.GetData(), path.GetSize()); }
    Testing::TempFolder folder;

    // What a drag source leaves on the dragged object before the drag starts, then the start.
    template <class T> void Start(T& payload)
    {
        auto& slot = RAZ::Detail::AquireDragPayload(*source);
        // The key comes from the static type T, not from the object's real class, so a caller
        // chooses how the payload is announced by casting it first.
        Strova::Get<0>(slot.GetValue()) = Strova::Key(Strova::RunTimeTypeIndex<T>::value);
        Strova::Get<1>(slot.GetValue()) = Strova::Reference<Strova::Object, true>(&payload);
        // Fired last, because the signal carries just the source and the payload is read from its
        // slot.
        RAZ::Core::desktop->dragStartSignal.Notify(*source);
    }
    void End() { RAZ::Core::desktop->dragEndSignal.Notify(*source); }
    // Null when no module is prepared for the current drag.
    Tessaline::Engine::Module* Dragged() { return Tessaline::GetDragModule(*patch.network); }

    EngineTest::Patch patch;
    std::optional<DragCache> cache;
    Strova::Reference<RAZ::Object, false> source;
};

TEST_F(DragCacheTest, FilesPrepareTheFirstPathsModuleUntilTheDragEnds)
{
    Strova::Reference<Tessaline::DragFilesPayload> paths(new (Heap()) Tessaline::DragFilesPayload());
    const Strova::Array<wchar_t> first = File("first.probe");
    paths->GetValue().Push(first);
    paths->GetValue().Push(File("second.probe"));
    Start(*paths);
    // One entry although two files were dragged: the second path is never handed to an importer.
    EXPECT_EQ(g_imported, std::vector<std::wstring>{Text(first)});
    ASSERT_NE(Dragged(), nullptr);
    EXPECT_NE(dynamic_cast<EngineTest::Probe*>(Dragged()), nullptr);
    End();
    EXPECT_EQ(Dragged(), nullptr);
}

TEST_F(DragCacheTest, PayloadsThatMakeNothingLeaveTheCacheAsItWas)
{
    Strova::Reference<Tessaline::DragFilesPayload> unknown(new (Heap()) Tessaline::DragFilesPayload());
    // No importer is registered for this extension, so nothing is even tried, as the empty
    // g_imported confirms below.
    unknown->GetValue().Push(Strova::Array<wchar_t>(L"/a/song.xyz"));
    Start(*unknown);
    EXPECT_EQ(Dragged(), nullptr);
    // An empty file list, an empty sample list and an object of no payload type follow; the first
    // two have no first item to take.
    Strova::Reference<Tessaline::DragFilesPayload> none(new (Heap()) Tessaline::DragFilesPayload());
    Start(*none);
    Strova::Reference<DSP::SampleRefList> noSamples(new (Heap()) DSP::SampleRefList());
    Start(*noSamples);
    Strova::Reference<RAZ::Object> other = KitTest::Make<RAZ::Object>();
    Start(*other);
    EXPECT_EQ(Dragged(), nullptr);
    EXPECT_TRUE(g_imported.empty());

    // An unknown file after a known one keeps the module the first drag made.
    Strova::Reference<Tessaline::DragFilesPayload> known(new (Heap()) Tessaline::DragFilesPayload());
    known->GetValue().Push(File("x.probe"));
    Start(*known);
    Tessaline::Engine::Module* made = Dragged();
    Start(*unknown);
    // The same pointer, so the unknown file neither cleared the module nor replaced it.
    EXPECT_EQ(Dragged(), made);
}

// The drop that opens the file tells why it could not; the start of the drag says nothing, and
// what was waiting for the user before still waits. A module that was made keeps what it said:
// the drop inserts it without reading the file again.
TEST_F(DragCacheTest, AFileThatCannotBeReadLeavesNoNoticeAtTheDragsStart)
{
    patch.network->PostMessage(Strova::MakeView(L"waiting"));
    Strova::Reference<Tessaline::DragFilesPayload> paths(new (Heap()) Tessaline::DragFilesPayload());
    paths->GetValue().Push(File("bad.refuse"));
    Start(*paths);
    // Shows that the import was really tried; without this, the missing module would prove little.
    EXPECT_EQ(g_imported.size(), 1u);
    EXPECT_EQ(Dragged(), nullptr);
    // GetNextMessage takes messages out in order and gives an empty text once none are left. The
    // refused file must neither add a message nor swallow the one that was waiting.
    EXPECT_EQ(Text(patch.network->GetNextMessage()), L"waiting");
    EXPECT_EQ(Text(patch.network->GetNextMessage()), L"");
    End();

    patch.network->PostMessage(Strova::MakeView(L"waiting"));
    Strova::Reference<Tessaline::DragFilesPayload> good(new (Heap()) Tessaline::DragFilesPayload());
    good->GetValue().Push(File("good.say"));
    Start(*good);
    EXPECT_NE(Dragged(), nullptr);
    EXPECT_EQ(Text(patch.network->GetNextMessage()), L"waiting");
    EXPECT_EQ(Text(patch.network->GetNextMessage()), L"read");
    EXPECT_EQ(Text(patch.network->GetNextMessage()), L"");
}

TEST_F(DragCacheTest, ADraggedModuleIsHandedOnItself)
{
    EngineTest::Probe& module = patch.Add();
    // The cast makes T the engine's module class; without it the payload would carry the key of
    // the test's Probe.
    Start(static_cast<Tessaline::Engine::Module&>(module));
    EXPECT_EQ(Dragged(), &module);
    // Empties the cache without an end signal, so the result of the next Start cannot be left over
    // from this one.
    cache->Clear();
    EXPECT_EQ(Dragged(), nullptr);
    // As the plug-in pane types its new module: the network's module class.
    Start(static_cast<Zove::Module&>(module));
    EXPECT_EQ(Dragged(), &module);
}

TEST_F(DragCacheTest, SamplesBecomeTheModuleOfTheFirstSample)
{
    Testing::FakeModuleViews views;
    Strova::Reference<DSP::Sample, false> a(new (Heap()) DSP::Sample(Strova::Array<wchar_t>(L"a.wav"), 44100.0f, 1, 10));
    // The second would be a slicer: a REX loop.
    Strova::Reference<DSP::Sample, false> b(new (Heap()) DSP::Sample(Strova::Array<wchar_t>(L"b.wav"), 44100.0f, 1, 10));
    Strova::Reference<Tessaline::Engine::SliceList, false> rex(new (Heap()) Tessaline::Engine::SliceList());
    rex->key = Tessaline::Engine::kREXSource.value;
    // The slice list is stored on the sample itself, under the list type's address, and its key
    // marks b as the REX loop.
    b->OnStoreObject(Tessaline::Engine::SliceList::AddressOf(Strova::Key()), Strova::Reference<Strova::Object>(rex.Get()));
    Strova::Reference<DSP::SampleRefList> samples(new (Heap()) DSP::SampleRefList());
    // The order decides the outcome: a, the plain sample, goes in first and so is the one the
    // module is made from.
    samples->GetValue().Push(DSP::SampleRef{Strova::Reference<const DSP::Sample>(a.Get())});
    samples->GetValue().Push(DSP::SampleRef{Strova::Reference<const DSP::Sample>(b.Get())});
    Start(*samples);
    // The sample rule itself, not the stand-in, is what the cache calls.
    EXPECT_TRUE(views.calls.empty());
    EXPECT_NE(dynamic_cast<OriscaX::Engine*>(Dragged()), nullptr);
}

TEST_F(DragCacheTest, AWindowFindsTheDragOfThePatchItShows)
{
    EngineTest::Probe& module = patch.Add();
    Start(static_cast<Tessaline::Engine::Module&>(module));
    Strova::System::Detail::NullWindow platform;
    Strova::Reference<RAZ::Window> window = KitTest::Make<RAZ::Window>(platform, Strova::Detail::gNullObject);
    // The window leads to a patch only through its content, so without any it gives null even
    // while a drag is running.
    EXPECT_EQ(Tessaline::GetDragModule(*window), nullptr) << "no patch shown";
    const RAZ::Style* null = &KitTest::NullStyle();
    Strova::Reference<Tessaline::Editor> editor(&Tessaline::CreateGenericView(module, {null, null}));
    window->SetContent(*editor);
    EXPECT_EQ(Tessaline::GetDragModule(*window), &module);
    // Takes the editor out of the window before the references to both go out of scope.
    window->SetContent(*KitTest::Make<RAZ::Object>());
}

TEST_F(DragCacheTest, WithoutACacheThereIsNoDraggedModule)
{
    EngineTest::Patch other;
    // Two ways to have no cache: this network never had one, and the fixture's loses its own
    // below. Both give null.
    EXPECT_EQ(Tessaline::GetDragModule(*other.network), nullptr);
    cache->Withdraw();
    EXPECT_EQ(Dragged(), nullptr);
}

// A bypass that only says whether it is on.
struct Bypass : Tessaline::Engine::iBypass
{
    void Enable(bool on) override { enabled = on; }
    bool Enabled() const override { return enabled; }
    bool enabled = true;
};

class GenericViewTest : public ::testing::Test
{
protected:
    void SetUp() override { KitTest::World::Get(); }
    Tessaline::GenericView& Make(Tessaline::Engine::Module& module)
    {
        const RAZ::Style* null = &KitTest::NullStyle();
        // The member holds the view, so a reference returned by Make should not be used after the
        // next Make, which puts another view in its place.
        view = &Tessaline::CreateGenericView(module, {null, null});
        return static_cast<Tessaline::GenericView&>(*view);
    }
    EngineTest::Patch patch;
    Strova::Reference<Tessaline::Editor> view;
};

TEST_F(GenericViewTest, ShowsTheClassNameAndAPowerButtonOnlyForABypass)
{
    EngineTest::Probe& plain = patch.Add();
    Tessaline::GenericView& shown = Make(plain);
    EXPECT_EQ(KitTest::Narrow(RAZ::GetText(shown)), KitTest::Narrow(Strova::Array<wchar_t>(plain.GetClass().name)));
    EXPECT_FALSE(shown.bypassable);
    EXPECT_EQ(&shown.controls->GetParent(), &shown);
    // The power button exists even without a bypass but is not attached to the view, so its parent
    // is what tells the two cases apart.
    EXPECT_NE(&shown.power->GetParent(), &shown);

    EngineTest::Probe& switchable = patch.Add();
    Bypass bypass;
    // Declared before Make, since bypassable is expected to be right as soon as the view is
    // created.
    Quib::DeclareInterface<Tessaline::Engine::iBypass>(switchable, &bypass);
    Tessaline::GenericView& powered = Make(switchable);
    EXPECT_TRUE(powered.bypassable);
    EXPECT_EQ(&powered.power->GetParent(), &powered);
    EXPECT_EQ(&powered.controls->GetParent(), &powered);
}

TEST_F(GenericViewTest, TheOneArgumentFormTakesTheViewsSheetsModuleStyles)
{
    EngineTest::Probe& module = patch.Add();
    view = &Tessaline::CreateGenericView(module);
    auto& shown = static_cast<Tessaline::GenericView&>(*view);
    EXPECT_NE(&shown.GetStyle(), &KitTest::NullStyle()) << "\"Module\" of vesk-styles.txt";
    EXPECT_NE(&shown.power->GetStyle(), &KitTest::NullStyle()) << "its \"Power\"";
    // The button's style is the "Power" child itself; had the button been given the whole module
    // style, this lookup would find that child.
    EXPECT_EQ(shown.power->GetStyle().QueryChildByID(Strova::Key("Power"), nullptr), nullptr);
}

TEST_F(GenericViewTest, ItsRunningHandlersAreTheModuleViews)
{
    EngineTest::Probe& module = patch.Add();
    Tessaline::GenericView& shown = Make(module);
    {
        // Stands in for the module views until this block closes, logging the calls the view
        // passes on; the calls after the block run without it.
        Testing::FakeModuleViews views;
        shown.OnUpdate();
        RAZ::Event message(Strova::Key("Anything"));
        EXPECT_FALSE(shown.OnMessage(shown, message));
        ASSERT_EQ(views.calls.size(), 2u);
        EXPECT_EQ(views.calls[0].name, "generic view update");
        EXPECT_EQ(views.calls[0].module, &shown);
        EXPECT_EQ(views.calls[1].name, "generic view message");
        EXPECT_EQ(views.calls[1].with, &shown);
    }
    // Without the module views the view still runs as a plain editor.
    shown.OnUpdate();
    RAZ::Event message(Strova::Key("Anything"));
    EXPECT_FALSE(shown.OnMessage(shown, message));
}

TEST(ModuleColour, AModuleWithoutAColourIsWhite)
{
    KitTest::World::Get();
    EngineTest::Patch patch;
    EngineTest::Probe& module = patch.Add();
    // Compares addresses: the fallback is the one shared white object, not an equal copy.
    EXPECT_EQ(&Tessaline::GetColour(module), &Tessaline::kColourWhite);
    const RAZ::Colour white = Tessaline::kColourWhite.GetValue();
    EXPECT_EQ((std::vector<float>{white.r, white.g, white.b, white.a}), (std::vector<float>{1, 1, 1, 1}));
    Strova::Reference<Tessaline::ColourObject> red(new (Heap()) Tessaline::ColourObject(RAZ::Colour(1, 0, 0, 1)));
    // Set through the network's module class, then read back through the probe, which must lead to
    // the same object.
    Tessaline::SetColour(static_cast<Zove::Module&>(module), *red);
    EXPECT_EQ(&Tessaline::GetColour(module), red.Get());

    // On a widget it lands where the renderers read the colour.
    Strova::Reference<RAZ::Object> widget = KitTest::Make<RAZ::Object>();
    Tessaline::SetColour(*widget, *red);
    // Starts null, so a query that finds nothing fails the comparison below.
    Strova::Object* found = nullptr;
    widget->OnQueryObject(Strova::Address(Tessaline::ColourObject::GetTypeIndex(), Strova::Key()), found);
    EXPECT_EQ(found, red.Get());
}
} // namespace
