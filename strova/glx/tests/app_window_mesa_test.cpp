// Toolkit windows on Mesa's software rasteriser under a private X server, styled from sheet
// files: a sheet edited while shown, and keys typed with xdotool.
#include "strova/glx/focus.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
namespace D = Strova::RAZ::Detail;
using Rgb = std::array<int, 3>;

// Sheets come from memory: a test writes their text into a map, loads them by path, and builds
// objects from their named blocks. Editing means replacing the text and then notifying the pool's
// listeners. Everything that appears on screen is checked through the canvas pixels, usually by
// polling, because the X server and typed keys answer in their own time.
class AppWindowMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        if (HasFatalFailure()) return;
        File::FileSystem::Lock lock(*files);
        Reference<MemoryLocator> locator(new (*Strova::Detail::kStandardAllocator) MemoryLocator(texts));
        locator->Attach(lock, false);
        // Sheets listen for their files' changes only with the development environment on.
        IDE::Global::SetEnabled(true);
    }
    // Styled objects go before the windows that show them, and the pool is flushed under the file
    // system lock while the file system still exists. The null check covers a set-up that failed
    // before creating it.
    void TearDown() override
    {
        objects.clear();
        CloseShown();
        IDE::Global::SetEnabled(false);
        if (files.Get())
        {
            File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        // The processor is static, so it is put back to its default state here lest it carry over
        // into the next test.
        Core::Window::Processor::self = Core::Window::Processor();
        MesaFixture::TearDown();
    }
    StyleSheet& Sheet(const wchar_t* path)
    {
        return D::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(path, static_cast<u32>(std::wcslen(path))),
                                     1.0f, IDE::Client::GetNull());
    }
    static const Style& Block(const StyleSheet& sheet, const char* name)
    {
        const Style* s = sheet.QueryChildByID(Key(std::string_view(name)), nullptr);
        EXPECT_NE(s, nullptr) << name;
        // A missing block is reported as a failure, and the sheet itself stands in so that the
        // returned reference stays valid.
        return s ? *s : sheet;
    }
    RAZ::Object& Styled(const Style& style, RAZ::Object* parent = nullptr)
    {
        Reference<RAZ::Object> o(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        if (parent) o->SetParent(*parent);
        o->SetStyle(style);
        // The fixture's list keeps the object alive until tear-down, so tests can hold plain
        // references.
        objects.push_back(o);
        return *o;
    }
    // Only announces the change; the new text has to be in the map before this is called.
    void Changed(const wchar_t* path)
    {
        const Array<wchar_t> p{ArrayViewOfType<const wchar_t>(path, static_cast<u32>(std::wcslen(path)))};
        pool->GetListeners().Notify(1u, p, p);
    }
    void Frame()
    {
        Pump();
        Core::desktop->OnClock(nullptr);
    }
    // The canvas pixels differing from the expectation, as the server shows them.
    int Wrong(int width, int height, const std::function<Rgb(int, int)>& expect)
    {
        return WrongAfterFrame(width, height, [&](const System::ExportedBitmap& bitmap) {
            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const u8* p = Get<1>(bitmap).GetData() + 3 * (y * width + x);
                    const Rgb e = expect(x, y);
                    // The three comparisons join into one truth value, so a pixel adds at most 1.
                    wrong += p[0] != e[0] || p[1] != e[1] || p[2] != e[2];
                }
            return wrong;
        });
    }
    // The colour at the centre of an object, once the frames show it.
    bool CentreTurns(const RAZ::Object& object, const Rgb& colour)
    {
        // The sample point is fixed before polling starts, so the object must already be laid out
        // and must not move meanwhile.
        const Rect r = GetAbsRect(object);
        const int x = static_cast<int>(r.origin.x + r.size.width / 2), y = static_cast<int>(r.origin.y + r.size.height / 2);
        return Wait([&] {
            Frame();
            Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            const System::BitmapInfo& info = Get<0>(bitmap);
            // A canvas still smaller than the sample point counts as not ready, which also keeps
            // the read inside the bitmap.
            if (x >= info.width || y >= info.height) return false;
            const u8* p = Get<1>(bitmap).GetData() + 3 * (y * info.width + x);
            return p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2];
        });
    }
    std::string Id()
    {
        return std::to_string(static_cast<System::OSX::Window&>(*platform).GetView().GetNative()->GetHandle());
    }

    std::map<std::wstring, std::string> texts;
    std::vector<Reference<RAZ::Object>> objects;
};

