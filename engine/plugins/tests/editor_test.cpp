/*
 * Checks the window a plug-in module opens for its editor, using offscreen windows in place of
 * real ones. Each test makes a module, in most cases opens a fake plug-in described by a spec in
 * it, and asks for the editor. The window's client is the processor's editor, so a test can call
 * the client as the window system would, then read the outcome from the offscreen window, the
 * module's signal or the patch's messages. The link between window and editor lasts until the
 * client is replaced, by the test or by opening another plug-in.
 */
#include "plugin_module_support.h"

#include "platform/windowing/offscreen.h"

using namespace PluginTest;
using namespace Tessaline::Engine;
using Strova::System::Window;

namespace
{
class PluginEditorTest : public PluginModuleTest
{
protected:
    Strova::Reference<Window> Editor(Plugin& module, Strova::System::Point<int> at = {10, 20})
    {
        return Strova::Reference<Window>(&module.AquireEditor(at));
    }
    // Throws, and so fails the test, when fewer windows are open than the index needs.
    Platform::Windowing::OffscreenWindow& Native(unsigned index = 0)
    {
        return *fakes.windows.GetWindows().at(index);
    }
};
} // namespace

TEST_F(PluginEditorTest, NullProcessorShowsAnEmptySquareWindowAndItIsKept)
{
    Plugin& module = Make();
    // Later checks are relative to this count, so earlier access does not matter.
    const unsigned access = host.beginAccess;
    Strova::Reference<Window> window = Editor(module);
    ASSERT_EQ(fakes.windows.GetWindows().size(), 1u);
    EXPECT_EQ(Native().GetTitle(), "");
    EXPECT_EQ(Native().GetContentRect().width, 256);
    EXPECT_EQ(Native().GetContentRect().height, 256);
    EXPECT_EQ(&Editor(module).Get()->GetClient(), &window->GetClient()) << "the same window, brought to the front";
    EXPECT_EQ(fakes.windows.GetWindows().size(), 1u);
    // One for the call that made the window and one for the call that found it again.
    EXPECT_EQ(host.beginAccess, access + 2);
    host.desktop = false;
    Editor(module);
    EXPECT_EQ(host.beginAccess, access + 2) << "no desktop, no renderer to give access back to";
}

TEST_F(PluginEditorTest, EditorSizeAndTitleComeFromThePlugin)
{
    // The second row shows that one zero side discards the whole size: 0 by 300 becomes 512 by
    // 256, and the 300 is not kept.
    const std::pair<Strova::System::Size<int>, Strova::System::Size<int>> sizes[] = {{{640, 480}, {640, 480}},
                                                                                     {{0, 300}, {512, 256}}};
    unsigned index = 0;
    // Holds every window open to the end, so that index keeps pointing at the one just made.
    std::vector<Strova::Reference<Window>> windows;
    for (const auto& [asked, shown] : sizes)
    {
        FakePluginSpec spec;
        spec.editorSize = asked;
        spec.name = "Big Synth";
        Plugin& module = Make();
        Open(module, File("Editor.so", spec), spec);
        // The module's usage report holds the plug-in's vendor and name as its state "VST".
        const Strova::Key* state = module.GetUsage().GetStates().SearchValue(Strova::Key("VST"));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->value, Strova::Key("Maker Big Synth").value);
        windows.push_back(Editor(module));
        EXPECT_EQ(Native(index).GetTitle(), "Big Synth");
        EXPECT_EQ(Native(index).GetContentRect().width, shown.width);
        EXPECT_EQ(Native(index).GetContentRect().height, shown.height);
        ++index;
    }

}

// The product name is UTF-8: the title shows its letters, not one mark per byte.
TEST_F(PluginEditorTest, AnAccentedNameTitlesTheEditor)
{
    FakePluginSpec spec;
    // One character of two bytes and one of three, among plain letters.
    spec.name = "Cr\xc3\xa8me \xe2\x99\xaa";
    Plugin& module = Make();
    Open(module, File("Accent.so", spec), spec);
    Strova::Reference<Window> window = Editor(module);
    EXPECT_EQ(Native().GetTitle(), spec.name);
}

