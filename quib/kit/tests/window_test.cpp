// The editor's window over a fake platform window: the record it leaves in the instance's
// state, the next opening, quitting, the animation switch and the IDE's console.
#include "quib/kit/tests/instance_fixture.h"
#include "quib/kit/window.h"

#include "platform/display/display.h"
#include "platform/runloop/application.h"
#include "platform/runloop/fake.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/tests/fake_ide.h"
#include "quib/tests/library_fixture.h"
#include "strova/core/convert.h"
#include "strova/glx/animation.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/files/system_info.h"
#include "strova/glx/style_sheet.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace KitTest
{
namespace
{
using Quib::Window;

// The instance the window belongs to, over a library in a fresh home.
class WindowTest : public InstanceTest
{
protected:
    WindowTest() : InstanceTest("kitwin") {}

    // The platform window holds the editor's window, as the host's does: the window goes
    // with it.
    struct Opened
    {
        Reference<System::Window> platform;
        Reference<Window> window;
        Window* operator->() const { return window.Get(); }
        void Close()
        {
            window = Reference<Window>();
            platform = Reference<System::Window>();
        }
        ~Opened() { Close(); }
    };
    Opened Open()
    {
        Reference<System::Window> platform(System::Window::Create(3u | 4u, false));
        Reference<Window> window = Make<Window>(*platform, *World::Get().library, *instance);
        return Opened{platform, window};
    }
    std::vector<u8> Record()
    {
        ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(instance->GetState(), Quib::Instance::kWindowRecord);
        return std::vector<u8>(bytes.data, bytes.data + bytes.size);
    }
    static std::vector<u8> Expected(u8 mode, float x, float y, float w, float h)
    {
        // struct.pack('<Bffff', ...)
        std::vector<u8> out(17);
        out[0] = mode;
        const float values[4] = {x, y, w, h};
        std::memcpy(out.data() + 1, values, 16);
        return out;
    }

};

TEST_F(WindowTest, StoresItsLastNormalPlacementWhenItGoes)
{
    {
        Opened window = Open();
        window->OnSetRect(System::kWindowNormal, System::Rect<int>{128, 64, 800, 600}, 1);
    }
    const std::vector<u8> exact = {0x01, 0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x80, 0x42,
                                   0x00, 0x00, 0x48, 0x44, 0x00, 0x00, 0x16, 0x44};
    EXPECT_EQ(Record(), exact);

    struct Case
    {
        const char* what;
        std::vector<System::WindowDisplay> modes;
        std::vector<u8> stored;
    };
    const Case cases[] = {
        {"full screen keeps the last normal rectangle", {System::kWindowNormal, System::kWindowFullScreen},
         Expected(2, 10, 20, 300, 200)},
        {"minimising changes nothing", {System::kWindowNormal, System::kWindowMinimised}, Expected(1, 10, 20, 300, 200)},
        {"full screen, minimised", {System::kWindowNormal, System::kWindowFullScreen, System::kWindowMinimised},
         Expected(2, 10, 20, 300, 200)},
    };
    for (const Case& c : cases)
    {
        {
            Opened window = Open();
            for (System::WindowDisplay mode : c.modes)
            {
                const bool normal = mode == System::kWindowNormal;
                window->OnSetRect(mode, normal ? System::Rect<int>{10, 20, 300, 200} : System::Rect<int>{0, 0, 1920, 1080}, 1);
            }
        }
        EXPECT_EQ(Record(), c.stored) << c.what;
    }
}

TEST_F(WindowTest, TheNextOpeningRestoresThePlacement)
{
    {
        Opened window = Open();
        window->RestoreFrame(instance->GetState(), true);
        EXPECT_EQ(window->GetDisplayMode(), 1);
        EXPECT_EQ(window->GetRect().origin, RAZ::Point(128, 64)) << "the first opening's default";
        window->OnSetRect(System::kWindowNormal, System::Rect<int>{40, 30, 640, 480}, 1);
    }
    {
        Opened next = Open();
        next->RestoreFrame(instance->GetState(), true);
        EXPECT_EQ(next->GetRect(), RAZ::Rect(40, 30, 640, 480));
        EXPECT_EQ(next->GetDisplayMode(), 1);
    }
    // Never moved again, a window stores what it was opened with; full screen comes back too.
    EXPECT_EQ(Record(), Expected(1, 40, 30, 640, 480));
    const std::vector<u8> full = Expected(2, 40, 30, 640, 480);
    Quib::Detail::StoreSetting(instance->GetState(), Quib::Instance::kWindowRecord, ArrayViewOfType<const u8>(full.data(), 17));
    {
        Opened again = Open();
        again->RestoreFrame(instance->GetState(), true);
        EXPECT_EQ(again->GetDisplayMode(), 2);
    }
    EXPECT_EQ(Record(), full);
}

// A content that notes the size of its window's frame at each of its updates.
class FrameWatcher : public RAZ::Object
{
public:
    void OnUpdate() override
    {
        if (HasWindow()) seen = GetWindow().GetRect().size;
    }
    RAZ::Size seen{-1.0f, -1.0f};
};

// Placing the window updates the content, which so learns the frame it was given (the main
// view lets its first size go then).
TEST_F(WindowTest, TheContentIsUpdatedOnceItsWindowHasItsFrame)
{
    Opened window = Open();
    Reference<FrameWatcher> content = Make<FrameWatcher>();
    RAZ::SetBounds(*content, Key("first"), RAZ::Size(300.0f, 200.0f), RAZ::kLarge);
    window->SetContent(*content);
    RAZ::Detail::UpdateNow(*content);
    content->seen = RAZ::Size(-1.0f, -1.0f);
    window->RestoreFrame(instance->GetState(), true);
    RAZ::Detail::UpdateNow(*content);
    EXPECT_EQ(content->seen, RAZ::Size(300.0f, 200.0f)) << "the content's size, the first opening's default";
    window->SetContent(*Make<RAZ::Object>());
}

TEST_F(WindowTest, AStoredRecordThatIsNoPlacementGivesTheDefaults)
{
    const u8 shortRecord[5] = {1, 0, 0, 0x80, 0x42};
    Quib::Detail::StoreSetting(instance->GetState(), Quib::Instance::kWindowRecord, ArrayViewOfType<const u8>(shortRecord, 5));
    Opened window = Open();
    window->RestoreFrame(instance->GetState(), true);
    EXPECT_EQ(window->GetRect().origin, RAZ::Point(128, 64));
    EXPECT_EQ(window->displayMode, 1);
}

// A placement from a larger screen, or the first opening's on a small one, comes back
// within the screen; one that fits stays as it was. The record keeps what it opened with.
TEST_F(WindowTest, TheWindowOpensWithinTheScreen)
{
    using Platform::Display::Screen;
    auto& display = static_cast<Platform::Display::Fake&>(Platform::Display::GetBackend());
    struct Restore
    {
        Platform::Display::Fake& display;
        std::vector<Screen> before = display.screens;
        ~Restore() { display.Reconfigure(before); }
    } restore{display};
    const std::vector<Screen> small = {Screen{0, 0, 1024, 600, 1}};
    struct Case
    {
        const char* what;
        std::vector<Screen> screens;
        RAZ::Rect stored, opened;
    };
    const Case cases[] = {
        {"the first opening's place and size on a small screen", small, RAZ::Rect(128, 64, 1152, 720),
         RAZ::Rect(0, 0, 1024, 600)},
        {"fits: kept", small, RAZ::Rect(40, 30, 640, 480), RAZ::Rect(40, 30, 640, 480)},
        {"past the bottom right", small, RAZ::Rect(900, 500, 640, 480), RAZ::Rect(384, 120, 640, 480)},
        {"a screen of 1440 x 900 holds the first opening", {Screen{0, 0, 1440, 900, 1}}, RAZ::Rect(128, 64, 1152, 720),
         RAZ::Rect(128, 64, 1152, 720)},
    };
    for (const Case& c : cases)
    {
        display.Reconfigure(c.screens);
        const RAZ::Rect& r = c.stored;
        const std::vector<u8> record = Expected(1, r.origin.x, r.origin.y, r.size.width, r.size.height);
        Quib::Detail::StoreSetting(instance->GetState(), Quib::Instance::kWindowRecord, ArrayViewOfType<const u8>(record.data(), 17));
        {
            Opened window = Open();
            window->RestoreFrame(instance->GetState(), true);
            EXPECT_EQ(window->GetRect(), c.opened) << c.what;
        }
        const RAZ::Rect& o = c.opened;
        EXPECT_EQ(Record(), Expected(1, o.origin.x, o.origin.y, o.size.width, o.size.height)) << c.what;
    }
}

TEST_F(WindowTest, ClosingQuitsTheStandaloneProgram)
{
    static_assert(System::kApplicationType == 0, "these tests build the standalone kind");
    Opened window = Open();
    ASSERT_FALSE(Platform::Runloop::Application::Shared().IsTerminated());
    window->OnClose();
    static_cast<Platform::Runloop::FakeLoop&>(Platform::Runloop::GetMainLoop()).Advance(0);
    EXPECT_TRUE(Platform::Runloop::Application::Shared().IsTerminated());
}

TEST_F(WindowTest, TheAnimationSwitchFollowsTheSettingAndComesBack)
{
    const u8 before = RAZ::AnimationScope::st_enabled;
    ASSERT_EQ(before, 1);
    Quib::Detail::StoreFlag(instance->GetLibrary().GetSettings(), Quib::kAnimations, false);
    {
        Opened window = Open();
        EXPECT_EQ(RAZ::AnimationScope::st_enabled, 0);
    }
    EXPECT_EQ(RAZ::AnimationScope::st_enabled, before);
    Quib::Detail::StoreFlag(instance->GetLibrary().GetSettings(), Quib::kAnimations, true);
    {
        RAZ::AnimationScope off(false);
        Opened window = Open();
        EXPECT_EQ(RAZ::AnimationScope::st_enabled, 0) << "the setting never turns animations on";
        window.Close();
        EXPECT_EQ(RAZ::AnimationScope::st_enabled, 0);
    }
}

TEST_F(WindowTest, HoldsTheConsoleItWasGivenUntilItGoes)
{
    Testing::FakeIde ide;
    Quib::IdeHooks& hooks = Quib::GetIdeHooks();
    ASSERT_NE(hooks.aquireDebugConsole, nullptr);
    {
        Opened window = Open();
        Reference<Strova::Object> console =
            hooks.aquireDebugConsole(instance->GetLibrary().GetSettings(), *window.window, FnOfType<void()>());
        window->SetConsole(*console);
        console = Reference<Strova::Object>();
        EXPECT_EQ(ide.liveConsoles, 1);
        EXPECT_EQ(window->console.Get(), ide.consoles.at(0));
    }
    EXPECT_EQ(ide.liveConsoles, 0);
}
} // namespace
} // namespace KitTest

