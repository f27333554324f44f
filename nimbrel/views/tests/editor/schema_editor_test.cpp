// The schema editor: its window, export and import of the copy, apply, and the refusals.
#include "nimbrel/views/schema_editor.h"
#include "nimbrel/views/tests/editor/editor_fixture.h"
#include "strova/core/convert.h"
#include "strova/file/file_system.h"
#include "strova/file/xml.h"

#include <cstdlib>
#include <fstream>

namespace EditorTest
{
namespace
{
// Drives the schema editor through the view that opens it, over a test database and files in the
// test's home folder. Open makes the editor's window and hands back its content; the tests then
// call Import, Export and Apply, or send the events a user would cause. Whether a window is up is
// read back by querying the view, for the drawn window and the platform window separately.
// Rebuilds are counted in TestDB::synchronised, a static count per database class, so the tests
// compare it with a value taken earlier and not with a fixed number.
class SchemaEditorTest : public EditorFixture
{
protected:
    // The development environment's sheet is an embedded resource: the window gets its look.
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Attaching takes the lock as its argument, so the lock has to be held before the locator
        // is created and attached.
        File::FileSystem::Lock lock(*files);
        File::CreateResourceLocator()->Attach(lock, false);
    }
    // Opens the editor the way the browser does and runs a frame before looking for its window.
    // The result is a plain reference, so a test that closes the editor and still reads it must
    // hold its own Reference.
    Nimbrel::SchemaEditor& Open(DatabaseViewImpl& view)
    {
        Nimbrel::Browser::EditSchema(view);
        Frame();
        RAZ::Window* window = Window(view);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a reference.
        EXPECT_NE(window, nullptr);
        return static_cast<Nimbrel::SchemaEditor&>(window->GetContent());
    }
    // Null means the view answered the query with nothing, which the closing test relies on: found
    // is set only by the callee.
    static RAZ::Window* Window(DatabaseViewImpl& view)
    {
        Strova::Object* found = nullptr;
        view.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Window>(), Key()), found);
        return static_cast<RAZ::Window*>(found);
    }
    // Same query as Window, but for the platform window. The two are asked for separately because
    // closing has to remove both.
    static bool HasPlatformWindow(DatabaseViewImpl& view)
    {
        Strova::Object* found = nullptr;
        view.OnQueryObject(Address(Data::Detail::TypeIndexOf<System::Window>(), Key()), found);
        return found != nullptr;
    }
    // Column names in table order, so comparing two lists also catches a changed order.
    static std::vector<std::string> Columns(Nimbrel::Database& db)
    {
        std::vector<std::string> names;
        for (const Reference<Quib::Database::Column>& column : db.GetTable().GetColumns())
            names.push_back(NimbrelTest::Narrow(Widen(Nimbrel::GetColumnData(*column)->name)));
        return names;
    }
    static Array<wchar_t> Widen(const Array<char>& text) { return ToWString(text.GetView()); }
    Array<wchar_t> Path(const std::string& name) { return ToWString(NimbrelTest::View(Home(name))); }
};

TEST_F(SchemaEditorTest, ExportImportAndApply)
{
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    Nimbrel::SchemaEditor& editor = Open(view);
    ASSERT_NE(Window(view), nullptr);
    EXPECT_TRUE(HasPlatformWindow(view));
    EXPECT_EQ(Window(view)->GetRect(), RAZ::Rect(32, 32, 384, 768));
    EXPECT_EQ(N(RAZ::GetText(editor.m_import)), "Import");
    EXPECT_EQ(N(RAZ::GetText(editor.m_apply)), "Apply");

    ASSERT_TRUE(editor.Export(Path("schema.xml")));
    // Another reader finds the same elements.
    const std::string check = "python3 -c \"import sys,xml.etree.ElementTree as E; "
                              "r=E.fromstring('<r>'+open(sys.argv[1]).read()+'</r>'); "
                              "s=r.find('Structure'); "
                              "sys.exit(0 if [c.get('id') for c in s]==['Size','Date','Kind','Sub','Tags','Name'] else 1)\" " +
                              Home("schema.xml");
    // The check wraps the file in one root element because ElementTree accepts only a single root.
    // A nonzero status means other ids, another order, or a script that could not run.
    EXPECT_EQ(std::system(check.c_str()), 0);

    const std::vector<std::string> before = Columns(db);
    const int synchronised = TestDB::synchronised[db.GetClassKey().value];
    ASSERT_TRUE(editor.Import(Path("schema.xml")));
    // Apply closes the window that holds the editor. This reference keeps the editor alive while
    // its own button is still handling the press.
    Reference<RAZ::Object> keep(&editor);
    RAZ::MouseDownMsg press(false, false);
    // Goes through the button and not straight to Apply, so the button's connection is covered as
    // well.
    editor.m_apply.Emit(press);
    EXPECT_EQ(TestDB::synchronised[db.GetClassKey().value], synchronised + 1) << "the rebuild ran";
    // Importing an unchanged export and applying it is a round trip: the rebuild runs, yet names
    // and order come out equal.
    EXPECT_EQ(Columns(db), before);
    EXPECT_FALSE(HasPlatformWindow(view)) << "apply closes";
}

