#include "strova/vm/framework/tests/raz_bound.h"

#include "app/script_widgets.h"
#include "dsp/sample_ref.h"
#include "dsp/views/sample_display.h"
#include "platform/windowing/offscreen.h"
#include "strova/glx/window.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/vm/library/dynamic_array.h"
#include "testing/fake_widget_makers.h"

namespace CompilerTesting
{
namespace
{
using Testing::FakeWidgetMakers;
using Lines = std::vector<std::string>;
using PathList = ObjectOf<Array<Array<wchar_t>>>;
using Record = ObjectOf<VD::Circular>;

Reference<Strova::Object>& Kept()
{
    static Reference<Strova::Object> kept;
    return kept;
}
void Keep(Strova::Object& o) { Kept() = Reference<Strova::Object>(&o); }
RAZ::Object& KeptWidget() { return static_cast<RAZ::Object&>(*Kept()); }
u8 IsScriptObject(RAZ::Object& o) { return o.Is<Strova::GLXVM::Object>() ? 1 : 0; }

// The cycle-tracking record a widget keeps under (its type, 5381), or null.
Record* RecordOf(RAZ::Object& o)
{
    Strova::Object* found = nullptr;
    o.OnQueryObject(Address(Record::GetTypeIndex(), Key(5381u)), found);
    return found && found->Is<Record>() ? static_cast<Record*>(found) : nullptr;
}

// Drags: the source's carried file list, and a drag of two files over a target.
std::vector<std::wstring>& Carried()
{
    static std::vector<std::wstring> paths;
    return paths;
}
Key DragFormat(RAZ::Object& source)
{
    const RAZ::Detail::DragPayload* slot = RAZ::Detail::FindDragPayload(source);
    return slot ? Get<0>(slot->GetValue()) : Key(0u);
}
// Reads what the source carries, then ends its drag (the desktop holds a running one).
void TakeCarried(RAZ::Object& source)
{
    Carried().clear();
    const RAZ::Detail::DragPayload* slot = RAZ::Detail::FindDragPayload(source);
    if (slot && Get<1>(slot->GetValue())->Is<PathList>())
        for (const Array<wchar_t>& path : static_cast<PathList&>(*Get<1>(slot->GetValue())).GetValue())
            Carried().emplace_back(path.GetData(), path.GetSize());
    else
        Carried().push_back(L"not a file list");
    source.CancelDrag();
}
void DragTwoFiles(RAZ::Object& target)
{
    Reference<PathList> paths(new (*Strova::Detail::kStandardAllocator) PathList());
    paths->GetValue().Push(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/a/one.wav", 10)));
    paths->GetValue().Push(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/b/two.wav", 10)));
    Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<Strova::Object> pair(new (*Strova::Detail::kStandardAllocator)
                                       RAZ::Detail::DragPayload(Key(PathList::GetTypeIndex()), Reference<Strova::Object, true>(paths.Get())));
    source->OnStoreObject(RAZ::Detail::DragPayloadAddress(), std::move(pair));
    RAZ::Event m(RAZ::Keys::kDragOver);
    m.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource), Reference<Strova::Object>(source.Get()));
    target.Emit(m);
}

struct WidgetScripts : RazBoundScripts
{
    WidgetScripts()
    {
        VD::Bindings& b = *environment;
        VD::BindFast<&Keep>(b, "Keep");
        VD::BindFast<&IsScriptObject>(b, "IsScriptObject");
        VD::BindFast<&DragFormat>(b, "DragFormat");
        VD::BindFast<&TakeCarried>(b, "TakeCarried");
        VD::BindFast<&DragTwoFiles>(b, "DragTwoFiles");
    }
    ~WidgetScripts() override { Kept() = Reference<Strova::Object>(); }
};

class ScriptWidgets : public RazScripts<WidgetScripts>
{
protected:
    void TearDown() override
    {
        Kept() = Reference<Strova::Object>();
        RazScripts::TearDown();
        // Its null sample goes last: displays keep it until the desktop lets them go.
        samples = Reference<Strova::Object>();
    }