TEST_F(PluginEditorTest, MovesReachTheModuleBeforeTheNotificationAndResizesKeepThePlace)
{
    Plugin& module = Make();
    Open(module, File("Move.so"));
    Strova::Reference<Window> window = Editor(module);
    // The cast holds only while the plug-in's editor is the client, before anything replaces it.
    auto& editor = static_cast<PluginProcessor::Editor&>(window->GetClient());
    std::vector<std::pair<u32, float>> heard;
    // Reads the rectangle inside the callback, not afterwards: hearing 30 there proves that the
    // module was updated before it notified.
    Strova::SignalListener<u32> listener(module.GetMetaData().GetSignal(),
                                         [&](u32 key) { heard.push_back({key, module.GetEditorRect()->x}); });
    editor.OnSetRect(Strova::System::kWindowNormal, Strova::System::Rect<int>{30, 40, 300, 200}, 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(Strova::Key("MoveEditor").value, 30.0f));
    EXPECT_EQ(module.GetEditorRect()->height, 200.0f);

    PluginProcessor::Editor::SetSize(module, 800, 600);
    EXPECT_EQ(Native().GetContentRect().width, 800);
    EXPECT_EQ(Native().GetContentRect().height, 600);
    // The move set x to 30, and a resize through SetSize must leave it there.
    EXPECT_EQ(module.GetEditorRect()->x, 30.0f);

    heard.clear();
    // A request to close only sends the signal; the window is still in the list afterwards.
    editor.OnRequestClose();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, Strova::Key("CloseEditor").value);
    EXPECT_EQ(fakes.windows.GetWindows().size(), 1u) << "the listener decides about closing";
}

TEST_F(PluginEditorTest, ReleasedEditorOrReopenedPluginGivesAFreshWindow)
{
    Plugin& module = Make();
    Open(module, File("Fresh.so"));
    Strova::Reference<Window> first = Editor(module);
    // Putting the null client in place releases the editor: the processor forgets it, although the
    // test still holds the window.
    first->SetClient(*Strova::Detail::NullInstance<Window::Client>::instance);
    EXPECT_EQ(module.GetProcessor().GetEditor(), nullptr);
    Strova::Reference<Window> second = Editor(module);
    // The first window is still held, so its address cannot have been used again for the second.
    EXPECT_NE(second.Get(), first.Get());

    // A new processor takes the window's client away from the old one's editor.
    Open(module, File("Other.so"));
    EXPECT_EQ(&second->GetClient(), Strova::Detail::NullInstance<Window::Client>::instance);
}

TEST_F(PluginEditorTest, BlankCaptureIsDiscardedWithAMessage)
{
    Plugin& module = Make();
    EXPECT_EQ(Strova::Get<1>(module.CaptureImage()).GetSize(), 0u) << "no window, no picture";
    Open(module, File("Shot.so"));
    Strova::Reference<Window> window = Editor(module);
    // No picture has been given to the offscreen window yet, so what it captures is blank.
    Plugin::Capture blank = module.CaptureImage();
    EXPECT_EQ(Strova::Get<1>(blank).GetSize(), 0u);
    EXPECT_EQ(W(patch.network->GetNextMessage()), L"Could not capture image");

    Native().captureFails = true;
    EXPECT_EQ(Strova::Get<1>(module.CaptureImage()).GetSize(), 0u) << "an empty capture is no picture either";
    EXPECT_EQ(W(patch.network->GetNextMessage()), L"Could not capture image");

    Native().captureFails = false;
    Platform::Windowing::Image image;
    image.width = 256;
    image.height = 256;
    image.bytesPerRow = 256 * 4;
    image.bytes.resize(256 * 256 * 4);
    // Wraps at 256 and so varies from pixel to pixel: the first holds 0, 7, 14, 21 and the next
    // 28, 35, 42, 49. A uniform picture could be taken for a blank one.
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = u8(i * 7);
    Native().capture = image;
    Plugin::Capture picture = module.CaptureImage();
    EXPECT_EQ(Strova::Get<0>(picture).width, 256);
    // Four bytes per pixel go in and three come out: 196608 bytes for 256 by 256.
    EXPECT_EQ(Strova::Get<1>(picture).GetSize(), 256u * 256u * 3u);
}