namespace KitTest
{
namespace
{
// With the kit's hooks installed the style-sheet test is the toolkit's class test: only real
// sheets leave the environment, every path stays watched.
TEST_F(WindowTest, ReleasingStyleSheetsFromTheIdeDropsOnlyTheSheets)
{
    Testing::FakeIde ide;
    Quib::Library& library = instance->GetLibrary();
    library.EnableIDE(true);
    ASSERT_TRUE(library.IsIDEEnabled());
    ASSERT_NE(Quib::GetToolkitHooks().isStyleSheet, nullptr) << "the kit installs the toolkit's hooks";

    ASSERT_FALSE(Quib::Graphics::Aquire().sheet.IsNull());
    RAZ::StyleSheet& sheet = *Quib::Graphics::Aquire().sheet;
    ASSERT_TRUE(sheet.IsKindOf(RAZ::StyleSheet::kObjectType));
    Reference<Strova::Object> plain = Make<Strova::Object>();
    ide.files[L"quib-styles.txt"] = Reference<Strova::Object>(&sheet);
    ide.files[L"notes.txt"] = plain;
    const u32 held = sheet.GetRetainCount();

    library.ReleaseStyleSheetsFromIDE();
    ASSERT_EQ(ide.files.size(), 2u);
    EXPECT_EQ(ide.files.at(L"quib-styles.txt").Get(), &Strova::Detail::gNullObject);
    EXPECT_EQ(ide.files.at(L"notes.txt").Get(), plain.Get());
    EXPECT_EQ(sheet.GetRetainCount(), held - 1) << "the environment no longer holds the sheet";
    library.EnableIDE(false);
}

// A fixed window (the player's) leaves its place for the next opening but not its size, so
// the resizable window that follows opens at its own last size, or its content's.
TEST_F(WindowTest, AFixedWindowLeavesItsPlaceButNotItsSize)
{
    RAZ::Rect first;
    {
        Opened window = Open();
        window->RestoreFrame(instance->GetState(), true);
        first = window->GetRect();
    }
    struct Case
    {
        const char* what;
        std::vector<u8> before;
        std::vector<u8> stored;
        RAZ::Size next;
    };
    const Case cases[] = {
        {"a resizable window's size stays", Expected(1, 40, 30, 640, 480), Expected(1, 300, 200, 640, 480), {640, 480}},
        {"no size before: none stored", {}, Expected(1, 300, 200, 0, 0), first.size},
    };
    for (const Case& c : cases)
    {
        if (c.before.empty())
            Quib::Detail::RemoveSetting(instance->GetState(), Quib::Instance::kWindowRecord);
        else
            Quib::Detail::StoreSetting(instance->GetState(), Quib::Instance::kWindowRecord,
                                       ArrayViewOfType<const u8>(c.before.data(), 17));
        {
            Opened fixed = Open();
            fixed->RestoreFrame(instance->GetState(), false);
            fixed->OnSetRect(System::kWindowNormal, System::Rect<int>{300, 200, 900, 512}, 1);
        }
        EXPECT_EQ(Record(), c.stored) << c.what;
        Opened next = Open();
        next->RestoreFrame(instance->GetState(), true);
        EXPECT_EQ(next->GetRect(), RAZ::Rect(RAZ::Point(300, 200), c.next)) << c.what;
    }
}
} // namespace
} // namespace KitTest