    Reference<Strova::Object> samples;
};

// Each product name creates through the maker its library installed, for the creating context;
// a layout naming one does the same. The LFO display is linked to the context by its record.
TEST_F(ScriptWidgets, ProductNamesCreateThroughTheInstalledMakers)
{
    FakeWidgetMakers fake;
    for (const char* name : FakeWidgetMakers::kNames)
    {
        FakeWidgetMakers::Log().clear();
        EXPECT_EQ(scripts->Start(std::string("Keep(RAZ::CreateObject(\"") + name + "\")); Emit(1);"), Lines{"1"}) << name;
        ASSERT_EQ(FakeWidgetMakers::Log().size(), 1u) << name;
        const FakeWidgetMakers::Made& made = FakeWidgetMakers::Log()[0];
        EXPECT_EQ(made.name, Key(name));
        EXPECT_EQ(made.context, scripts->context.Get());
        EXPECT_EQ(Kept().Get(), made.widget);
        const Record* record = RecordOf(*made.widget);
        EXPECT_EQ(record != nullptr, std::string(name) == "Tessaline::LfoEditor") << name;
        if (record)
        {
            EXPECT_EQ(&record->GetOwner(), made.widget);
            EXPECT_EQ(record->GetContext(), scripts->context.Get());
        }
        scripts->context = Reference<VM::Context>();
    }

    FakeWidgetMakers::Log().clear();
    ReadFilesFromDisk();
    scripts->Write("ui.layout", "#propertysheet\n@\"Tessaline::XyPad\" pad: { }; @\"Tessaline::LfoEditor\" lfo: { };");
    EXPECT_EQ(scripts->Start("RAZ::Object o = RAZ::CreateLayout(\"ui.layout\"); Keep(o); Emit(1);"), Lines{"1"});
    ASSERT_EQ(FakeWidgetMakers::Log().size(), 2u);
    EXPECT_EQ(FakeWidgetMakers::Log()[0].name, Key("Tessaline::XyPad"));
    EXPECT_EQ(FakeWidgetMakers::Log()[1].name, Key("Tessaline::LfoEditor"));
    EXPECT_EQ(&FakeWidgetMakers::Log()[0].widget->GetParent(), Kept().Get());
    EXPECT_NE(RecordOf(*FakeWidgetMakers::Log()[1].widget), nullptr);
    // Nothing but the tree holds them.
    const int before = FakeWidgetMakers::Destroyed();
    scripts->context = Reference<VM::Context>();
    Kept() = Reference<Strova::Object>();
    EXPECT_EQ(FakeWidgetMakers::Destroyed() - before, 2);
}

// An LFO display held past its context's end is emptied by that end, record included, and
// stays valid.
TEST_F(ScriptWidgets, AnLfoEditorOutlivesItsContext)
{
    FakeWidgetMakers fake;
    EXPECT_EQ(scripts->Start("RAZ::Object e = RAZ::CreateObject(\"Tessaline::LfoEditor\"); Keep(e); Emit(1);"),
              Lines{"1"});
    ASSERT_NE(RecordOf(KeptWidget()), nullptr);
    scripts->context = Reference<VM::Context>();
    EXPECT_EQ(RecordOf(KeptWidget()), nullptr);
}

// Without the fake: the sample display the display library installs, in its script-facing
// form (a UInt8 also stored as a boolean; emptied when the context ends); a widget no library
// installed is a plain script-backed object.
TEST_F(ScriptWidgets, WithoutMakersTheLibrariesOwnOrAPlainObject)
{
    samples = DSP::AquireLibrary(*pool, nullptr);
    EXPECT_EQ(scripts->Start("RAZ::Object d = RAZ::CreateObject(\"Tessaline::SampleDisplay\"); d[\"flag\"] = 1ub; Keep(d);"
                             "Emit(IsScriptObject(RAZ::CreateObject(\"Tessaline::XyPad\")));"),
              Lines{"1ub"});
    ASSERT_TRUE(Kept()->Is<DSP::SampleDisplay>());
    const Address flag(Data::Detail::TypeIndexOf<ObjectOf<bool>>(), Key("flag"));
    Strova::Object* found = nullptr;
    KeptWidget().OnQueryObject(flag, found);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(static_cast<ObjectOf<bool>*>(found)->GetValue());
    scripts->context = Reference<VM::Context>();
    found = nullptr;
    KeptWidget().OnQueryObject(flag, found);
    EXPECT_EQ(found, nullptr);
    // Made by a listed kind, it is held by nothing else once its context is gone.
    EXPECT_EQ(KeptWidget().GetRetainCount(), 1u);
}

// A script's Array@String drags as a file list in order; an empty one as an empty list.
// Files dragged over a script view reach its handler as an Array@String under "data".
TEST_F(ScriptWidgets, FileListsDragBothWays)
{
    const std::string format = "key " + std::to_string(PathList::GetTypeIndex());
    EXPECT_EQ(Outcome("RAZ::Object s; Array@String a; a.Push(\"/x/b.wav\"); a.Push(\"/y/a.wav\");"
                      "RAZ::StartDrag(s, a, 1ub, 1ub); Emit(DragFormat(s)); TakeCarried(s);"),
              Lines{format});
    EXPECT_EQ(Carried(), (std::vector<std::wstring>{L"/x/b.wav", L"/y/a.wav"}));
    EXPECT_EQ(Outcome("RAZ::Object s; Array@String a; RAZ::StartDrag(s, a, 1ub, 1ub); Emit(DragFormat(s)); TakeCarried(s);"),
              Lines{format});
    EXPECT_TRUE(Carried().empty());

    EXPECT_EQ(Outcome("UInt8 H(RAZ::Object s, Dynamic m) { Array@String d = Query@Array@String(m, \"data\");"
                      "Emit(d.GetSize()); Emit(d[0]); Emit(d[1]); return 1ub; }"
                      "RAZ::Object o; o[\"DragOver\"] = bind H; DragTwoFiles(o);"),
              (Lines{"2", "\"/a/one.wav\"", "\"/b/two.wav\""}));
}

// Two files dropped on a script view through the window system reach its handler in order.
TEST_F(ScriptWidgets, FilesDroppedOnAWindowReachTheScriptView)
{
    Reference<System::Window> system(System::Window::Create(7, false));
    Reference<RAZ::Window, false> host(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*system, Strova::Detail::gNullObject));
    host->SetDisplayMode(System::kWindowNormal);
    system->SetRect(0, 0, 200, 100);
    EXPECT_EQ(scripts->Start("UInt8 H(RAZ::Object s, Dynamic m) { Array@String d = Query@Array@String(m, \"data\");"
                             "Emit(d.GetSize()); Emit(d[0]); Emit(d[1]); return 1ub; }"
                             "RAZ::Object o; o[\"DropExternal\"] = bind H; Keep(o);"),
              Lines{});
    KeptWidget().SetParent(*host->container);
    KeptWidget().SetRect(RAZ::Rect(20, 20, 50, 50));
    auto& native = static_cast<Platform::Windowing::OffscreenWindow&>(*static_cast<System::OSX::Window&>(*system).GetView().GetNative());
    Platform::Windowing::DragInfo drop;
    drop.location = {30, 70}; // the native window counts from the bottom
    drop.fileNames = {"/a/one.wav", "/b/two.wav"};
    EXPECT_TRUE(native.Drop(drop));
    EXPECT_EQ(RazBoundScripts::Since(), (Lines{"2", "\"/a/one.wav\"", "\"/b/two.wav\""}));
    KeptWidget().Detach();
    host = nullptr;
    system->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
}

// Samples: a dragged list arrives as a new Array@Zove::Sample of the samples in order, and
// that array drags back as whole-sample references; a context without the array type gets
// nothing.
class SampleDrags : public ::testing::Test
{
protected:
    struct Scripts : BoundScripts
    {
        Scripts()
        {
            VD::Bindings& b = *environment;
            const u32 zove = environment->RegisterNamespace(Array<char>("Zove"));
            Array<VD::Member> none;
            VD::Type* sample = b.RegisterObjectType(DSP::Sample::kObjectType, zove, MakeView("Sample"), false, false, nullptr, {}, none);
            b.SetNullObject(*sample, *MakeSample(L"0"));
        }
        // A context of the program, kept.
        Context& Run(const std::string& text)
        {
            executable = CompileText(text);
            EXPECT_TRUE(*executable) << ErrorOf("main.tsc");
            context = executable->CreateContext();
            context->Run();
            return *context;
        }
        Reference<Executable> executable;
        Reference<Context> context;
    };

