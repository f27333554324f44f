// The Builder panel and its text view with test clients over real files.
#include "strova/data/arguments.h"
#include "strova/data/decoder.h"
#include "strova/file/path.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/tests/ide_fixture.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "testing/temp_folder.h"

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <utime.h>
#include <vector>

namespace IdeTest
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using TextView = IDE::Builder::Private::TextEditor;
using System::KeyCode;

// The tests' Control is the platform's Command modifier, so every Control combination pressed
// below goes out with the Command bit set.
constexpr u8 kShift = System::kModifierShift, kControl = System::kModifierCommand, kAlt = System::kModifierOption;

// Pointer and length are passed rather than a terminated string, so what the tests compare has
// exactly the characters of the std::wstring and no terminator. W and S go the other way by size
// for the same reason: a stray terminator in a value would make the comparison fail.
Array<wchar_t> A(const std::wstring& s) { return Array<wchar_t>(View(s.data(), u32(s.size()))); }
std::wstring W(const Array<wchar_t>& a) { return std::wstring(a.GetData(), a.GetSize()); }
Array<u8> Bytes(const std::string& s)
{
    Array<u8> bytes;
    for (char c : s)
        bytes.Push(u8(c));
    return bytes;
}
std::string S(const Array<u8>& bytes) { return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()); }
// A bare object for AddFile in tests where the path alone matters. Tests that need a sheet's
// reading error register the real style sheet instead.
Reference<Object> Plain() { return Reference<Object>(new (*Strova::Detail::kStandardAllocator) Object()); }

// Owns what a Builder panel needs around it: a folder of real files, a style sheet, clients with
// their registered objects, and the panel itself. A test registers files through AddClient, makes
// the panel, and then drives it by direct calls, by key messages or by OnUpdate. Nothing updates
// by itself, so a change on disk or in the registry shows after the test asks for an update.
class BuilderTest : public IdeFixture
{
protected:
    // The base runs first because the file system used here comes from it. The lock is a local, so
    // it is held to the end of the function and covers the Attach call that takes it.
    void SetUp() override
    {
        IdeFixture::SetUp();
        File::FileSystem::Lock lock(*fileSystem);
        File::CreateStandardLocator()->Attach(lock, false);
        sheet = new (*Strova::Detail::kStandardAllocator) RAZ::StyleSheet(1.0f);
        // The raw pointer gives typed access to the sheet while this reference holds the object,
        // so the two must be set and dropped together.
        sheetHolder = Reference<Object>(sheet);
    }
    // The app object and the desktop outlive a single test, so modifiers and focus are put back
    // first; a modifier left set would leak into the next test. The panel goes before the clients,
    // objects and sheet it was built on, and the base's own parts go last.
    void TearDown() override
    {
        System::OSX::App::Acquire().m_modifiers = 0;
        GetDesktop().SetFocus(Null());
        panel = Reference<RAZ::Object, false>();
        clients.clear();
        objects.clear();
        sheetHolder = Reference<Object>();
        IdeFixture::TearDown();
    }
    // Widens the path byte by byte, which is right for ASCII names alone; the test with a
    // character above U+FFFF builds its path by hand. The method shares its name with the File
    // namespace, yet File::FileSystem still works inside the class, because a name before :: is
    // looked up among namespaces and types and functions are passed over.
    std::wstring File(const std::string& name, const std::string& content = "x")
    {
        // The stream is a temporary, closed at the end of this statement, so the content is on
        // disk before the path is handed back.
        std::ofstream(folder.Path() + "/" + name, std::ios::binary) << content;
        const std::string path = folder.Path() + "/" + name;
        return std::wstring(path.begin(), path.end());
    }
    // New content with a later time stamp, as an outside editor's save leaves the file.
    bool Rewrite(const std::string& name, const std::string& content)
    {
        const std::wstring path = File(name, content);
        const View view(path.data(), u32(path.size()));
        u64 time = 0;
        // The step of 5 makes the time differ even when both writes fall into the same second,
        // where the write alone could leave it equal. The result is false when the time can't be
        // read or set, so callers assert it before they expect a reload.
        return System::GetFileTime(view, time) && System::SetFileTime(view, time + 5);
    }
    // The reference returned is to the client itself and not to its slot in the vector, so it
    // stays good when later calls make the vector grow. The registered objects are kept in the
    // fixture, and each call makes a new client even for a group name used before.
    IDE::Client& AddClient(const std::wstring& group, const std::vector<std::wstring>& files)
    {
        clients.push_back(IDE::Client::Create(*registry, View(group.data(), u32(group.size()))));
        for (const std::wstring& f : files)
        {
            objects.push_back(Plain());
            clients.back()->AddFile(View(f.data(), u32(f.size())), *objects.back());
        }
        return *clients.back();
    }
    // The local reference ends with the function and leaves the member holding the panel. Settings
    // belong to the fixture, so a second call makes a panel that starts from whatever the one
    // before it saved.
    void MakePanel()
    {
        Reference<RAZ::Object> made = IDE::Builder::Create(*settings, *sheet);
        panel = Reference<RAZ::Object, false>(made.Get());
    }
    // Letting go of the panel is how the tests get its state written: they call this and then read
    // Saved().
    void DropPanel() { panel = Reference<RAZ::Object, false>(); }
    IDE::Builder& B() const { return static_cast<IDE::Builder&>(*panel); }
    // Sends the key straight to the target without going through a window. Emit answers with an
    // object, and the null object means that nobody took the key, so the addresses are compared
    // and true means handled.
    bool Press(RAZ::Object& target, KeyCode code, u8 modifiers = 0)
    {
        RAZ::KeyDownMsg message(code, false, Flags<u8>{modifiers});
        return &target.Emit(message) != &Null();
    }
    std::wstring Current() const { return W(B().currentPath); }
    // The cast and both dereferences are unchecked: the text view must already be among the
    // panel's views, so a file has to have been opened in it first. It finds the view by type,
    // whether or not it is the one now shown.
    TextView& Text() const
    {
        return static_cast<TextView&>(**B().views.SearchValue(TextView::kType));
    }
    IDE::TextEditor& Editor() const { return Text().editor(); }
    RAZ::EditableTextState& State() const { return Editor().AquireState(); }
    // The panel's saved state as the settings store holds it.
    File::PropertySet Saved() const
    {
        // Decodes a fresh set from the settings on each call, so it shows what was stored and not
        // what a live panel holds in memory.
        File::PropertySet state(*File::ibinary);
        const ArrayViewOfType<const u8> bytes = IDE::Builder::FindState(*settings);
        Data::Decoder decoder(bytes);
        state.Decode(decoder);
        return state;
    }
    // The view returned points into the given set, so the set must stay alive while the bytes are
    // read; callers keep it in a local. A missing key gives an empty view, which the size checks
    // then catch.
    static ArrayViewOfType<const u8> Entry(const File::PropertySet& state, Key key)
    {
        Object* found = nullptr;
        state.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), key), found);
        return found ? static_cast<const File::ByteArray*>(found)->GetValue().GetView() : ArrayViewOfType<const u8>();
    }

    Testing::TempFolder folder{"builder"};
    RAZ::StyleSheet* sheet = nullptr;
    Reference<Object> sheetHolder;
    std::vector<Reference<IDE::Client>> clients;
    std::vector<Reference<Object>> objects;
    Reference<RAZ::Object, false> panel;
};

