// What a saved project or the web service hands the editor shell: the main view's stored state
// read whole through the view, each of its parts alone (the preferences page, the database
// pane, the folders, the assignment editor), an editor's preset-menu folder, and a chunk of the
// beta-feature reply, and the recent files of the root's class. Whatever the bytes, each reads without a fault, and a view state that
// reads writes back as one that reads again. The first byte picks the reader.
#include "app/instance.h"
#include "app/ui/shell/beta_features.h"
#include "app/ui/shell/editor.h"
#include "app/ui/shell/editor_private.h"
#include "app/ui/shell/main_view_impl.h"
#include "app/ui/shell/preset_menu.h"
#include "app/ui/shell/tests/hosted_instance.h"
#include "app/ui/styles.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/glx/desktop.h"
#include "strova/glx/scenes.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace
{
using namespace Strova;

struct Setup
{
    Reference<Quib::Library, false> library;
    System::AudioPlugin::Configuration configuration;
    Reference<Testing::RecordingAudioHost> host;
    Reference<Tessaline::Instance> instance;
    Reference<Tessaline::MainView> view;
    Reference<Tessaline::Editor> editor;
    Reference<Tessaline::PresetMenu> presets;
};
Setup* g_setup = nullptr;

void Check(bool condition)
{
    if (!condition) std::abort();
}

void Settle(RAZ::Object& view)
{
    RAZ::Detail::UpdateNow(view);
    RAZ::Core::Context access;
    RAZ::Core::Object::BringUpToDate(view);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KitTest::World::Get();
    // Nothing reads what the renderer draws: keeping it would grow with every input.
    Testing::RecordingRenderer::Keeping() = false;
    static const Testing::TempFolder home("shell-state-fuzz");
    const std::pair<System::Path, const char*> folders[] = {{System::kPathUserSupport, "support/"},
                                                            {System::kPathDesktop, "desktop/"},
                                                            {System::kPathDocuments, "documents/"},
                                                            {System::kPathSharedSupport, "shared/"}};
    for (const auto& [path, name] : folders)
        System::Detail::SetPath(path, home.W(name).GetView());
    g_setup = new Setup();
    Setup& s = *g_setup;
    s.library = Quib::Library::Acquire(0x00627554, L"Morvaine", L"Tessaline", Key("Standard"));
    ShellTest::CreateHostedInstance(s.configuration, s.host, s.instance);
    s.instance->OnSetBufferSize(64);
    s.instance->OnSetSampleRate(44100.0f);
    s.instance->OnSetIO(2, 2);
    Tessaline::Styles::Aquire(Tessaline::kClass);
    s.view = Tessaline::MainView::Create(*s.instance, s.instance->GetRoot());
    s.editor = Reference<Tessaline::Editor>(new (*Strova::Detail::kStandardAllocator)
                                                Tessaline::Editor(s.instance->GetRoot(), 0));
    s.presets = Tessaline::PresetMenu::Create(*s.editor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 1u << 16) return 0;
    Setup& s = *g_setup;
    auto& view = static_cast<Tessaline::MainViewImpl&>(*s.view);
    const ArrayViewOfType<const u8> bytes(data + 1, u32(size - 1));
    Data::Decoder decoder(bytes);
    switch (data[0] % 8)
    {
    case 0:
    {
        Quib::Detail::StoreSetting(s.instance->GetState(), Tessaline::MainView::kStateKey, bytes);
        Check(view.ReadViewState());
        Settle(view);
        // What the view holds now writes a record that reads whole.
        Tessaline::ViewStateFields fields;
        const Array<u8> again = Tessaline::EncodeViewState(view, fields);
        Data::Decoder back(again.GetView());
        Check(Tessaline::DecodeViewState(back, view, fields));
        break;
    }
    case 1: view.DecodePrefs(decoder); break;
    case 2: view.DecodeLirrow(decoder); break;
    case 3: view.DecodeFolders(decoder); break;
    case 4: view.DecodeAssignments(decoder); break;
    case 5:
        s.presets->Decode(decoder);
        Settle(*s.presets);
        break;
    case 7:
    {
        // The list as the settings hold it; storing its newest path again writes the same
        // paths, which read back as they were.
        Zove::Module& root = s.instance->GetRoot();
        Tessaline::Editor::Private::ReadRecent(root);
        Strova::Object* store = nullptr;
        Quib::global->GetSettings().OnQueryObject(
            Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Tessaline::Editor::kRecentKey), store);
        Check(store != nullptr);
        Quib::Detail::StoreSetting(*static_cast<Data::Dynamic*>(store), root.OnGetClassID(), bytes);
        Array<Array<wchar_t>> paths = Tessaline::Editor::Private::ReadRecent(root);
        Check(paths.GetSize() <= Tessaline::Editor::kMaximumRecent);
        if (paths.GetSize() == 0 || paths[paths.GetSize() - 1].GetSize() == 0) break;
        const Array<wchar_t> newest = paths[paths.GetSize() - 1];
        Tessaline::Editor::Private::StoreRecent(root, newest.GetView());
        Array<Array<wchar_t>> expected;
        for (const Array<wchar_t>& path : paths)
            if (!(path.GetView() == newest.GetView())) expected.Push(path);
        expected.Push(newest);
        const Array<Array<wchar_t>> again = Tessaline::Editor::Private::ReadRecent(root);
        Check(again.GetSize() == expected.GetSize());
        for (u32 i = 0; i < again.GetSize(); ++i)
            Check(again[i].GetView() == expected[i].GetView());
        break;
    }
    default:
    {
        // The reply's chunks by their keys: the names, the offered table, the enabled set.
        static constexpr u32 kChunks[] = {Key("Info").value, Tessaline::kOfferedFeaturesKey, 0u};
        Tessaline::OnResponse(Key(kChunks[(data[0] >> 3) % 3]), decoder);
        break;
    }
    }
    Settle(view);
    Check(decoder.GetCursor() <= bytes.data + bytes.size);
    // The UI clock runs the slides a new folder level started to their end, so the levels they
    // hand over go now and not with the next input's.
    for (int tick = 0; tick < 4; ++tick)
        RAZ::Core::desktop->clockSignal.Notify(1.0f);
    return 0;
}
