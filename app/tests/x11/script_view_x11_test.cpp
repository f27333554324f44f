// A script module's view in a toolkit window under a private X server, driven by xdotool.
#include "app/tests/view_scripts.h"

#include "app/standalone_services.h"
#include "engine/tests/support.h"
#include "strova/glx/poti.h"
#include "strova/glx/resources.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
using namespace Tessaline::Engine;

// The root a view script hands over, for the test to put into its window.
Strova::RAZ::Object*& HandedOver()
{
    // Only the address is kept and no count is taken, so the test has to retain the root itself
    // before it lets go of the view's context.
    static Strova::RAZ::Object* shown = nullptr;
    return shown;
}
void Show(Strova::RAZ::Object& root) { HandedOver() = &root; }

struct ViewScripts : AppTest::ViewScripts
{
    void BindView(StrovaVM& vm)
    {
        // The base call comes first, as it rebinds the fixture and fills the environment that Show
        // is then added to. The view script ends by calling Show, so it depends on this name.
        AppTest::ViewScripts::BindView(vm);
        Strova::VM::Detail::BindFast<&Show>(*environment, "Show");
    }
};

// The program counts the presses its view reports and keeps the count as its "value".
const char* const kProgram = R"(
Int32 presses;
Object OnInvoke(Key32 k, Object v)
{
    presses = presses + 1;
    SetProperty(self, "value", ToString(presses));
    return v;
}
void OnInitalise() { SetProperty(self, "value", "0"); }
)";

// The view builds its tree from the layout beside it; a press on the button tells the program,
// and the label shows the program's value every frame.
const char* const kView = R"(
RAZ::Object root = RAZ::CreateLayout("view.layout");
RAZ::Object ok = RAZ::GetChildByID(root, "ok");
RAZ::Object label = RAZ::GetChildByID(root, "label");
RAZ::Style sheet = RAZ::RetrieveStyleSheet("ui.sheet");
label.SetStyle(sheet["Label"]);
UInt8 Down(RAZ::Object s, Dynamic m) { self("press", "ok"); return 1ub; }
void Tick(RAZ::Object o, Float32 t) { RAZ::SetText(o, cast@String(QueryProperty(self, "value"))); }
ok["MouseDown"] = bind Down;
label.SetOnClock(bind Tick);
Show(root);
)";

const char* const kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