TEST_F(BuilderTest, ControlArrowsCycleThroughEveryClientsFilesAndWrap)
{
    // Files cycle in the order the clients were added and, within a client, in the order it lists
    // them: a, b, c. From c, Right goes to a, Left goes back to c, and Left again goes to b.
    const std::wstring a = File("a.css"), b = File("b.cpp"), c = File("c.txt");
    AddClient(L"Styles", {a, b});
    AddClient(L"", {c}); // no group: no menu entries, but its files cycle
    MakePanel();
    ASSERT_TRUE(B().Open(A(c), true));
    EXPECT_TRUE(Press(B(), System::kKeyRight, kControl));
    EXPECT_EQ(Current(), a) << "the last file wraps to the first";
    EXPECT_TRUE(Press(B(), System::kKeyLeft, kControl));
    EXPECT_EQ(Current(), c) << "the first wraps to the last";
    EXPECT_TRUE(Press(B(), System::kKeyLeft, kControl));
    EXPECT_EQ(Current(), b);
    EXPECT_FALSE(Press(B(), System::kKeyRight, kShift)) << "another combination is not the panel's";

    const std::wstring loose = File("loose.css");
    ASSERT_TRUE(B().Open(A(loose), false));
    // The key still counts as taken although the path stays where it is, so handling and moving
    // are checked apart.
    EXPECT_TRUE(Press(B(), System::kKeyRight, kControl));
    EXPECT_EQ(Current(), loose) << "a file no client lists does not cycle";
}

// Before a file is chosen the panel lists the files to choose from: a row each, by group and
// then by path, the file's name at the left and its group at the right; choosing one opens it
// and the list makes way for its view.
TEST_F(BuilderTest, WithNoFileChosenThePanelListsTheRegisteredFiles)
{
    using FileList = IDE::Builder::Private::FileList;
    const std::wstring a = File("a.css"), b = File("b.txt"), c = File("c.lua");
    // b is registered before a, and Styles before Scripts, so the expected rows can't come out
    // right by mere order of registration: the list has to sort by group and then by path.
    AddClient(L"Styles", {b, a});
    AddClient(L"Scripts", {c});
    AddClient(L"", {File("hidden.css")}); // no group: as in the file menu, not listed
    MakePanel();
    B().OnUpdate();
    // With no file chosen the current view is the null view, which here is the file list; the cast
    // below depends on that.
    ASSERT_EQ(B().current, B().nullView.Get());
    EXPECT_EQ(&B().current->GetParent(), &B()) << "the list is shown under the top bar";
    FileList& list = static_cast<FileList&>(*B().current);
    std::vector<std::wstring> rows;
    for (RAZ::Core::Object* r = list.list().GetFirstChild(); r; r = r->GetNextSibling())
    {
        RAZ::Object& row = static_cast<RAZ::Object&>(*r);
        rows.push_back(W(RAZ::GetText(IDE::Detail::InfoItemKey(row))) + L" | " +
                       W(RAZ::GetText(IDE::Detail::InfoItemValue(row))));
    }
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"c.lua | Scripts", L"a.css | Styles", L"b.txt | Styles"}));

    // A file registered later shows at the next update.
    const std::wstring d = File("d.css");
    AddClient(L"Styles", {d});
    B().OnUpdate();
    u32 count = 0;
    for (RAZ::Core::Object* r = list.list().GetFirstChild(); r; r = r->GetNextSibling())
        ++count;
    // The three rows from before and d.css. The file of the client without a group is still left
    // out.
    EXPECT_EQ(count, 4u);

    // The index counts from zero over the sorted rows, which are now c.lua, a.css, b.txt and
    // d.css, so 2 is b.txt.
    list.list().Select(2);
    EXPECT_EQ(Current(), b);
    EXPECT_NE(B().current, B().nullView.Get());
    EXPECT_NE(&list.GetParent(), &B()) << "the list made way for the file's view";
}

TEST_F(BuilderTest, OpeningTheShownFileChangesNothingAndAChangedFileReopens)
{
    const std::wstring a = File("a.css", "one");
    AddClient(L"Styles", {a});
    MakePanel();
    ASSERT_TRUE(B().Open(A(a), true));
    EXPECT_EQ(S(Editor().GetContent()), "one");
    // Open answers false when the file is already the one shown, so its result tells whether
    // anything was opened and is not by itself a sign of failure.
    EXPECT_FALSE(B().Open(A(a), true));

    ASSERT_TRUE(Rewrite("a.css", "two"));
    // The reload hangs on the file's time, which Rewrite has moved on, and it happens in the
    // update, not at the moment of writing.
    B().OnUpdate();
    EXPECT_EQ(Current(), a);
    EXPECT_EQ(S(Editor().GetContent()), "two") << "the file changed on disk shows its new content";
}

// A resource the program asks for by name, saved to a local file: an outside editor changing
// that file is what the panel shows at its next update.
TEST_F(BuilderTest, AChangedLocalCopyOfANamedResourceReopens)
{
    Reference<File::FileSystem::Locator> edited = IDE::Detail::CreateEditedResourceLocator(*settings);
    {
        // The braces end the lock as soon as the locator is attached, before the test goes on to
        // save and open resources.
        File::FileSystem::Lock lock(*fileSystem);
        edited->Attach(lock, true);
    }
    const std::wstring name = L"linked-styles.txt";
    const std::wstring local = File("linked-copy.txt");
    // Replaces the "x" that File wrote with "one" and ties the name to this local file. The name
    // itself is no path, so opening it below can show "one" through that tie alone.
    ASSERT_TRUE(IDE::Detail::SaveResourceTo(*settings, A(name), A(local), Bytes("one").GetView(), nullptr));
    AddClient(L"Styles", {name});
    MakePanel();
    ASSERT_TRUE(B().Open(A(name), true));
    ASSERT_EQ(S(Editor().GetContent()), "one");

    ASSERT_TRUE(Rewrite("linked-copy.txt", "two"));
    B().OnUpdate();
    EXPECT_EQ(Current(), name);
    EXPECT_EQ(S(Editor().GetContent()), "two") << "the local copy changed on disk shows its new content";
    // A second update with nothing changed must leave the content as it is.
    B().OnUpdate();
    EXPECT_EQ(S(Editor().GetContent()), "two");
    // The test attached this locator itself, so it takes it off again, under the lock as when
    // attaching.
    File::FileSystem::Lock lock(*fileSystem);
    edited->Detach(lock);
}