TEST_F(AppWindowMesaTest, AnEditedSheetRestylesInOneFrameAndFitsOnlyFixedSizeWindows)
{
    // One block will change only its colour and the other only its size, so repainting and
    // refitting are tested apart.
    texts[L"w.txt"] = "Shown: { size: 80, 60; bg-colour: 255, 0, 0; };\n"
                      "Box: { size: 80, 60; };\n";
    StyleSheet& sheet = Sheet(L"w.txt");
    OpenShown(80, 60);
    ASSERT_FALSE(HasFailure());
    window->SetContent(Styled(Block(sheet, "Shown")));
    // The flag on the window's container, or on the content it shows (as the console's tabs
    // and the main view hold it).
    struct Case
    {
        // An empty key sets no flag, and only that window may shrink to 50 by 40. A flag for a
        // single axis, on the container or the content, keeps both dimensions: with the X flag
        // alone the height stays 60 as well.
        Key flag;
        bool onContent;
        Size after;
    } cases[] = {{D::kResizeX, false, Size(80, 60)}, {D::kResizeY, false, Size(80, 60)},
                 {D::kResizeX, true, Size(80, 60)},  {D::kResizeY, true, Size(80, 60)},
                 {Key(), false, Size(50, 40)}};
    std::vector<RAZ::Window*> boxes;
    for (const Case& c : cases)
    {
        RAZ::Window& w = *OpenShown(80, 60).window;
        RAZ::Object& box = Styled(Block(sheet, "Box"));
        if (c.flag.value != Key().value) SetFlag(c.onContent ? box : *w.container, c.flag, true);
        w.SetContent(box);
        boxes.push_back(&w);
    }
    ASSERT_FALSE(HasFailure());
    // A correct red frame first proves that the blue one later comes from the edit.
    Frame();
    EXPECT_EQ(Wrong(80, 60, [](int, int) { return Rgb{255, 0, 0}; }), 0);

    texts[L"w.txt"] = "Shown: { size: 80, 60; bg-colour: 0, 0, 255; };\n"
                      "Box: { size: 50, 40; };\n";
    Changed(L"w.txt");
    // Exactly one frame, without polling, because the restyle has to be done by then.
    Core::desktop->OnClock(nullptr);
    EXPECT_EQ(Wrong(80, 60, [](int, int) { return Rgb{0, 0, 255}; }), 0) << "restyled by the next frame";
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        RAZ::Window& w = *boxes[i];
        // The content is measured anew in every window, flagged or not; the flags decide only
        // whether the window follows it.
        EXPECT_EQ(w.GetContent().layoutData.measured, Size(50, 40)) << i;
        EXPECT_EQ(w.GetRect().size, cases[i].after) << i;
        // The platform window takes its size through events, so this has to pump and wait where
        // the toolkit's own size could be read at once.
        EXPECT_TRUE(Wait([&] {
            Pump();
            return w.canvasSize.width == int(cases[i].after.width) && w.canvasSize.height == int(cases[i].after.height);
        })) << i << ": the platform window has the size too";
    }
}

TEST_F(AppWindowMesaTest, TypedTabsMoveTheFocusControlSSavesOnceAndEscapeClosesTheOverlay)
{
    texts[L"k.txt"] = "Root: { size: 100, 40; bg-colour: 0, 0, 0; };\n"
                      "Stop: { size: 30, 20; margin: 5; bg-colour: 0, 0, 255; "
                      "@State focused: { bg-colour: 0, 255, 0; }; };\n"
                      "Cover: { bg-colour: 255, 255, 0; };\n";
    StyleSheet& sheet = Sheet(L"k.txt");
    OpenShown(100, 40);
    ASSERT_FALSE(HasFailure());
    auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    // Typed keys go to whichever window has the keyboard, so nothing may be sent before this one
    // has it.
    ASSERT_TRUE(Wait([&] { return native.IsKeyWindow(); }));
    RAZ::Object& root = Styled(Block(sheet, "Root"));
    RAZ::Object& a = Styled(Block(sheet, "Stop"), &root);
    RAZ::Object& b = Styled(Block(sheet, "Stop"), &root);
    for (RAZ::Object* stop : {&a, &b})
        SetFlag(*stop, D::kWantsFocusFlag, true);
    D::EnableFocusCycle(root);
    window->SetContent(root);
    int saves = 0;
    // The handler counts into a local by reference, so the count must outlive every frame that can
    // deliver the key.
    SetHotKey(*window, Key("save"), System::KeyCode(System::kKeyA + ('s' - 'a')), [&] { ++saves; }, true, false);
    Frame();
    const Rgb blue{0, 0, 255}, green{0, 255, 0}, yellow{255, 255, 0};
    // Both stops start in their plain colour, which shows that nothing is focused before the first
    // Tab.
    ASSERT_TRUE(CentreTurns(a, blue));
    ASSERT_TRUE(CentreTurns(b, blue));

    Do({"key", "Tab"});
    EXPECT_TRUE(CentreTurns(a, green)) << "the first stop is focused";
    EXPECT_TRUE(CentreTurns(b, blue));
    Do({"key", "Tab"});
    EXPECT_TRUE(CentreTurns(b, green));
    // Losing the focus has to take the focused state's colour off again.
    EXPECT_TRUE(CentreTurns(a, blue));

    Do({"key", "ctrl+s"});
    EXPECT_TRUE(Wait([&] {
        Frame();
        return saves > 0;
    }));
    // Five more frames give a repeated call the chance to show up before the count is compared
    // with 1.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(saves, 1);

    RAZ::Object& overlay = AquireOverlay(window->GetForeground(), Key("cover"), false, false);
    overlay.SetStyle(Block(sheet, "Cover"));
    // The overlay must have the focus for the Escape typed below to reach it.
    Core::desktop->SetFocus(overlay);
    EXPECT_TRUE(CentreTurns(a, yellow)) << "drawn over the content";
    Do({"key", "Escape"});
    // Blue rather than green: the stop lost the focus to the overlay and does not get it back when
    // the overlay closes.
    EXPECT_TRUE(CentreTurns(a, blue)) << "closed";
    // The overlay leaves through its exit scene, which detaches it on the tick it ends.
    EXPECT_TRUE(Wait([&] {
        // Each poll runs a frame, and those frames supply the ticks the exit scene needs to
        // finish.
        Frame();
        return window->GetForeground().GetNumChildren() == 0u;
    }));
}
} // namespace
} // namespace RazTest