namespace KitTest
{
namespace
{
// The kit's hooks open the editor in its window, alive for the host to take, and the record
// reaches the instance once the host lets the platform window go. The content cannot be
// resized, so the window keeps the stored place and takes the content's size, and the record
// keeps the size it had.
TEST_F(WindowTest, AnInstanceOpensItsEditorThroughTheKitsHooks)
{
    const std::vector<u8> placed = Expected(1, 200, 100, 640, 480);
    Quib::Detail::StoreSetting(instance->GetState(), Quib::Instance::kWindowRecord, ArrayViewOfType<const u8>(placed.data(), 17));
    System::Window& opened = instance->OnOpenEditor();
    ASSERT_NE(&opened, Strova::Detail::NullInstance<System::Window>::instance) << "the kit installs openEditor";
    Reference<System::Window> platform(&opened);
    instance->OnCloseEditor();
    platform = Reference<System::Window>();
    EXPECT_EQ(Record(), Expected(1, 200, 100, 640, 480));
}

// A product whose content may be resized: it carries the toolkit's boolean "resize-x".
class ResizableInstance final : public Quib::Instance
{
public:
    explicit ResizableInstance(System::Instance& host)
        : Quib::Instance(host, QuibTest::kProductID, Quib::kMorvaine, L"Tessaline", Key("Standard"), true)
    {
        content = Make<RAZ::Object>();
        RAZ::SetFlag(*content, RAZ::Detail::kResizeX, true);
        RAZ::SetFlag(*content, RAZ::Detail::kResizeY, true);
    }
    Strova::Object& OnCreateEditor() override { return *content; }
    Reference<RAZ::Object> content;
};

// A resizable content gets its whole frame back from the record: place and size.
TEST_F(WindowTest, AResizableContentGetsItsWholeFrameBack)
{
    Reference<ResizableInstance> resizable = Make<ResizableInstance>(host);
    const std::vector<u8> placed = Expected(1, 200, 100, 640, 480);
    Quib::Detail::StoreSetting(resizable->GetState(), Quib::Instance::kWindowRecord, ArrayViewOfType<const u8>(placed.data(), 17));
    Reference<System::Window> platform(&resizable->OnOpenEditor());
    resizable->OnCloseEditor();
    platform = Reference<System::Window>();
    ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(resizable->GetState(), Quib::Instance::kWindowRecord);
    EXPECT_EQ(std::vector<u8>(bytes.data, bytes.data + bytes.size), placed);
}
} // namespace
} // namespace KitTest