TEST_F(BuilderTest, TreeFilesShowTheToggleAndF2FlipsTheirStoredView)
{
    const std::wstring txt = File("a.XML"), cpp = File("s.cpp");
    AddClient(L"Styles", {txt, cpp});
    MakePanel();
    ASSERT_TRUE(B().Open(A(txt), true));
    EXPECT_EQ(B().current->GetType(), TextView::kType) << "the text view the first time";
    // The toggle is shown by being a child of the bar and hidden by not being one, so its parent
    // is what the tests compare.
    EXPECT_EQ(&B().toggle->GetParent(), B().bar.Get()) << "the toggle shows for xml in any case";
    B().OnUpdate();
    EXPECT_TRUE(B().toggle->CheckState(RAZ::Object::kSelected)) << "selected with the text view";

    EXPECT_TRUE(Press(B(), KeyCode(2)));
    // The choice is filed under the hash of the path, not under the path or the extension, so each
    // file remembers its own view. That is why a.XML comes back in the property view at the end,
    // after s.cpp was shown as text in between.
    EXPECT_EQ(*B().choices.SearchValue(IDE::Builder::HashPath(View(txt.data(), u32(txt.size())))), Key("property"));
    EXPECT_NE(B().current->GetType(), TextView::kType);
    EXPECT_EQ(Current(), txt);

    ASSERT_TRUE(B().Open(A(cpp), true));
    EXPECT_NE(&B().toggle->GetParent(), B().bar.Get()) << "no toggle for a script";
    // The key counts as handled for a script too, though there is no other view to change to.
    EXPECT_TRUE(Press(B(), KeyCode(2)));
    EXPECT_EQ(B().current->GetType(), TextView::kType) << "a script stays in the text view";
    EXPECT_EQ(Current(), cpp);

    ASSERT_TRUE(B().Open(A(txt), true));
    EXPECT_NE(B().current->GetType(), TextView::kType) << "the view chosen last";
}

// A right press on the view toggle is no click: the text view stays; a left press flips it.
TEST_F(BuilderTest, OnlyALeftPressOnTheToggleFlipsTheView)
{
    const std::wstring txt = File("b.XML");
    AddClient(L"Styles", {txt});
    MakePanel();
    ASSERT_TRUE(B().Open(A(txt), true));
    ASSERT_EQ(B().current->GetType(), TextView::kType);
    RAZ::MouseDownMsg right(true, false);
    // The message goes straight to the panel with the toggle as its sender, so no mouse position
    // or hit test is involved. For the right press the view alone is checked, not whether the
    // message was taken.
    B().OnMessage(*B().toggle, right);
    EXPECT_EQ(B().current->GetType(), TextView::kType);
    RAZ::MouseDownMsg left(false, false);
    EXPECT_TRUE(B().OnMessage(*B().toggle, left));
    EXPECT_NE(B().current->GetType(), TextView::kType);
}

TEST_F(BuilderTest, StateKeepsThePathWholeAndTheChoicesAsCountAndPairs)
{
    // A character above U+FFFF goes as a surrogate pair and comes back whole.
    const std::wstring name = std::wstring(L"\U0001F600") + L".txt";
    // The same character as in the wide name, written out in UTF-8, since the file stream takes a
    // narrow path. Both spellings must name one file or Open would fail.
    const std::string narrow = folder.Path() + "/\xF0\x9F\x98\x80.txt";
    std::ofstream(narrow) << "x";
    const std::wstring path = std::wstring(folder.Path().begin(), folder.Path().end()) + L"/" + name;
    AddClient(L"Styles", {path});
    MakePanel();
    ASSERT_TRUE(B().Open(A(path), false));
    DropPanel();

    const File::PropertySet state = Saved();
    Array<wchar_t> back;
    Data::Detail::Packer<Array<wchar_t>, true>::Unpack(Entry(state, IDE::Builder::kPathKey), back);
    EXPECT_EQ(W(back), path);
    // A wchar_t holds the whole character here, so path.size() counts it once while the stored
    // text needs two units for it. A path of 20 characters is stored as 21 units, 42 bytes, with
    // no terminator or length in front.
    EXPECT_EQ(Entry(state, IDE::Builder::kPathKey).size, 2u * (path.size() + 1)) << "16-bit units, one pair";

    const ArrayViewOfType<const u8> types = Entry(state, IDE::Builder::kTypes);
    Data::Decoder decoder(types);
    u32 count = 0, hash = 0, type = 0;
    // The layout is a 32-bit count followed by a pair of 32-bit values per choice, hash and then
    // view type. One choice takes 4 + 8 = 12 bytes. Opening the file was enough to record its text
    // view; nobody pressed the toggle.
    ASSERT_TRUE(decoder.Read(count) && decoder.Read(hash) && decoder.Read(type));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(hash, IDE::Builder::HashPath(View(path.data(), u32(path.size()))).value);
    EXPECT_EQ(type, TextView::kType.value);
    EXPECT_EQ(types.size, 12u);

    MakePanel();
    B().OnUpdate();
    EXPECT_EQ(Current(), path) << "a new panel opens the saved path";
}

TEST_F(BuilderTest, MoreThan128ChoicesShrinkToThePanelsOwnClient)
{
    MakePanel();
    // No client is added in this test, so none of the 129 keys belongs to a registered file and
    // pruning leaves nothing: the entry is the count alone, four bytes of zero.
    for (u32 i = 0; i < 129; ++i)
        B().choices.Insert(Key(i + 1), Key("property"));
    DropPanel();
    const File::PropertySet pruned = Saved();
    const ArrayViewOfType<const u8> types = Entry(pruned, IDE::Builder::kTypes);
    ASSERT_EQ(types.size, 4u);
    // The four bytes joined by OR are zero exactly when each one is, so the check doesn't depend
    // on the byte order.
    EXPECT_EQ(types.data[0] | types.data[1] | types.data[2] | types.data[3], 0);

    // The new panel starts from the empty table just saved, so 128 insertions give exactly 128
    // choices, the largest number kept whole: 4 + 128 * 8 = 1028 bytes.
    MakePanel();
    for (u32 i = 0; i < 128; ++i)
        B().choices.Insert(Key(i + 1), Key("property"));
    DropPanel();
    const File::PropertySet kept = Saved();
    EXPECT_EQ(Entry(kept, IDE::Builder::kTypes).size, 4u + 128u * 8u) << "128 are kept as they are";
}

TEST_F(BuilderTest, ThePathPropertyAndTheContentQuery)
{
    const std::wstring a = File("a.css", "body"), listed = File("b.css");
    AddClient(L"Styles", {a, listed});
    MakePanel();
    ASSERT_TRUE(B().Open(A(listed), false));
    B().OnUpdate();
    // The path is handed over as a stored property, as outside code would set it, and the update
    // after it is what the test relies on to have the file open.
    B().OnStoreObject(Address(ObjectOf<Array<wchar_t>>::GetTypeIndex(), IDE::Builder::kPathKey),
                         Reference<Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<wchar_t>>(A(a))));
    B().OnUpdate();
    EXPECT_EQ(Current(), a) << "the path replaces a listed file that is shown";
    IDE::Builder::ContentAnswer answer;
    // The query is told apart by its key, and the answer type in the address must match the object
    // passed. The panel fills it with the current path first and the content's bytes second.
    B().OnGetProperty2(Address(Data::Detail::TypeIndexOf<IDE::Builder::ContentAnswer>(), IDE::Builder::kContentQuery),
                          &answer);
    EXPECT_EQ(W(answer.Get<0>()), a);
    EXPECT_EQ(S(answer.Get<1>()), "body");
}

