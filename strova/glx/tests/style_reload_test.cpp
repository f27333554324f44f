/*
 * Checks what happens to style sheets already in use when their file changes or their library
 * ends. A test puts text in the files map, reads it through Sheet, replaces the text and calls
 * Changed to send the pool's listeners a notification. The sheet is then expected to refill its
 * existing Style objects, because styled objects and inherited clones still point at them. Sheets
 * react only if IDE::Global was enabled before they were read.
 */
#include "strova/glx/tests/sheet_fixture.h"

#include "testing/captured_channel.h"

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

struct HotReload : SheetFixture
{
    // The window was built on the platform window, so it is released first, and both go before the
    // fixture takes down what they depend on.
    void TearDown() override
    {
        window = nullptr;
        platform = nullptr;
        SheetFixture::TearDown();
    }
    void OpenWindow()
    {
        platform = new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow();
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
    }
    // An object in the window styled with the style the path names.
    Reference<RAZ::Object> Styled(const Style& root, std::initializer_list<const char*> path)
    {
        // If the path names no style, the expectation records a failure and the object comes back
        // unstyled, so the test goes on without following a null pointer.
        Reference<RAZ::Object> object = Make();
        object->SetParent(*window->container);
        const Style* style = Child(root, path);
        EXPECT_NE(style, nullptr);
        if (style) object->SetStyle(*style);
        return object;
    }
    void Changed(const wchar_t* path)
    {
        const Array<wchar_t> p{ArrayViewOfType<const wchar_t>(path, static_cast<u32>(std::wcslen(path)))};
        // The same path is sent in both path arguments. A sheet refreshes for notification 1 with
        // its own path; the first test also sends 0 and another path, and neither causes a
        // refresh.
        pool->GetListeners().Notify(1u, p, p);
    }
    // Returns -1 when there is no margin or it is not a list of numbers. The tests write no
    // negative margins, so -1 cannot be mistaken for a real one.
    static float Margin0(const Style& s)
    {
        const Array<float>* m = Find<Array<float>>(s, "margin");
        return m && m->GetSize() ? (*m)[0] : -1.0f;
    }
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
};

TEST_F(HotReload, ARefreshRefillsTheSameStylesAndReappliesThem)
{
    // This must come before the sheet is read: a sheet read without it does not listen for
    // changes.
    IDE::Global::SetEnabled(true);
    OpenWindow();
    files[L"s.txt"] = "Browser: { item: { margin: 1; }; gone: { margin: 2; }; @State hover: { size: 1; }; };\n"
                      "Base: { item: { margin: 5; }; };\n"
                      "User: { inherit: Base; };\n";
    StyleSheet& sheet = Sheet(L"s.txt");
    Reference<RAZ::Object> item = Styled(sheet, {"Browser", "item"});
    Reference<RAZ::Object> gone = Styled(sheet, {"Browser", "gone"});
    Reference<RAZ::Object> clone = Styled(sheet, {"User", "item"});
    // The addresses are kept so that the checks can tell a refilled style from a replacement with
    // the same values.
    const Style* itemStyle = &item->GetStyle();
    const Style* cloneStyle = &clone->GetStyle();
    EXPECT_EQ(Child(sheet, {"Browser"})->stateKeys.GetSize(), 1u);

    // Capturing starts after the first reading, so the counts cover the refresh alone.
    Testing::CapturedChannel captured(RAZ::log);
    files[L"s.txt"] = "Browser: { item: { margin: 3; }; @State hover: { size: 1; }; };\n"
                      "Base: { item: { margin: 6; }; };\n"
                      "User: { inherit: Base; };\n";
    Changed(L"s.txt");
    EXPECT_EQ(captured.Count("Refresh"), 1);
    EXPECT_EQ(captured.Count("s.txt"), 1);
    EXPECT_EQ(&item->GetStyle(), itemStyle);
    EXPECT_EQ(Margin0(*itemStyle), 3.0f);
    EXPECT_EQ(Margin0(gone->GetStyle()), -1.0f) << "a deleted block leaves an empty style";
    // The clone of the earlier reading is refilled, not shadowed by a new one.
    EXPECT_EQ(&clone->GetStyle(), cloneStyle);
    EXPECT_EQ(Margin0(*cloneStyle), 6.0f);
    EXPECT_EQ(Margin0(*Child(sheet, {"Base", "item"})), 6.0f);
    EXPECT_EQ(Child(sheet, {"User", "item"}), cloneStyle);
    // One child means that inheriting again reused the earlier clone and did not add a second one
    // next to it.
    EXPECT_EQ(Child(sheet, {"User"})->GetNumChildren(), 1u);
    EXPECT_EQ(Child(sheet, {"Browser"})->stateKeys.GetSize(), 2u) << "every reading appends its state keys";
    // Other paths and other notifications are not this sheet's.
    Changed(L"other.txt");
    pool->GetListeners().Notify(0u, Array<wchar_t>(), Array<wchar_t>());
    EXPECT_EQ(captured.Count("Refresh"), 1);
    // The objects leave the window's container before TearDown releases the window.
    item->SetParent(Null());
    gone->SetParent(Null());
    clone->SetParent(Null());
}

