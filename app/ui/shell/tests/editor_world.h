/*
 * Builds an engine, a network, an open library and a toolkit window around one editor and lets a
 * test step it by hand. The editor subclass turns calls from its base into strings in a log that
 * the fixture owns; a test acts through MakeEditor, Show and Tick and compares what Take hands
 * back. SetUp goes from the library outwards to the window, since later parts are made from
 * earlier ones, and TearDown lets go of the editor before the window, engine and network under it.
 * Show needs an editor made beforehand.
 */
#pragma once
// An editor over a real Orisca engine in a toolkit window, with the library open (its
// settings hold the recent files), the panels answering from a script and the UI clock
// stepped by hand.
#include "app/ui/shell/editor.h"
#include "app/ui/shell/editor_private.h"
#include "engine/legacy_services.h"
#include "engine/module.h"
#include "orisca/engine.h"
#include "platform/panels/panels.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/tests/library_fixture.h"
#include "strova/file/property_set.h"
#include "strova/glx/animation.h"
#include "strova/glx/library.h"
#include "strova/glx/window.h"
#include "testing/fake_clock.h"
#include "zove/network.h"
#include "dsp/sample.h"

#include <optional>
#include <string>
#include <vector>

namespace EditorTest
{
using namespace Strova;
using Tessaline::Editor;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;

// Keeps the low byte of a unit, so it suits ASCII text: 0x0141 would come out as 0x41, "A".
inline std::string Narrow(WView text)
{
    std::string s;
    for (u32 i = 0; i < text.size; ++i) s.push_back(static_cast<char>(text.data[i]));
    return s;
}
// The step through unsigned char stops sign extension where char is signed: byte 0xE9 becomes unit
// 0x00E9. UTF-8 is not decoded, so a two-byte character gives two units.
inline WText Wide(const std::string& text)
{
    WText w;
    for (char c : text) w.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

// An editor that writes down what the base asks of it.
class TestEditor : public Editor
{
public:
    // The flags 0x1234 go to the base so that a test can find the same value again through
    // GetFlags. The log is held by reference and has to outlive the editor.
    TestEditor(Tessaline::Engine::Module& module, std::vector<std::string>& log) : Editor(module, 0x1234), log(log) {}

    // The suffix notes the global animation switch at the moment of the call, which tells an
    // animated reset from one made with animations off.
    void OnReset() override { log.push_back(std::string("reset") + (RAZ::AnimationScope::st_enabled ? " animated" : "")); }
    // The result tells the base whether a state was found: with decodes false, "decode 1 animated"
    // is followed by "reset animated".
    bool OnDecode(u32 context) override
    {
        log.push_back("decode " + std::to_string(context) + (RAZ::AnimationScope::st_enabled ? " animated" : ""));
        return decodes;
    }
    void OnEncode() const override
    {
        // A listener still connected here would hear the write below as a foreign change, so tests
        // expect the plain "encode" without the suffix.
        log.push_back(std::string("encode") + (registryListener.IsConnected() ? " listening" : ""));
        // The view state's write: the set tells its listeners of the change.
        const u8 byte = 7;
        Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator) File::ByteArray(ArrayViewOfType<const u8>(&byte, 1)));
        module.GetMetaData().OnStoreObject(Address(File::ByteArray::GetTypeIndex(), Key("ViewState")), std::move(value));
    }
    void OnUpdate() override
    {
        log.push_back("update");
        Editor::OnUpdate();
    }
    void OnGetSupportedFileTypes(FileTypes& types) const override
    {
        Editor::OnGetSupportedFileTypes(types);
        for (const char* extra : imports) types.Push(Wide(extra));
    }
    bool OnOpen(WView path) override
    {
        if (!opensItself) return false;
        opened.push_back(Narrow(path));
        return true;
    }
    // The view written through value points into kind, so it holds while kind is left unchanged.
    // An empty kind leaves the answer to the base.
    void OnGetProperty2(Address address, void* value) override
    {
        if (!kind.Empty() && address.GetKey() == kDocumentKind) *static_cast<WView*>(value) = kind.GetView();
        Editor::OnGetProperty2(address, value);
    }
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override
    {
        // Taken here and not passed on, so that context and flags appear as numbers:
        // Initalise(ViewContext(3), 5) logs "context 3 5".
        if (message.Is<SetViewContext>())
        {
            auto& m = static_cast<SetViewContext&>(message);
            log.push_back("context " + std::to_string(u32(m.Arg1())) + " " + std::to_string(u32(m.Arg2().value)));
            return true;
        }
        return Editor::OnMessage(source, message);
    }