TEST_F(BuilderTest, TheFileMenuHasASectionPerGroupAndOpensTheChosenFile)
{
    const std::wstring a = File("a.css"), b = File("b.css"), c = File("c.cpp"), d = File("d.txt");
    AddClient(L"Styles", {a});
    AddClient(L"Styles", {b, a}); // the same group: one section, each path once
    AddClient(L"", {d});          // no group: not in the menu
    AddClient(L"Scripts", {c});
    MakePanel();
    ASSERT_TRUE(B().Open(A(b), false));
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    B().FillMenu(*menu);
    std::vector<std::wstring> entries;
    RAZ::Object& list = menu->GetContent();
    for (RAZ::Core::Object* e = list.GetFirstChild(); e; e = e->GetNextSibling())
    {
        Object* path = nullptr;
        // A file's entry carries its path as an attached object and a group heading carries none,
        // so this query tells the two apart. Headings are written with a "# " in front to keep
        // them distinct in the expected list.
        e->OnQueryObject(Address(ObjectOf<Array<wchar_t>>::GetTypeIndex(), Key()), path);
        const RAZ::Object& entry = static_cast<RAZ::Object&>(*e);
        entries.push_back(path ? W(static_cast<ObjectOf<Array<wchar_t>>*>(path)->GetValue()) : L"# " + W(RAZ::GetText(entry)));
    }
    // Groups come sorted, Scripts before Styles, although Scripts was added last. Path a is
    // registered by both Styles clients and appears once, and d.txt has no group and is missing.
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"# Scripts", c, L"# Styles", a, b}));
    EXPECT_EQ(W(RAZ::GetText(GetDesktop().GetFocus())), b) << "the menu opens on the current file";

    // A choice opens its file.
    RAZ::Object* item = nullptr;
    for (RAZ::Core::Object* e = list.GetFirstChild(); e; e = e->GetNextSibling())
        if (W(RAZ::GetText(static_cast<RAZ::Object&>(*e))) == c) item = static_cast<RAZ::Object*>(e);
    ASSERT_NE(item, nullptr);
    Data::Dynamic arguments;
    // Builds the selection event by hand with both arguments, the index and the entry. Index 1
    // agrees with the entry found above: the Scripts heading is 0 and c follows it.
    Data::Detail::Setter<u32>::Store(arguments, RAZ::Keys::kIndex, 1u);
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Key("item")), Reference<Object>(item));
    RAZ::Event::Send(*menu, *menu, RAZ::Keys::kMenuSelect, std::move(arguments));
    EXPECT_EQ(Current(), c);
    menu = Reference<RAZ::Menu>();
}

TEST_F(BuilderTest, AltOOpensTheFileMenu)
{
    const std::wstring a = File("a.css");
    AddClient(L"Styles", {a});
    MakePanel();
    ASSERT_TRUE(B().Open(A(a), false));
    RAZ::Object& before = GetDesktop().GetFocus();
    // Letter codes run on from A, so A + 14 is O. The same sum gives F with 5 and S with 18 in the
    // tests below.
    EXPECT_TRUE(Press(B(), System::KeyCode(System::kKeyA + 14), kAlt));
    // The focus has to be remembered before the menu takes it, which is why the test notes it
    // ahead of the key press.
    EXPECT_EQ(B().focusBeforeMenu.Get(), &before) << "the focus is kept for the menu's close";
    EXPECT_EQ(W(RAZ::GetText(GetDesktop().GetFocus())), a) << "the menu opened on the current file";
    EXPECT_FALSE(Press(B(), System::KeyCode(System::kKeyA + 14))) << "O alone is not the panel's";
}

// The menu opens on the current file's entry; Escape gives the keys back to the panel, so F2 and
// Alt+O work again at once.
TEST_F(BuilderTest, EscapeOnTheFileMenuGivesTheKeysBack)
{
    const std::wstring a = File("a.css"), b = File("b.css");
    AddClient(L"Styles", {a, b});
    MakePanel();
    ASSERT_TRUE(B().Open(A(a), false));
    RazTest::TestWindow window;
    // The panel is put into a window here, unlike in the tests that call it directly, because this
    // one follows the real focus from the panel to the menu and back.
    window.SetContent(B());
    GetDesktop().SetFocus(B());
    // The second round shows that closing the menu left nothing behind that would stop it from
    // opening again.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round ? "again" : "first");
        // Goes to whatever holds the focus and not to the panel by name, so the second round fails
        // if Escape left the focus on the closed menu.
        ASSERT_TRUE(Press(GetDesktop().GetFocus(), System::KeyCode(System::kKeyA + 14), kAlt));
        RAZ::Object& entry = GetDesktop().GetFocus();
        ASSERT_EQ(W(RAZ::GetText(entry)), a) << "the menu opened on the current file";
        Press(entry, System::kKeyEscape);
        EXPECT_EQ(&GetDesktop().GetFocus(), &B());
    }
    // Takes the panel out before the window, a local, is destroyed; the fixture still holds the
    // panel and drops it in TearDown.
    window.SetContent(Null());
}

// The text view.

class TextViewTest : public BuilderTest
{
protected:
    // Writes a.css, registers it with a new client and opens it, so a test may call it again after
    // DropPanel. An ASSERT inside a helper leaves the helper and not the test, so a failed open is
    // reported here while the test goes on.
    void Show(const std::string& content)
    {
        path = File("a.css", content);
        AddClient(L"Styles", {path});
        MakePanel();
        ASSERT_TRUE(B().Open(A(path), true));
    }
    // Calls the search directly, without opening the search bar or typing into it.
    void Search(const std::wstring& needle) { Text().DoSearch(View(needle.data(), u32(needle.size()))); }
    std::pair<u32, u32> Selection() const { return {State().selectionStart, State().selectionLength}; }
    std::wstring path;
};

TEST_F(TextViewTest, SearchIsExactAndWraps)
{
    Show("abab");
    // Each search goes on from the last match: 0, then 2, then no more to the right and round to 0
    // again. A failed search resets the search position to -1 but leaves the selection standing.
    Search(L"ab");
    EXPECT_EQ(Selection(), std::make_pair(0u, 2u));
    Search(L"ab");
    EXPECT_EQ(Selection(), std::make_pair(2u, 2u));
    Search(L"ab");
    EXPECT_EQ(Selection(), std::make_pair(0u, 2u)) << "wraps to the start";
    Search(L"Ab");
    EXPECT_EQ(Selection(), std::make_pair(0u, 2u)) << "case-sensitive: nothing found, nothing moved";
    EXPECT_EQ(Text().GetSearchPosition(), -1);

    std::vector<u32> carets;
    for (int i = 0; i < 6; ++i)
    {
        Search(L"");
        carets.push_back(State().caret);
    }
    // The failed search left the position at -1, so the first empty search lands on 0. An empty
    // needle matches at the end too, so 4 is a valid stop in a text of four characters, and the
    // step after it wraps.
    EXPECT_EQ(carets, (std::vector<u32>{0, 1, 2, 3, 4, 0})) << "an empty search steps one character";
}