class ScriptViewX11 : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        // A fatal assertion inside a helper returns from that helper alone, so the failure has to
        // be asked for here before the set-up goes on.
        if (HasFatalFailure()) return;
        {
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateStandardLocator()->Attach(lock, false);
        }
        // The binding set found here is what TearDown puts back, so it is kept before the
        // standalone services are installed.
        previous = Script::InstallBindingSet({});
        Tessaline::InstallStandaloneServices();
        scripts = std::make_unique<ViewScripts>();
        scripts->Write("pack/p.c", kProgram);
        std::ifstream in(kRoboto, std::ios::binary);
        ASSERT_TRUE(in) << "install fonts-roboto-unhinted (scripts/setup)";
        fontBytes = std::string(std::istreambuf_iterator<char>(in), {});
        // The name roboto in this sheet is the key StoreFont files the font under, so the two have
        // to change together.
        scripts->Write("pack/ui.sheet", "#propertysheet\nLabel: { size: 60, 20; fg: [\"Text(font: roboto; colour: 255,255,255)\"]; };\n");
        // ChildOf looks at direct children of the root, so ok, knob and label have to stay at the
        // top level of the layout.
        scripts->Write("pack/view.layout", "#propertysheet\n@Button ok: { };\n@Poti knob: { };\nlabel: { align: bottom-right; };\n");
        HandedOver() = nullptr;
    }
    void TearDown() override
    {
        // root is null when a test stopped before taking it over, and then there is no count to
        // give back.
        if (root)
        {
            root->Detach();
            Strova::Detail::Release<Strova::RAZ::Core::Object>(root);
        }
        root = nullptr;
        // The view's context is dropped while the script fixture it was compiled in still exists.
        view = Strova::Reference<Strova::VM::Context>();
        scripts.reset();
        HandedOver() = nullptr;
        Script::InstallBindingSet(previous);
        // The processor is static, so press and pointer state left by this test would otherwise
        // carry over into the next one.
        Strova::RAZ::Core::Window::Processor::self = Strova::RAZ::Core::Window::Processor();
        // The pooled sheet and its layers go while the library lives.
        if (files.Get())
        {
            Strova::File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        MesaFixture::TearDown();
    }
    // The VM is created through the access of a probe module added to the patch, then takes p.c as
    // its program. OnInitalise there sets the value to "0", which is the state the test first
    // waits for.
    StrovaVM& Module()
    {
        EngineTest::Probe& module = patch.Add();
        StrovaVM& vm = Detail::CreateStrovaVM(module.GetOwnAccess(), Strova::Key("vm"));
        vm.SetProgram(scripts->PathOf("pack/p.c").GetView(), Script::Origin::kContent);
        return vm;
    }
    // The font goes onto the view's pooled sheet before any of its styles is compiled.
    void StoreFont()
    {
        namespace D = Strova::RAZ::Detail;
        Strova::RAZ::StyleSheet& sheet = D::RetrieveStyleSheet(*pool, scripts->PathOf("pack/ui.sheet").GetView(), 1.0f, Strova::IDE::Client::GetNull());
        D::Font::FaceDesc face;
        face.size = Strova::RAZ::Size(12, 12);
        face.render = 1;
        face.data = new (*Strova::Detail::kStandardAllocator) Strova::ObjectOf<Strova::Array<Strova::u8>>(Strova::Array<Strova::u8>(
            Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(fontBytes.data()), Strova::u32(fontBytes.size()))));
        sheet.OnStoreObject(Strova::Address(D::kResourceRTTIDs[0], Strova::Key("roboto")),
                            Strova::Reference<Strova::Object>(D::Font::Retrieve(Strova::ArrayViewOfType<const D::Font::FaceDesc>(&face, 1))));
    }
    // The canvas as the screen shows it, and how many of its channels are lit.
    std::vector<Strova::u8> Screen()
    {
        Strova::RAZ::Core::Context access;
        const Strova::System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const Strova::Array<Strova::u8>& bytes = Strova::Get<1>(bitmap);
        // Copied out, as the bytes belong to the local bitmap that ends with this call.
        return std::vector<Strova::u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
    }
    // Counts bytes, not pixels, so one white pixel adds one for each of its colour channels. A
    // value of exactly 128 is not counted.
    static size_t Lit(const std::vector<Strova::u8>& pixels) { return size_t(std::count_if(pixels.begin(), pixels.end(), [](Strova::u8 v) { return v > 128; })); }
    void Frame()
    {
        // Pending window events are handled before the clock tick, so a click that has arrived can
        // reach the program and show in the label within the same frame.
        Pump();
        Strova::RAZ::Core::desktop->OnClock(nullptr);
    }
    bool Until(const std::function<bool()>& done)
    {
        // A frame runs before each check, so even the first check sees the result of a tick.
        return Wait([&] {
            Frame();
            return done();
        });
    }
    std::string Label(const char* id) const
    {
        Strova::RAZ::Object* found = ChildOf(*root, Strova::Key(id));
        if (!found) return "(none)";
        const Strova::Array<wchar_t>& text = Strova::RAZ::GetText(*found);
        // Each wchar_t is narrowed to a char, which suits the digits compared here but would not
        // carry text outside ASCII.
        return std::string(text.GetData(), text.GetData() + text.GetSize());
    }
    // The program's "value" property.
    static std::string Value(StrovaVM& vm)
    {
        // found starts as null, so a query that finds nothing ends as "(none)", and so does a
        // property that is not a string.
        Strova::Object* found = nullptr;
        vm.GetPropertyStore().OnQueryObject(
            Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::Object>::value), Strova::Key("value")),
            found);
        const Strova::Array<wchar_t>* text = found ? Strova::VM::CastString(*found) : nullptr;
        return text ? std::string(text->GetData(), text->GetData() + text->GetSize()) : "(none)";
    }
    static Strova::RAZ::Object* ChildOf(Strova::RAZ::Object& parent, Strova::Key id)
    {
        for (Strova::RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<Strova::RAZ::Object*>(c)->GetID() == id) return static_cast<Strova::RAZ::Object*>(c);
        return nullptr;
    }
    // The platform window of w x h, shown, with the root filling it and the button at (0, 0).
    void ShowRoot(int w, int h)
    {
        platform = Strova::System::Window::Create(7, false);
        window = new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Window(*platform, Strova::Detail::gNullObject);
        window->SetDisplayMode(Strova::System::kWindowNormal);
        window->SetBackgroundColour(Strova::RAZ::Colour(0, 0, 0, 1));
        platform->SetRect(50, 50, w, h);
        platform->SendTop();
        auto& native = *static_cast<Strova::System::OSX::Window&>(*platform).GetView().GetNative();
        // xdotool sends its input to a real window, so the test goes on once it is visible and the
        // key window. A failed assertion here leaves ShowRoot alone, which is why the test checks
        // HasFatalFailure after the call.
        ASSERT_TRUE(Wait([&] { return native.IsVisible() && native.IsKeyWindow(); }));
        // The canvas may follow the new window size later than SetRect, so its width is awaited
        // before the root is put inside.
        ASSERT_TRUE(Wait([&] { return window->canvasSize.width == w; }));
        root->SetParent(*window->container);
        Frame();
        using namespace Strova::RAZ;
        root->SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
        SetBounds(*root, Strova::Key("test"), Size(float(w), float(h)), Size(float(w), float(h)));
        Object& ok = *ChildOf(*root, Strova::Key("ok"));
        ok.SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
        // A 40 by 40 button at the origin has its middle at (20, 20), which is where the test
        // moves the pointer.
        SetBounds(ok, Strova::Key("test"), Size(40.0f, 40.0f), Size(40.0f, 40.0f));
        Frame();
    }
    std::string Id() const { return std::to_string(static_cast<Strova::System::OSX::Window&>(*platform).GetView().GetNative()->GetHandle()); }

    std::unique_ptr<ViewScripts> scripts;
    std::string fontBytes;
    EngineTest::Patch patch;
    Script::BindingSet previous;
    Strova::Reference<Strova::VM::Context> view;
    // Retained by hand: no toolkit reference may exist before the library does.
    Strova::RAZ::Object* root = nullptr;
};