namespace KitTest
{
namespace
{
// A sheet the environment holds survives a flush of the pool; once released from it, the
// next retrieval compiles the file afresh.
TEST_F(WindowTest, AReleasedSheetIsCompiledAgainAtTheNextRetrieval)
{
    Testing::FakeIde ide;
    Quib::Library& library = instance->GetLibrary();
    library.EnableIDE(true);
    Testing::TempFolder folder("kitide");
    std::ofstream(folder / "probe.txt") << "Probe: { size: 1,1; };\n";
    const std::string path = folder / "probe.txt";
    const std::wstring wide(path.begin(), path.end());
    File::ResourcePool& pool = *World::Get().pool;
    auto retrieve = [&] {
        return &RAZ::Detail::RetrieveStyleSheet(pool, ArrayViewOfType<const wchar_t>(wide.data(), u32(wide.size())), 1.0f,
                                                IDE::Client::GetNull());
    };
    const Address marker(ObjectOf<Array<float>>::GetTypeIndex(), Key("marker"));
    auto marked = [&](RAZ::StyleSheet* sheet) {
        Strova::Object* found = nullptr;
        sheet->OnQueryObject(marker, found);
        return found != nullptr;
    };
    auto flush = [&] {
        File::FileSystem::Lock lock(*World::Get().fileSystem);
        pool.Flush(lock);
    };

    RAZ::StyleSheet* first = retrieve();
    first->OnStoreObject(marker, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>()));
    ide.files[wide] = Reference<Strova::Object>(first);
    flush();
    EXPECT_TRUE(marked(retrieve())) << "held by the environment, the sheet stays";

    library.ReleaseStyleSheetsFromIDE();
    EXPECT_EQ(ide.files.at(wide).Get(), &Strova::Detail::gNullObject);
    flush();
    EXPECT_FALSE(marked(retrieve())) << "compiled afresh";
    library.EnableIDE(false);
}
} // namespace
} // namespace KitTest