// The skip table is keyed by a unit's low byte: units sharing it (a, U+0161, U+1F661) must not
// skip a match. Every case against a plain scan.
TEST(FindText, AgreesWithAPlainScan)
{
    // 0x161 and 0x1F661 both end in the byte 0x61, which is the letter a, so all three share one
    // entry of the table. A shift worked out for one of them must still be small enough for the
    // others.
    const wchar_t s = wchar_t(0x161), e = wchar_t(0x1F661);
    // The texts include runs that force small shifts, such as forty a's before "ba", one shorter
    // than a needle ("abcabcab" against "abcabcabc"), and the empty text.
    const std::wstring texts[] = {L"aaab", L"abcabcab", std::wstring(L"xa") + s + L"ab" + e + L"b",
                                  std::wstring(40, L'a') + L"ba", L"ab", L""};
    const std::wstring needles[] = {L"ab", L"aab", L"cab", L"a", L"b", std::wstring(1, s) + L"a",
                                    std::wstring(L"a") + e + L"b", L"ba", L"abcabcabc", L""};
    for (const std::wstring& text : texts)
        for (const std::wstring& needle : needles)
            for (s64 from = 0; from <= s64(text.size()) + 1; ++from)
            {
                // The start runs to one past the end of the text. At the end itself an empty
                // needle still matches and the answer is the text's size; one further
                // std::wstring::find gives npos, which stands for -1 here.
                const std::size_t plain = text.find(needle, std::size_t(from));
                const s64 expected = plain == std::wstring::npos ? -1 : s64(plain);
                EXPECT_EQ(IDE::Detail::FindText(View(text.data(), u32(text.size())), View(needle.data(), u32(needle.size())), from),
                          expected)
                    << "a needle of " << needle.size() << " at " << from << " in a text of " << text.size();
            }
}

TEST_F(TextViewTest, SearchCountsCharactersOfTheCurrentContent)
{
    // The text is two accented or currency characters in 2 and 3 bytes, a space, then the match.
    // Counted in characters the match is at 3, in bytes it would be at 6, so a byte offset would
    // select the wrong place.
    Show("\xC3\xA9\xE2\x82\xAC ab");
    Search(L"ab");
    EXPECT_EQ(Selection(), std::make_pair(3u, 2u)) << "two characters of five bytes before the match";
    Editor().SetContent(Array<u8>(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("ab"), 2)));
    Search(L"ab");
    EXPECT_EQ(Selection(), std::make_pair(0u, 2u)) << "the new content is searched";
}

TEST_F(TextViewTest, SearchFindsWhatWasTypedSinceTheFileWasShown)
{
    Show("ab\nab");
    Search(L"ab");
    GetDesktop().SetFocus(Editor());
    // Selects all five characters, so Tab indents both lines instead of replacing the selection.
    Editor().Reveal(0, 5);
    Press(Editor(), System::kKeyTab);
    ASSERT_EQ(W(RAZ::GetText(Editor())), L"\tab\n\tab");
    // In the text after Tab the places are tab 0, a 1, b 2, line break 3, tab 4, a 5. The text
    // first shown had its second match at 3, which is how a stale search would give itself away.
    for (const u32 at : {1u, 5u})
    {
        Search(L"ab");
        EXPECT_EQ(Selection(), std::make_pair(at, 2u)) << "the edited text is searched, not the one first shown";
    }
    // The last match was at 5, beyond the tab at 4, so this search finds nothing to its right and
    // wraps to 0.
    Search(L"\ta");
    EXPECT_EQ(Selection(), std::make_pair(0u, 2u)) << "typed characters are found";
}

TEST_F(TextViewTest, ControlFPutsTheCaretAtTheStartAndForgetsTheMatch)
{
    Show("xxab");
    Search(L"ab");
    ASSERT_EQ(Text().GetSearchPosition(), 2);
    EXPECT_TRUE(Press(Text(), KeyCode(System::kKeyA + 5), kControl));
    // Forgetting the match matters because the next search would otherwise go on from 2 and not
    // from the start.
    EXPECT_EQ(Text().GetSearchPosition(), -1);
    EXPECT_EQ(State().caret, 0u);
    ASSERT_NE(Text().FindBar(TextView::kSearch), nullptr);
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemKey(*Text().FindBar(TextView::kSearch)))), L"Search");
    EXPECT_TRUE(Press(Text(), System::kKeyEscape));
    EXPECT_EQ(Text().FindBar(TextView::kSearch), nullptr);
}

// A closed search bar goes once its exit has run: searching all day leaves no bars behind.
TEST_F(TextViewTest, ClosedSearchBarsLeaveTheView)
{
    Show("xxab");
    const auto children = [this]
    {
        u32 n = 0;
        for (RAZ::Core::Object* c = Text().GetFirstChild(); c; c = c->GetNextSibling())
            ++n;
        return n;
    };
    // Counts children rather than asking FindBar, which stops finding a bar once it is closed,
    // while the bar stays a child until its exit has played.
    const u32 before = children();
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(Press(Text(), KeyCode(System::kKeyA + 5), kControl)) << "Control+F replaces the open bar";
        ASSERT_TRUE(Press(Text(), KeyCode(System::kKeyA + 5), kControl));
        ASSERT_TRUE(Press(Text(), System::kKeyEscape));
    }
    EXPECT_GT(children(), before) << "the exits still run";
    // The desktop's clock plays the exits: a second of it outlasts them.
    for (int i = 0; i < 30; ++i)
        RAZ::Core::desktop->clockSignal.Notify(1.0f / 30.0f);
    EXPECT_EQ(children(), before);
}

TEST_F(TextViewTest, AMatchBeyondTheEditStateIsNotSelected)
{
    // The match starts at 70000, beyond the 65535 that 16 bits hold; cut to 16 bits it would be
    // 4464, a valid looking place among the a's. The selection set by Reveal beforehand shows that
    // nothing was touched.
    std::string big(70000, 'a');
    big += "needle";
    Show(big);
    Editor().Reveal(5, 1);
    Search(L"needle");
    EXPECT_EQ(Selection(), std::make_pair(5u, 1u)) << "no wrapped 16-bit place is selected";
    EXPECT_EQ(Text().GetSearchPosition(), -1);
}

TEST_F(TextViewTest, TheSameContentTwiceKeepsCaretAndUndo)
{
    Show("hello");
    GetDesktop().SetFocus(Editor());
    Editor().Reveal(3, 0);
    // Equal bytes must be recognised and leave the edit state alone, so the caret stays at 3.
    // Different bytes do replace the text.
    Editor().SetContent(Bytes("hello"));
    EXPECT_EQ(State().caret, 3u);
    Editor().SetContent(Bytes("other"));
    EXPECT_EQ(W(RAZ::GetText(Editor())), L"other");
}

TEST_F(TextViewTest, TabIndentsEveryLineOfASelection)
{
    Show("a\nb\nc");
    GetDesktop().SetFocus(Editor());
    Editor().Reveal(0, 5);
    Press(Editor(), System::kKeyTab);
    EXPECT_EQ(W(RAZ::GetText(Editor())), L"\ta\n\tb\n\tc");
    // The text is checked twice because it exists in two forms: the characters the editor shows
    // and the bytes it hands out for saving.
    EXPECT_EQ(S(Editor().GetContent()), "\ta\n\tb\n\tc") << "the content follows the edit";
}

TEST_F(TextViewTest, EditedContentDimsTheEditorAndAMissingFileDisablesEdit)
{
    Show("x");
    Text().OnUpdate();
    EXPECT_FALSE(Editor().CheckState(RAZ::Object::kDisabled));
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(Editor(), Key()), 1.0f);
    EXPECT_FALSE(Text().edit->CheckState(RAZ::Object::kDisabled));

    // Stored edits stand in front of the file, so the editor goes dim and takes no mouse while
    // they exist. They are discarded before the next step, so that what follows shows the missing
    // file's effect alone.
    IDE::StoreEditedResource(B().currentPath, Bytes("edited").GetView());
    Text().OnUpdate();
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(Editor(), Key()), 0.4f);
    EXPECT_FALSE(Editor().MouseEnabled().Get<0>()) << "deaf to the mouse";
    IDE::DiscardEditedResource(B().currentPath);

    std::filesystem::remove(std::string(path.begin(), path.end()));
    Text().OnUpdate();
    EXPECT_TRUE(Text().edit->CheckState(RAZ::Object::kDisabled));
    // Save stays available for a missing file, while Edit, which needs a file to open, does not.
    EXPECT_FALSE(Text().save->CheckState(RAZ::Object::kDisabled));
}