    std::vector<std::string>& log;
    bool decodes = true;
    // Open takes every file itself and lists it here.
    bool opensItself = false;
    std::vector<std::string> opened;
    // Plain pointers, not copies: the texts must live as long as the editor, as string literals
    // do.
    std::vector<const char*> imports;
    WText kind;
};

class EditorWorld : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        KitTest::World& world = KitTest::World::Get();
        KitTest::Kit();
        library = OpenLibrary();
        Tessaline::Engine::InstallLegacyServices();
        network = new (Strova::Detail::Heap()) Zove::Network(*world.pool);
        Zove::AquireLibrary(*world.pool);
        samples = DSP::AquireLibrary(*world.pool, &DSP::Sample::Create);
        engine = OriscaX::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
        // The fake clock has to be in place before ResetClock, so that the reset happens under
        // stepped time.
        clock.emplace(1700000000, 1000.0);
        RAZ::Core::desktop->ResetClock();
        platform.emplace(System::Window::Create(3u | 4u, false));
        window.emplace(KitTest::Make<RAZ::Window>(**platform, Strova::Detail::gNullObject));
        host.emplace(KitTest::Make<RAZ::Object>());
        (*window)->SetContent(**host);
        (*host)->SetRect(RAZ::Rect(0, 0, 800, 600));
        Platform::Panels::SetBackend(&panels);
    }
    void TearDown() override
    {
        // The backend is a member of this fixture; left installed, the pointer would dangle after
        // the test.
        Platform::Panels::SetBackend(nullptr);
        {
            // One last tick with animations off, taken while the editor, the window and the clock
            // that Tick advances still exist.
            RAZ::AnimationScope still(false);
            Tick();
        }
        if (!editor.IsNull()) editor->Detach();
        editor = Reference<TestEditor>();
        (*host)->Detach();
        host.reset();
        window.reset();
        platform.reset();
        clock.reset();
        // Detach asks the network for its access, so the network is released after the engine.
        if (!engine.IsNull()) engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
        samples = Reference<Strova::Object>();
        library = Reference<Quib::Library>();
        LibraryFixture::TearDown();
    }
    TestEditor& MakeEditor()
    {
        // The new editor is made before the assignment releases the old one; a test that wants the
        // old one gone first clears the member itself.
        editor = KitTest::Make<TestEditor>(*engine, log);
        return *editor;
    }
    void Show() { editor->SetParent(**host); }
    // dt is in seconds and the clock counts milliseconds: the default step of 1/30 advances it by
    // about 33.3.
    void Tick(float dt = 1.0f / 30.0f)
    {
        clock->Advance(dt * 1000.0);
        RAZ::Core::desktop->OnClock(nullptr);
    }
    // The dialog answers the path (empty: cancelled).
    void Answer(const std::string& path) { panels.answers.push_back({!path.empty(), path}); }
    // Swapping empties the log, so an expectation sees what happened since the previous Take, in
    // order.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    Reference<Quib::Library> library;
    Reference<Zove::Network, false> network;
    Reference<Strova::Object> samples;
    Reference<OriscaX::Engine, false> engine;
    std::optional<Testing::FakeClock> clock;
    std::optional<Reference<System::Window>> platform;
    std::optional<Reference<RAZ::Window>> window;
    std::optional<Reference<RAZ::Object>> host;
    Platform::Panels::Fake panels;
    // Declared before editor and so destroyed after it, as the editor writes through a reference
    // to it.
    std::vector<std::string> log;
    Reference<TestEditor> editor;
};
} // namespace EditorTest