TEST_F(HotReload, ACorrectedFileClearsTheError)
{
    IDE::Global::SetEnabled(true);
    // The missing colon after margin is the error. The sheet object still exists and listens,
    // which lets the corrected text reach it.
    files[L"s.txt"] = "A: { margin 1; };";
    StyleSheet& sheet = Sheet(L"s.txt");
    EXPECT_NE(sheet.GetError(), nullptr);
    files[L"s.txt"] = "A: { margin: 1; };";
    Changed(L"s.txt");
    EXPECT_EQ(sheet.GetError(), nullptr);
    EXPECT_EQ(Margin0(*Child(sheet, {"A"})), 1.0f);
}

TEST_F(HotReload, WithoutTheEnvironmentSheetsDoNotListen)
{
    files[L"s.txt"] = "A: { margin: 1; };";
    StyleSheet& sheet = Sheet(L"s.txt");
    files[L"s.txt"] = "A: { margin: 2; };";
    Changed(L"s.txt");
    // Still the first reading's 1, not the 2 now in the file, because IDE::Global was not enabled
    // before the sheet was read.
    EXPECT_EQ(Margin0(*Child(sheet, {"A"})), 1.0f);
}
// A sheet's compiled styles hold the library's null objects (a Text layer's default text):
// when the library ends before the pool, its sheets leave the pool with it, and a new library
// reads the file again.
TEST_F(HotReload, ALibrarysSheetsLeaveThePoolWhenItEnds)
{
    OpenWindow();
    files[L"t.txt"] = "Label: { fg: [\"Text(colour: 220)\"]; };\n";
    const u32 type = Data::Detail::TypeIndexOf<StyleSheet>();
    {
        StyleSheet& sheet = Sheet(L"t.txt");
        Reference<RAZ::Object> label = Styled(sheet, {"Label"});
        // The label is detached and its reference dropped at the end of this block, before the
        // window and the library go.
        label->Detach();
    }
    window = nullptr;
    platform = nullptr;
    // Dropping the library while the pool lives on is the case under test. The query below asks
    // the pool itself, since going through Sheet would read the file again and hide a sheet left
    // behind.
    lib = nullptr;
    {
        File::FileSystem::Lock lock(*fileSystem);
        EXPECT_EQ(pool->Query(lock, type, MakeView(L"t.txt")), nullptr);
    }
    Acquire();
    EXPECT_NE(Child(Sheet(L"t.txt"), {"Label"}), nullptr) << "read again for the new library";
    // The pool's end after the library's (the fixture's order) touches nothing of the old one.
}
} // namespace
} // namespace RazTest