// The editor takes keys for as long as the edit state can hold the text; a longer file is
// shown dimmed rather than taking keys that change nothing.
TEST_F(TextViewTest, AFileLongerThanTheEditStateLooksReadOnly)
{
    // The two sizes lie on either side of the limit: 65535 is the largest length 16 bits hold, and
    // 65536 would wrap to 0.
    for (const u32 size : {65535u, 65536u})
    {
        Show(std::string(size, 'a'));
        Text().OnUpdate();
        GetDesktop().SetFocus(Editor());
        Editor().Reveal(1, 0);
        Press(Editor(), System::kKeyBackspace);
        // Backspace after the first character is the probe: an editor that takes keys is left with
        // 65534 characters, the other keeps all 65536. The look is then checked against what the
        // key really did.
        const bool typed = RAZ::GetText(Editor()).GetSize() == size - 1;
        EXPECT_EQ(typed, size <= 65535u) << size;
        EXPECT_FLOAT_EQ(RAZ::GetOpacity(Editor(), Key()), typed ? 1.0f : 0.4f) << size << " characters";
        EXPECT_EQ(Editor().MouseEnabled().Get<0>(), typed) << size;
        EXPECT_FALSE(Text().edit->CheckState(RAZ::Object::kDisabled)) << "Edit opens the file elsewhere";
        DropPanel();
    }
}

// A resource known by its name alone (an embedded sheet without a linked file) has no file of
// its own: Control+S writes nothing into the folder the program was started from, and a file of
// that name lying there makes the editor neither writable nor Edit available.
TEST_F(TextViewTest, ABareResourceNameIsNoFileInTheWorkingFolder)
{
    // Given no buffer, getcwd allocates one, which is released with free at the end. The working
    // folder belongs to the whole process, so it is put back for the tests that follow.
    char* before = getcwd(nullptr, 0);
    ASSERT_NE(before, nullptr);
    // A bare name is a relative path, so code that took it for a file would find it in the current
    // folder. Moving into the temporary folder makes such a file visible to the test.
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    const std::wstring name = L"bare-styles.txt";
    const std::string here = folder.Path() + "/bare-styles.txt";
    AddClient(L"Stylesheets", {name});
    MakePanel();
    ASSERT_TRUE(B().Open(A(name), true));
    Editor().SetContent(Bytes("typed"));
    GetDesktop().SetFocus(Editor());
    Settle();
    // The held modifiers are given both in the app's state and in the key message, so the two
    // agree. TearDown clears the app's.
    System::OSX::App::Acquire().m_modifiers = kControl;
    // The key is taken and no error bar appears: having no file to write to is not treated as a
    // failed save.
    EXPECT_TRUE(Press(Editor(), KeyCode(System::kKeyA + 18), kControl));
    EXPECT_FALSE(std::filesystem::exists(here)) << "Control+S wrote the sheet into the working folder";
    EXPECT_EQ(Text().FindBar(TextView::kError), nullptr);

    std::ofstream(here, std::ios::binary) << "stray";
    Text().OnUpdate();
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(Editor(), Key()), 0.4f) << "a stray file made the sheet look writable";
    EXPECT_TRUE(Text().edit->CheckState(RAZ::Object::kDisabled));
    EXPECT_TRUE(Press(Editor(), KeyCode(System::kKeyA + 18), kControl));
    std::ifstream in(here);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "stray") << "the stray file was overwritten";
    EXPECT_EQ(chdir(before), 0);
    free(before);
}

TEST_F(TextViewTest, ControlSSavesAndReloadsControlShiftSDoesNothing)
{
    Show("old");
    Editor().SetContent(Bytes("new"));
    GetDesktop().SetFocus(Editor());
    Settle();
    System::OSX::App::Acquire().m_modifiers = kControl | kShift;
    // The combination with Shift is not handled at all, and the file read after it must still hold
    // the old text although the editor already holds the new one.
    EXPECT_FALSE(Press(Editor(), KeyCode(System::kKeyA + 18), kControl | kShift));
    std::ifstream in(std::string(path.begin(), path.end()));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");

    System::OSX::App::Acquire().m_modifiers = kControl;
    EXPECT_TRUE(Press(Editor(), KeyCode(System::kKeyA + 18), kControl));
    std::ifstream again(std::string(path.begin(), path.end()));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "new");
    // The counter is read after the save and before Tick, so the difference of one is the reload
    // the save asked for; the save itself does not run it.
    const int before = changing->reloads;
    Tick();
    EXPECT_EQ(changing->reloads, before + 1) << "the save asked for a reload tick";
}

// The pool reloads a file when its time changes, and file times count seconds: saves made
// within one second (a change, then its undo) must each move the time on, or the program keeps
// showing the first.
TEST_F(TextViewTest, SavesWithinOneSecondEachMoveTheFileTimeOn)
{
    Show("old");
    // Holds three times in the end: as first written, after "new" and after "old". The comparisons
    // are strict, since an equal time would hide the second save.
    std::vector<u64> times(1);
    ASSERT_TRUE(System::GetFileTime(A(path).GetView(), times[0]));
    GetDesktop().SetFocus(Editor());
    System::OSX::App::Acquire().m_modifiers = kControl;
    for (const char* text : {"new", "old"})
    {
        Editor().SetContent(Bytes(text));
        Settle();
        EXPECT_TRUE(Press(Editor(), KeyCode(System::kKeyA + 18), kControl));
        std::ifstream in(std::string(path.begin(), path.end()));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        times.emplace_back();
        ASSERT_TRUE(System::GetFileTime(A(path).GetView(), times.back()));
    }
    EXPECT_LT(times[0], times[1]);
    EXPECT_LT(times[1], times[2]);
}

TEST_F(TextViewTest, AWriteCutShortKeepsTheOldFileAndSaysSo)
{
    Show("old");
    Editor().SetContent(Bytes(std::string(8192, 'n')));
    Settle();
    // The write stops at 1 KiB: the save must fail rather than leave a cut file.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error instead, and that is the case under test.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit and leaves the hard one, so the old value can be set again without
    // special rights.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    System::OSX::App::Acquire().m_modifiers = kControl;
    // The result is kept and checked after the limit and the signal handler are back, because both
    // hold for the whole process and would also cut off other output.
    const bool handled = Press(Editor(), KeyCode(System::kKeyA + 18), kControl);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(handled);

    std::ifstream in(std::string(path.begin(), path.end()));
    // 8192 bytes can't pass a limit of 1024, so a save that wrote straight over the file would
    // leave a piece of the new text here. The whole old text must still be there.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    RAZ::Object* bar = Text().FindBar(TextView::kError);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemKey(*bar))), L"Save");
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemValue(*bar))), L"Could not write " + path);
    const int before = changing->reloads;
    Tick();
    EXPECT_EQ(changing->reloads, before) << "no reload after a failed write";
}