TEST_F(SchemaEditorTest, TheEditorsWindowLetsTheBrowsersWindowGo)
{
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    // Weak, so that the test itself does not keep the window alive that it expects to be gone.
    Strova::Detail::WeakReference<RAZ::Window> outer;
    {
        Reference<System::Window> platform(System::Window::Create(7, true));
        Reference<RAZ::Window> window(new (*Strova::Detail::kStandardAllocator)
                                          RAZ::Window(*platform, Strova::Detail::gNullObject));
        window->SetContent(view);
        outer = Strova::Detail::WeakReference<RAZ::Window>(*window);
        ASSERT_TRUE(view.HasWindow());
        // Opened while the view still sits in the browser's window; only then could the editor's
        // window pick up a reference to it. The local references end with this block, the editor
        // stays open.
        Open(view);
    }
    EXPECT_FALSE(outer.IsAlive()) << "the schema editor's window kept the browser's window alive";
}

TEST_F(SchemaEditorTest, RefusalsKeepTheSchema)
{
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    Nimbrel::SchemaEditor& editor = Open(view);
    Reference<RAZ::Object> keep(&editor);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // Import reads it.
    std::ofstream(Home("broken.xml")) << "<Structure><UInt32 id=\"A\"></Structur";
    EXPECT_FALSE(editor.Import(Path("broken.xml")));
    const std::string message = N(editor.GetMessage());
    // The parser's line is the message of its error record (line, byte count, bytes).
    EXPECT_EQ(message, "Could not import " + Home("broken.xml") + "\nXML unterminated tag");
    EXPECT_FALSE(editor.Import(Path("missing.xml")));
    // Six columns, the ones the export test lists from Size to Name: neither the broken nor the
    // missing file replaced the copy.
    EXPECT_EQ(Nimbrel::GetChildElements(File::XML::GetChildByTag(editor.m_schema, Nimbrel::CView("Structure"))).GetSize(), 6u)
        << "the copy shown before stays";

    const int synchronised = TestDB::synchronised[db.GetClassKey().value];
    // Empties the editor's copy, so Apply has no structure to hand on. It must say so, stay open
    // and leave the rebuild count alone.
    File::kXML->OnReset(editor.m_schema);
    editor.Apply();
    EXPECT_EQ(N(editor.GetMessage()), "Nothing to apply");
    EXPECT_TRUE(HasPlatformWindow(view));
    EXPECT_EQ(TestDB::synchronised[db.GetClassKey().value], synchronised);

    Nimbrel::SchemaEditor& again = Open(view);
    Reference<RAZ::Object> keepAgain(&again);
    // Write access is below admin. Apply then closes without a rebuild, which the unchanged count
    // at the end shows.
    db.access = Nimbrel::kWrite;
    again.Apply();
    EXPECT_FALSE(HasPlatformWindow(view)) << "apply without admin closes";
    EXPECT_EQ(TestDB::synchronised[db.GetClassKey().value], synchronised);
}

// Closing, by "Apply" or by the window's close box, takes the editor's window with its platform
// window: a window left over the platform window it draws into would be drawn next frame.
TEST_F(SchemaEditorTest, ClosingTakesTheWholeWindow)
{
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    // Both ways run on the same view, so the second round also shows that an editor can be opened
    // again after a close.
    for (const char* how : {"apply", "close box"})
    {
        Nimbrel::SchemaEditor& editor = Open(view);
        Strova::Detail::WeakReference<RAZ::Window> window(*Window(view));
        {
            // Held only during the closing call. The block ends before the liveness check, since a
            // reference kept longer could hold up what the check expects to be released.
            Reference<RAZ::Object> keep(&editor);
            if (std::string(how) == "apply")
                editor.Apply();
            else
                RAZ::Event::Emit(editor, RAZ::Keys::kClose, Data::Dynamic());
        }
        Frame(2);
        EXPECT_FALSE(HasPlatformWindow(view)) << how;
        EXPECT_EQ(Window(view), nullptr) << how;
        EXPECT_FALSE(window.IsAlive()) << how;
    }
}