TEST_F(ScriptViewX11, AClickOnTheViewsButtonReachesTheProgramAndTheLabelShowsItsValue)
{
    StrovaVM& vm = Module();
    ASSERT_NE(&vm.GetContext(), &Strova::VM::AquireLibrary()->GetNullContext());
    // Binding precedes compiling, because the view script uses toolkit names and Show.
    scripts->BindView(vm);
    Strova::Reference<Strova::VM::Executable> executable = scripts->CompileText(kView, "pack/view.tsc");
    ASSERT_TRUE(*executable) << scripts->ErrorOf("pack/view.tsc");
    StoreFont();
    view = executable->CreateContext();
    // The view is confined before Run, as its first statements already load the layout and the
    // sheet.
    Script::ConfineView(*view, vm.GetContentFolder().GetView());
    view->Run();
    ASSERT_EQ(view->GetError(), nullptr);
    ASSERT_NE(HandedOver(), nullptr);
    root = HandedOver();
    // This count keeps the root alive after the view's context is gone, and TearDown gives it
    // back.
    Strova::Detail::Retain<Strova::RAZ::Core::Object>(root);
    ASSERT_NE(ChildOf(*root, Strova::Key("knob")), nullptr);
    EXPECT_TRUE(ChildOf(*root, Strova::Key("knob"))->Is<Strova::RAZ::Poti>());
    ShowRoot(200, 120);
    if (HasFatalFailure()) return;
    // The label's text is drawn: read back from the screen.
    std::vector<Strova::u8> before;
    // The label reads "0" once Tick has copied the program's value. The last screen taken stays in
    // before, for comparison after the click.
    ASSERT_TRUE(Until([&] {
        before = Screen();
        return Label("label") == "0" && Lit(before) > 0;
    })) << Label("label") << ", " << Lit(before) << " lit";
    EXPECT_EQ(Value(vm), "0");

    const std::string id = Id();
    Do({"mousemove", "--window", id, "20", "20"});
    // The click waits until the toolkit has seen the pointer arrive, since a press handled earlier
    // could miss the button.
    ASSERT_TRUE(Until([&] { return window->GetMousePosition() == Strova::RAZ::Point(20.0f, 20.0f); }));
    Do({"click", "1"});
    std::vector<Strova::u8> after;
    // Besides the label's text, the pixels must differ from the earlier screen at the same size,
    // so the new value has been drawn and not just stored.
    EXPECT_TRUE(Until([&] {
        after = Screen();
        return Label("label") == "1" && Lit(after) > 0 && after.size() == before.size() && after != before;
    })) << Label("label") << ", " << Lit(after) << " lit";

    // Closing the view ends its context: the tree it made lets go of its children and the
    // label's clock function runs no more. The module keeps running.
    Strova::RAZ::Object* label = ChildOf(*root, Strova::Key("label"));
    ASSERT_NE(label, nullptr);
    // The tree drops its children when the context ends, so the label needs a count of its own to
    // be examined afterwards.
    Strova::Detail::Retain<Strova::RAZ::Core::Object>(label);
    root->Detach();
    view = Strova::Reference<Strova::VM::Context>();
    Frame();
    EXPECT_EQ(ChildOf(*root, Strova::Key("label")), nullptr);
    // This press goes straight to the program, taking its count from 1 to 2 and showing that the
    // module outlives its view.
    vm.opInvoke(Strova::Key("press"), Strova::Detail::gNullObject);
    EXPECT_EQ(Value(vm), "2");
    // Back in the window, the label gets clock ticks again; a Tick still bound to it would copy
    // "2" into its text during the next two frames.
    label->SetParent(*window->container);
    Frame();
    Frame();
    const Strova::Array<wchar_t>& text = Strova::RAZ::GetText(*label);
    EXPECT_NE(std::string(text.GetData(), text.GetData() + text.GetSize()), "2");
    label->Detach();
    Strova::Detail::Release<Strova::RAZ::Core::Object>(label);
}
} // namespace