TEST_F(TextViewTest, AnErrorRecordShowsTheBarAndMarksTheLine)
{
    Show("one\ntwo\nthree");
    IDE::ErrorRecord error(Tuple<Array<wchar_t>, unsigned int, Array<char>, Array<char>>(
        A(path), 2u, Array<char>(ArrayViewOfType<const char>("compile")), Array<char>(ArrayViewOfType<const char>("bad"))));
    Text().SetError(&error);
    EXPECT_TRUE(Editor().HasError());
    EXPECT_TRUE(Editor().CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(State().caret, 8u) << "the caret at the line's start";
    RAZ::Object* bar = Text().FindBar(TextView::kError);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemKey(*bar))), L"compile");
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemValue(*bar))), L"bad");

    // Puts the caret on a place of its own first, so that an unmoved caret can be told from one
    // sent to the start of the text.
    Editor().Reveal(1, 0);
    IDE::ErrorRecord beyond(Tuple<Array<wchar_t>, unsigned int, Array<char>, Array<char>>(
        A(path), 9u, Array<char>(ArrayViewOfType<const char>("compile")), Array<char>(ArrayViewOfType<const char>("x"))));
    Text().SetError(&beyond);
    EXPECT_EQ(State().caret, 1u) << "a line beyond the text leaves the caret";

    // Null takes back everything an error set: the flag, the selected state and the bar.
    Text().SetError(nullptr);
    EXPECT_FALSE(Editor().HasError());
    EXPECT_FALSE(Editor().CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(Text().FindBar(TextView::kError), nullptr);
}

// A file whose lines end in a CR alone shows them as lines, and its error marks the right one.
TEST_F(TextViewTest, LinesEndedByACarriageReturnAloneShowAsLines)
{
    Show("one\rtwo\r\nthree\r");
    // The CR LF pair becomes one line break and not two, so the three lines stay three.
    EXPECT_EQ(W(RAZ::GetText(Editor())), L"one\ntwo\nthree\n");
    IDE::ErrorRecord error(Tuple<Array<wchar_t>, unsigned int, Array<char>, Array<char>>(
        A(path), 2u, Array<char>(ArrayViewOfType<const char>("compile")), Array<char>(ArrayViewOfType<const char>("bad"))));
    Text().SetError(&error);
    // 8 is the place in the shown text. In the file "three" starts at byte 9, since the pair
    // before it takes two bytes.
    EXPECT_EQ(State().caret, 8u) << "the caret at the line's start";
}

// The caret holds 16 bits: a line starting past them, or past 65,535 lines, must not wrap it.
TEST_F(TextViewTest, AnErrorLineTheCaretCannotReachLeavesIt)
{
    Show(std::string(65534, 'a') + "\nb\nc" + std::string(70000, '\n'));
    const auto mark = [&](unsigned int line)
    {
        IDE::ErrorRecord error(Tuple<Array<wchar_t>, unsigned int, Array<char>, Array<char>>(
            A(path), line, Array<char>(ArrayViewOfType<const char>("compile")), Array<char>(ArrayViewOfType<const char>("x"))));
        // Each call starts from caret 3, a place no line of this text starts at, so 3 coming back
        // means the caret was left alone.
        Editor().Reveal(3, 0);
        Text().SetError(&error);
        return u32(State().caret);
    };
    EXPECT_EQ(mark(1), 65535u) << "the last start the caret holds";
    EXPECT_EQ(mark(2), 3u) << "a start past it leaves the caret";
    // Cut to 16 bits, 65537 is 1, and the caret would land on 65535 as in the first call.
    EXPECT_EQ(mark(65536 + 1), 3u) << "line 65,537 is not line 1";
    EXPECT_TRUE(Editor().HasError());
    // The record was a local of the lambda and is gone by now; the editor still answers with the
    // full line number, so it keeps the number itself.
    EXPECT_EQ(Editor().GetErrorLine(), 65537u) << "the marker on the line the caret was not moved to";
}

// A sheet reads itself again without a reload pass of the registry; the bar still follows it.
TEST_F(TextViewTest, TheErrorBarFollowsASheetThatReadsItselfAgain)
{
    path = File("live.txt", "A: { margin: 1; };\n");
    RAZ::StyleSheet& live = RAZ::Detail::RetrieveStyleSheet(*pool, A(path).GetView(), 1.0f, IDE::Client::GetNull());
    // Registers the live sheet itself as the file's object, since the error shown in the bar comes
    // from that object and a plain one has none to give.
    AddClient(L"Styles", {}).AddFile(A(path).GetView(), live);
    MakePanel();
    ASSERT_TRUE(B().Open(A(path), true));
    Settle();
    RAZ::Detail::UpdateNow(B());
    ASSERT_EQ(Text().FindBar(TextView::kError), nullptr);
    std::time_t stamp = 1600000000;
    // Each write gets a fixed time 100 seconds after the last, so the reload never depends on how
    // fast the test runs. The order matters: write the file, set its time, let the pool re-read
    // the sheet, run the tick, and then update the panel.
    const auto write = [&](const std::string& content)
    {
        std::ofstream(std::string(path.begin(), path.end()), std::ios::binary) << content;
        const struct utimbuf times{stamp, stamp};
        utime(std::string(path.begin(), path.end()).c_str(), &times);
        stamp += 100;
        // The desktop's pool re-reads the sheet; the registry's pool hears of the same file.
        pool->Reload();
        changing->changed = {path};
        TickToReload();
        RAZ::Detail::UpdateNow(B());
    };
    write("A: { margin 1; };\n");
    // Asserted before the bar is looked at, so a failure tells whether the sheet missed the change
    // or the bar did.
    ASSERT_NE(live.GetError(), nullptr);
    EXPECT_NE(Text().FindBar(TextView::kError), nullptr) << "the broken sheet shows its error";
    write("A: { margin: 2; };\n");
    ASSERT_EQ(live.GetError(), nullptr);
    EXPECT_EQ(Text().FindBar(TextView::kError), nullptr) << "the mended sheet takes it away";
}

// A sheet keeps its reading error's message as the reader's C text, terminator and all: the
// bar shows the words alone.
TEST_F(TextViewTest, ASheetsReadingErrorShowsItsMessageWithoutTheTerminator)
{
    path = File("bad.txt", "A: { margin 1; };\n");
    RAZ::StyleSheet& bad = RAZ::Detail::RetrieveStyleSheet(*pool, A(path).GetView(), 1.0f, IDE::Client::GetNull());
    // The sheet is broken from the start, so its error exists before the panel does, and opening
    // the file is enough to show the bar without an update.
    ASSERT_NE(bad.GetError(), nullptr);
    AddClient(L"Styles", {}).AddFile(A(path).GetView(), bad);
    MakePanel();
    ASSERT_TRUE(B().Open(A(path), true));
    RAZ::Object* bar = Text().FindBar(TextView::kError);
    ASSERT_NE(bar, nullptr);
    // W copies by the stored size, so a kept terminator would make this eleven characters instead
    // of ten and the comparison would fail.
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemKey(*bar))), L"expected :");
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemValue(*bar))), L"");
}
} // namespace
} // namespace IdeTest