// An export that could not be written says so, as an import that could not be read does; the
// next one written takes the line away.
TEST_F(SchemaEditorTest, AnExportNotWrittenIsSaid)
{
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    Nimbrel::SchemaEditor& editor = Open(view);
    Reference<RAZ::Object> keep(&editor);
    // A plain file stands where the path needs a folder, so the export fails whatever the user's
    // permissions are.
    std::ofstream(Home("plain")) << "a file, not a folder";
    EXPECT_FALSE(editor.Export(Path("plain/schema.xml")));
    EXPECT_EQ(N(editor.GetMessage()), "Could not export " + Home("plain/schema.xml"));
    EXPECT_EQ(&editor.m_message.GetParent(), &editor) << "the line is shown";

    ASSERT_TRUE(editor.Export(Path("schema.xml")));
    // Without a message the line is taken out of the editor, and its parent is then the null
    // object, not a null pointer.
    EXPECT_TRUE(RAZ::Detail::IsNull(editor.m_message.GetParent()));
}

// A schema the database could not keep is said in the window, which stays with its edits, and the
// database is not rebuilt; once kept, "Apply" closes as before.
TEST_F(SchemaEditorTest, ASchemaNotKeptIsSaidAndTheEditsStay)
{
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    Nimbrel::SchemaEditor& editor = Open(view);
    Reference<RAZ::Object> keep(&editor);
    // A single column, so the edited copy (1) can be told from the database's own structure (6).
    std::ofstream(Home("one.xml")) << "<Structure><UInt32 id=\"Only\"/></Structure>";
    ASSERT_TRUE(editor.Import(Path("one.xml")));
    const int synchronised = TestDB::synchronised[db.GetClassKey().value];
    // Makes the test database refuse the schema; the editor is expected to show this text
    // unchanged.
    db.schemaRefusal = L"Could not write the schema /shared/schema.xml";
    RAZ::MouseDownMsg press(false, false);
    editor.m_apply.Emit(press);
    EXPECT_EQ(N(editor.GetMessage()), "Could not write the schema /shared/schema.xml");
    EXPECT_EQ(&editor.m_message.GetParent(), &editor) << "the line is shown";
    EXPECT_TRUE(HasPlatformWindow(view)) << "the window stays";
    EXPECT_EQ(TestDB::synchronised[db.GetClassKey().value], synchronised);
    EXPECT_EQ(Nimbrel::GetChildElements(File::XML::GetChildByTag(editor.m_schema, Nimbrel::CView("Structure"))).GetSize(), 1u)
        << "the edits stay";

    // With the refusal gone the same press goes through: exactly one rebuild over the whole test,
    // then the window closes.
    db.schemaRefusal.clear();
    editor.m_apply.Emit(press);
    EXPECT_EQ(TestDB::synchronised[db.GetClassKey().value], synchronised + 1);
    EXPECT_FALSE(HasPlatformWindow(view));
}

// A refusal's line sits between the bar and the tree as one row across the window; the tree keeps
// the rest of the height.
TEST_F(SchemaEditorTest, TheMessageIsARowAcrossTheWindowAndTheTreeKeepsTheRest)
{
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    Nimbrel::SchemaEditor& editor = Open(view);
    Reference<RAZ::Object> keep(&editor);
    // Runs a frame first, so the rectangles belong to the message now set. With a text 40 high in
    // a window 768 high, the row would start at 48 and the tree at 88, with 680 left for it.
    const auto rows = [&] {
        Frame();
        const RAZ::Size size = editor.GetRect().size;
        const RAZ::Rect bar = editor.m_bar.GetRect(), message = editor.m_message.GetRect(), tree = editor.m_tree->GetRect();
        // A tall window is needed for the check to mean something: only then does a stretched row
        // differ clearly from one as tall as its text.
        EXPECT_GT(size.height, 400.0f);
        EXPECT_EQ(bar, RAZ::Rect(0, 0, size.width, 48));
        // As tall as its own text, whatever the window's height.
        const float line = editor.m_message.layoutData.measured.height;
        EXPECT_LT(line, 100.0f);
        EXPECT_EQ(message, RAZ::Rect(0, 48, size.width, line)) << N(editor.GetMessage());
        EXPECT_EQ(tree, RAZ::Rect(0, 48 + line, size.width, size.height - 48 - line));
    };
    std::ofstream(Home("broken.xml")) << "<Structure><UInt32 id=\"A\"></Structur";
    EXPECT_FALSE(editor.Import(Path("broken.xml")));
    rows();
    // The import message had two lines, this one has a single line. The same checks must hold for
    // both, as the row's height is read anew each time.
    File::kXML->OnReset(editor.m_schema);
    editor.Apply();
    ASSERT_EQ(N(editor.GetMessage()), "Nothing to apply");
    rows();
}
} // namespace
} // namespace EditorTest