    static Reference<DSP::Sample> MakeSample(const wchar_t* name)
    {
        return Reference<DSP::Sample>(new (*Strova::Detail::kStandardAllocator)
                                          DSP::Sample(Array<wchar_t>(ArrayViewOfType<const wchar_t>(name, 1)), 44100.0f, 1, 4));
    }
};

TEST_F(SampleDrags, ArriveAsScriptArraysAndDragBackWhole)
{
    const Reference<DSP::Sample> a = MakeSample(L"a"), b = MakeSample(L"b");
    Reference<DSP::SampleRefList> dropped(new (*Strova::Detail::kStandardAllocator) DSP::SampleRefList());
    dropped->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(b.Get()), 7, 9});
    dropped->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(a.Get()), 0, 0xFFFFFFFFu});

    Scripts with;
    Context& context = with.Run("Array@Zove::Sample held;");
    RAZ::Event message(Key("Drop"));
    TessalineVM::OnDragDragSamples(context, RAZ::Keys::kData, *dropped, message);
    const VD::Type* arrayType = context.GetExecutable().GetBindings().SearchType(VM::MakeKey(VM::kGlobal, MakeView("Array@Zove::Sample")));
    ASSERT_NE(arrayType, nullptr);
    Strova::Object* array = nullptr;
    message.OnQueryObject(Address(arrayType->rttid, RAZ::Keys::kData), array);
    ASSERT_NE(array, nullptr);
    const auto& items = static_cast<const VD::GenericDynamicArray<Strova::Object>&>(*array);
    ASSERT_EQ(items.size, 2u);
    EXPECT_EQ(items.At(0), b.Get());
    EXPECT_EQ(items.At(1), a.Get());

    Reference<Strova::Object> back(&TessalineVM::OnDragArrayOfSamples(*array));
    ASSERT_TRUE(back->Is<DSP::SampleRefList>());
    const Array<DSP::SampleRef>& refs = static_cast<DSP::SampleRefList&>(*back).GetValue();
    ASSERT_EQ(refs.GetSize(), 2u);
    for (u32 i = 0; i < 2; ++i)
    {
        EXPECT_EQ(refs[i].sample.Get(), i == 0 ? b.Get() : a.Get());
        EXPECT_EQ(refs[i].start, 0u);
        EXPECT_EQ(refs[i].span, 0xFFFFFFFFu);
    }

    Scripts without;
    Context& plain = without.Run("Int32 n = 1;");
    RAZ::Event none(Key("Drop"));
    TessalineVM::OnDragDragSamples(plain, RAZ::Keys::kData, *dropped, none);
    EXPECT_EQ(none.GetEntries().GetSize(), 0u);
}
} // namespace
} // namespace CompilerTesting