namespace IdeTest
{
namespace
{
using PropertyView = IDE::Builder::Private::PropertyEditor;

// Tests of the tree view over a sheet's text. Its edits go into the settings as edited resources
// under the file's path, not into the file, so the tests look for them there.
class PropertyViewTest : public BuilderTest
{
protected:
    void Show(const std::string& content)
    {
        path = File("styles.txt", content);
        AddClient(L"Styles", {path});
        MakePanel();
        ASSERT_TRUE(B().Open(A(path), true));
        // A file first opens in the text view, so the tree view has to be asked for. The check of
        // the type after it is what makes the unchecked cast in View_() valid.
        B().ToggleView();
        ASSERT_EQ(B().current->GetType(), PropertyView::kType);
    }
    PropertyView& View_() const { return static_cast<PropertyView&>(*B().current); }
    std::string Edited() const
    {
        Object* found = nullptr;
        settings->OnQueryObject(
            Address(File::ByteArray::GetTypeIndex(), IDE::Detail::EditedResourceKey(IDE::kEditedResourceData, B().currentPath.GetView())),
            found);
        return found ? S(static_cast<File::ByteArray*>(found)->GetValue()) : std::string("<none>");
    }
    // An edit in the tree as the editor's history tells of it.
    void Edit() { View_().editor->GetChanged().Notify(); }
    std::wstring path;
};

TEST_F(PropertyViewTest, AnEditStoresTheWholeTextAndTheSameTextKeepsTheTree)
{
    Show("a: { b: 1; };\n");
    Data::Dynamic& tree = View_().editor->GetData();
    const Array<u8> packed = View_().GetContent();
    ASSERT_FALSE(packed.Empty());
    EXPECT_EQ(Edited(), "<none>") << "showing a file is no edit";
    View_().SetContent(B().currentPath, Array<u8>(packed));
    // Compares addresses and not content: a tree parsed again from the same text would look equal
    // but be a new object, with the user's open nodes and undo lost.
    EXPECT_EQ(&View_().editor->GetData(), &tree) << "the same text keeps the tree, its open nodes and undo";

    Settle();
    const int before = changing->reloads;
    Edit();
    EXPECT_EQ(Edited(), S(packed));
    Tick();
    EXPECT_EQ(changing->reloads, before + 1) << "the edit asked for a reload tick";
    View_().OnUpdate();
    EXPECT_FALSE(View_().reset->CheckState(RAZ::Object::kDisabled));

    // Discards the edit behind the view's back. The tree keeps its state, and the next update must
    // notice from the store that there is nothing left to reset.
    IDE::DiscardEditedResource(B().currentPath);
    View_().OnUpdate();
    EXPECT_TRUE(View_().reset->CheckState(RAZ::Object::kDisabled)) << "Reset waits for the next edit";
    Edit();
    View_().OnUpdate();
    EXPECT_FALSE(View_().reset->CheckState(RAZ::Object::kDisabled));
}

TEST_F(PropertyViewTest, ATextThatDoesNotParseShowsItsLineAndStoresNothing)
{
    Show("a: { b: 1; };\nc: { d: ;\n");
    RAZ::Object* row = View_().FindErrorRow();
    ASSERT_NE(row, nullptr);
    // rfind with a start of 0 can match at the front alone, so this checks that the text begins
    // with "Line " and leaves the number open.
    EXPECT_EQ(W(RAZ::GetText(IDE::Detail::InfoItemKey(*row))).rfind(L"Line ", 0), 0u);
    EXPECT_FALSE(RAZ::GetText(IDE::Detail::InfoItemValue(*row)).Empty()) << "the parser's message";
    // The same notification stores the text in the test above; here it must not, because the tree
    // holds just the part before the parser stopped and would overwrite the rest of the sheet.
    Edit();
    EXPECT_EQ(Edited(), "<none>") << "the partial tree never replaces the sheet";

    View_().SetContent(B().currentPath, Bytes("a: { b: 2; };\n"));
    EXPECT_EQ(View_().FindErrorRow(), nullptr) << "a text that parses clears the row";
    Edit();
    EXPECT_NE(Edited(), "<none>");
}

TEST_F(PropertyViewTest, OpenLinksTheChosenFileAndTheLabelShowsItsName)
{
    Show("a: { b: 1; };\n");
    // Stores an edit first, so that the check after OpenLink has something to see removed.
    IDE::StoreEditedResource(B().currentPath, Bytes("a: { b: 3; };\n").GetView());
    const std::wstring chosen = File("chosen.txt", "a: { b: 4; };\n");
    // Takes the place of the file dialog: it gets the proposed name and returns the chosen path.
    // An empty result, as further down, means the dialog was cancelled.
    View_().chooseFile = [&](Data::Dynamic&, Key, const Array<wchar_t>& name)
    {
        EXPECT_EQ(W(name), L"styles.txt") << "the file's own name is proposed";
        return A(chosen);
    };
    View_().OpenLink();
    EXPECT_FALSE(IDE::HasEditedResource(B().currentPath)) << "the edits go with the link";
    EXPECT_EQ(W(IDE::GetResourceLocalPath(B().currentPath)), chosen);
    B().OnUpdate();
    // The label follows in the update. It shows the linked file's name, while the current path
    // remains that of styles.txt.
    EXPECT_EQ(W(RAZ::GetText(*B().fileLabel)), L"chosen.txt");

    View_().chooseFile = [](Data::Dynamic&, Key, const Array<wchar_t>&) { return Array<wchar_t>(); };
    View_().OpenLink();
    EXPECT_EQ(W(IDE::GetResourceLocalPath(B().currentPath)), chosen) << "a cancelled dialog changes nothing";
}

TEST_F(PropertyViewTest, TrackingOpensTheSheetOfTheFocusedObjectAndIsSaved)
{
    Show("a: { b: 1; };\n");
    const std::wstring other = File("other.txt", "x: { y: 1; };\n");
    AddClient(L"Styles", {other});
    RAZ::StyleSheet* foreign = new (*Strova::Detail::kStandardAllocator) RAZ::StyleSheet(1.0f);
    Reference<Object> holder(foreign);
    // The sheet's path is what connects a focused object to a file: the panel reads it from the
    // style and opens the file registered under it.
    foreign->path = A(other);
    Reference<RAZ::Object> control = Make();
    control->SetStyle(*foreign);
    View_().OnFocus(*control);
    EXPECT_EQ(Current(), other);

    Reference<RAZ::Object> own = Make();
    // This is the sheet the panel itself was made with, and focus on an object that uses it must
    // not change the file.
    own->SetStyle(*sheet);
    // Besides going back to the first file, this brings back the tree view last chosen for it,
    // which View_() needs for its cast in the lines below.
    ASSERT_TRUE(B().Open(A(path), false));
    View_().OnFocus(*own);
    EXPECT_EQ(Current(), path) << "the console's own sheet does not move the Builder";

    // No update runs between selecting the button and dropping the panel, so the listener is not
    // attached yet and the saved byte is still 0.
    View_().track->Select(true);
    DropPanel();
    File::PropertySet state = Saved();
    const ArrayViewOfType<const u8> track = Entry(state, IDE::Builder::kTrack);
    ASSERT_EQ(track.size, 1u);
    EXPECT_EQ(track.data[0], 0) << "the saved value is the listener's, attached at the next update";
    EXPECT_FALSE(Entry(state, IDE::Builder::kEditor).Empty());
}
} // namespace
} // namespace IdeTest
