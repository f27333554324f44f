/*
 * Builds a toolkit, a window and a host object for each test, fills databases from plain rows and
 * hangs browsers over them on the host. A test usually calls MakeDatabase, then View, sends input
 * through helpers such as Click, Press or Commit, and reads the outcome back through helpers such
 * as Ids, Selected or Entries. Work that waits for the UI clock needs a call of Frame before it
 * can be checked. SetUp builds in order of dependence, and TearDown lets go of the browsers first
 * and the renderers near the end. The call log and the edit switch are globals shared with the
 * doubles, so SetUp resets both.
 */
#pragma once
// Browsers of real databases of the "test" namespace in a toolkit window over the platform
// fakes and the recording renderer; animations complete at once. The selection editing and
// the database menu are recording doubles (browser_doubles.cpp).
#include "nimbrel/tests/nimbrel_fixture.h"
#include "nimbrel/views/database_view_impl.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "strova/glx/library.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "testing/recording_renderer.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BrowserTest
{
using namespace Strova;
using namespace NimbrelTest;
using Nimbrel::DatabaseViewImpl;
namespace RAZ = Strova::RAZ;
using Table = Quib::Database::Table;

// What the doubles were asked, in order: "EditSelection", "RemoveSelection", "PopulateMenu Main".
extern std::vector<std::string> g_calls;
// The answer CanEditSelection gives for every view and selection. SetUp puts it back to true, so a
// test that sets it to false does not affect the next one.
extern bool g_canEdit;

// A schema with a number, a date, a chain of two enumerations, a tag list and a name.
inline const char kSchema[] = R"(<Properties/>
<Structure>
  <UInt32 id="Size"/>
  <Date32 id="Date"/>
  <Enum id="Kind" flags="default"><Tag id="A"/><Tag id="B"/><Tag id="C"/></Enum>
  <Enum id="Sub" flags="chain"><Tag id="x"/><Tag id="y"/></Enum>
  <Tags id="Tags"><Tag id="red"/><Tag id="green"/><Tag id="blue"/></Tags>
  <CString id="Name"/>
</Structure>)";

// One record in readable form, turned into table bytes by Fill. Kinds and tags are given as text
// and stored as key hashes, while the name is stored as its characters.
struct Row
{
    // Written to the "UniqueID" column as given. Fill does not look for duplicates, so a test that
    // tells records apart by Ids must number them itself.
    u32 id = 0;
    u32 size = 0;
    u32 date = 0;
    std::string kind;
    std::string sub;
    std::vector<std::string> tags;
    std::string name;
};

inline Key K(const std::string& text) { return Key(std::string_view(text)); }
inline Array<wchar_t> W(const std::wstring& text) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(text.data(), u32(text.size()))); }
// Casts each wide character to char, so it suits ASCII text; a character beyond that range would
// not survive the comparison.
inline std::string N(const Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

class BrowserFixture : public NimbrelFixture
{
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, because the databases made here come from
        // it.
        NimbrelFixture::SetUp();
        g_calls.clear();
        g_canEdit = true;
        // The switch is global to the process, so its old value is kept here and TearDown writes
        // it back.
        m_animations = RAZ::AnimationScope::st_enabled;
        RAZ::AnimationScope::st_enabled = 0;
        // Made before the toolkit and the windows and released after them, so the recording covers
        // their whole life.
        renderers = std::make_unique<Testing::RecordingRendererScope>();
        files = File::FileSystem::Create(false);
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("browser"), *files);
        // The library is built on the pool and the pool on the files; TearDown releases the three
        // in the opposite order.
        toolkit = &RAZ::AquireLibrary(*pool, RAZ::Core::Configuration());
        Open();
        m_platform.emplace(System::Window::Create(3u | 4u, false));
        m_window.emplace(new (*Strova::Detail::kStandardAllocator) RAZ::Window(**m_platform, Strova::Detail::gNullObject));
        m_host.emplace(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        // Plain pointers into the references of m_host and m_window, for short use in tests. They
        // are valid until TearDown resets those references.
        host = m_host->Get();
        window = m_window->Get();
        window->SetDisplayMode(System::kWindowNormal);
        window->SetContent(*host);
        host->SetRect(RAZ::Rect(0, 0, 800, 600));
        Frame();
    }
    void TearDown() override
    {
        // The browsers leave the host while it still exists, and their references go before the
        // databases they show. The frame that follows gives the toolkit a tick without them.
        for (auto& view : views)
            view->Detach();
        views.clear();
        Frame();
        // The host leaves the window before either is released, and the toolkit window goes before
        // the platform window it was made on.
        host->Detach();
        m_host.reset();
        m_window.reset();
        m_platform.reset();
        databases.clear();
        toolkit = Reference<RAZ::Library>();
        pool = Reference<File::ResourcePool>();
        files = Reference<File::FileSystem>();
        renderers.reset();
        RAZ::AnimationScope::st_enabled = m_animations;
        NimbrelFixture::TearDown();
    }

    // One UI clock tick: the polls and a frame.
    static void Frame(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            RAZ::Core::desktop->OnClock(nullptr);
    }

    // Each call takes the next class key, 1, 2 and so on, so two databases in one test have their
    // own schemas. The schema is registered under the key before RetrieveTest is called with it.
    // The reference kept in databases makes the returned object valid until TearDown.
    TestDB& MakeDatabase(const std::vector<Row>& rows, const std::string& schema = kSchema)
    {
        const u32 classKey = ++m_classes;
        TestDB::schemas[classKey] = schema;
        Reference<TestDB> database = RetrieveTest(classKey);
        Fill(*database, rows);
        databases.push_back(database);
        return *database;
    }
    // Writes the bytes straight into the table instead of adding items through the database, so a
    // test controls the stored values exactly.
    static void Fill(Nimbrel::Database& database, const std::vector<Row>& rows)
    {
        Table& table = database.GetTable();
        const Quib::Database::Column* tagsColumn = table.FindColumn(Key("Tags"));
        for (const Row& row : rows)
        {
            Table::Record record = table.AddRecord();
            auto put = [&](const char* id, u32 value)
            {
                // A column the schema lacks is skipped, so rows also work with a schema that has,
                // say, no "Kind". Four bytes are copied whatever the column's type, so the named
                // columns must be at least that wide.
                if (const Quib::Database::Column* column = table.FindColumn(Key(std::string_view(id))))
                    std::memcpy(record.GetData() + column->GetOffset(), &value, 4);
            };
            auto block = [&](const char* id, const void* bytes, u32 n)
            {
                // An empty text or tag list allocates nothing and leaves the column as AddRecord
                // made it.
                if (!n) return;
                // The bytes live in a block of the table, and the record's column holds the
                // four-byte reference to it. The length is passed as u16, so a block must stay
                // below 65536 bytes.
                const u32 reference = table.AllocateData(static_cast<u16>(n));
                std::memcpy(const_cast<u8*>(table.GetData(reference).GetData()), bytes, n);
                put(id, reference);
            };
            put("UniqueID", row.id);
            put("Size", row.size);
            put("Date", row.date);
            // An empty kind is stored as 5381, the start value of the djb2 hash, which is what
            // hashing no characters gives.
            put("Kind", row.kind.empty() ? 5381u : K(row.kind).value);
            put("Sub", row.sub.empty() ? 5381u : K(row.sub).value);
            std::vector<u32> tags;
            for (const std::string& tag : row.tags)
                tags.push_back(K(tag).value);
            // Tags are stored as an array of key hashes, so two tags make a block of 8 bytes.
            if (tagsColumn) block("Tags", tags.data(), u32(4 * tags.size()));
            block("Name", row.name.data(), u32(row.name.size()));
        }
        // Called once after the last row, so a long fill is announced as one change.
        table.MarkChanged();
    }

    // The reference in views keeps the browser alive until TearDown. With attach false it gets no
    // size, parent or frame, for a test that places it itself.
    DatabaseViewImpl& View(Nimbrel::Database& database, bool attach = true)
    {
        Reference<Nimbrel::DatabaseView> view = Nimbrel::DatabaseView::Create(database);
        views.push_back(view);
        auto& impl = static_cast<DatabaseViewImpl&>(*view);
        if (attach)
        {
            impl.SetAlignment(1, 0, 0);
            impl.SetRect(RAZ::Rect(0, 0, 800, 600));
            impl.SetParent(*host);
            Frame(2);
        }
        return impl;
    }

    static RAZ::Vector& List(DatabaseViewImpl& view) { return view.m_results->GetVector(); }
    static std::string Count(DatabaseViewImpl& view) { return N(RAZ::GetText(*view.m_results->m_count)); }
    // The ids follow the order of the query's rows, so a test can check sorting as well as
    // filtering.
    static std::vector<u32> Ids(DatabaseViewImpl& view)
    {
        std::vector<u32> ids;
        const Nimbrel::Query::Results& results = view.GetQuery().GetResults();
        const Quib::Database::Column* column = results.table->FindColumn(Nimbrel::kUniqueID);
        for (u32 row : results.rows)
        {
            u32 id = 0;
            // Copied with memcpy because a field inside a record need not be aligned for a u32.
            std::memcpy(&id, results.table->GetField(row, *column).data, 4);
            ids.push_back(id);
        }
        return ids;
    }
    static std::vector<u32> Selected(DatabaseViewImpl& view)
    {
        std::vector<u32> out;
        for (const auto& entry : view.GetSelection())
            out.push_back(entry.key);
        return out;
    }
    // The filter widget of the column, or null.
    static RAZ::Object* Widget(DatabaseViewImpl& view, const char* column)
    {
        // The search gives a pointer to the stored pointer, or null when the column has no entry,
        // hence the second dereference.
        RAZ::Object** found = view.m_filters.SearchValue(Key(std::string_view(column)));
        return found ? *found : nullptr;
    }
    // The texts of the menu's entries in order; a separator reads "-", a checked option "[x] ".
    static std::vector<std::string> Entries(RAZ::Menu& menu)
    {
        std::vector<std::string> texts;
        for (RAZ::Core::Object* child = menu.GetContent().GetFirstChild(); child; child = child->GetNextSibling())
        {
            RAZ::Object& entry = static_cast<RAZ::Object&>(*child);
            const Array<wchar_t>& text = RAZ::GetText(entry);
            std::string line = text.Empty() ? std::string("-") : N(text);
            if (entry.CheckState(RAZ::Object::kSelected)) line = "[x] " + line;
            texts.push_back(line);
        }
        return texts;
    }
    // Presses the first entry whose text matches exactly, without the "[x] " that Entries puts
    // before a checked one. True means that the entry was found, not that its command succeeded.
    static bool Choose(RAZ::Menu& menu, const std::string& text)
    {
        for (RAZ::Core::Object* child = menu.GetContent().GetFirstChild(); child; child = child->GetNextSibling())
        {
            RAZ::Object& entry = static_cast<RAZ::Object&>(*child);
            if (N(RAZ::GetText(entry)) != text) continue;
            RAZ::MouseDownMsg message(false, false);
            entry.Send(message, entry);
            return true;
        }
        return false;
    }
    static bool FocusInside(const RAZ::Object& ancestor)
    {
        // Climbs from the focused object to the root. The chain ends at the null object, not at a
        // null pointer, so IsNull stops the loop. The ancestor itself counts as inside.
        for (const RAZ::Object* o = &RAZ::Core::desktop->GetFocus(); !RAZ::Detail::IsNull(*o); o = &o->GetParent())
            if (o == &ancestor) return true;
        return false;
    }
    // The state sits in the application object and stays until it is changed, so a test that holds
    // Shift must release it again.
    static void Shift(bool held) { System::OSX::App::Acquire().m_modifiers = held ? 1 : 0; }
    // A message emitted from the object up.
    static bool Emit(RAZ::Object& from, RAZ::Msg& message) { return !RAZ::Detail::IsNull(from.Emit(message)); }
    // True when Emit returned an object, which separates a message that was taken from one that
    // found no taker.
    static bool Click(RAZ::Object& from, bool right = false)
    {
        RAZ::MouseDownMsg message(right, false);
        return Emit(from, message);
    }
    static bool Release(RAZ::Object& from)
    {
        RAZ::Event message(RAZ::Keys::kMouseUp);
        return Emit(from, message);
    }
    static bool Press(RAZ::Object& from, u32 code)
    {
        RAZ::KeyDownMsg message(static_cast<System::KeyCode>(code), false, Flags<u8>());
        return Emit(from, message);
    }
    static bool Character(RAZ::Object& from, wchar_t c)
    {
        RAZ::KeyCharacterMsg message(c);
        return Emit(from, message);
    }
    // Types the text into the field and commits it.
    static void Commit(RAZ::TextEdit& field, const std::wstring& text)
    {
        // Sets the text directly and then emits the end of a transaction from the content, so the
        // field's owner is told without any key being pressed.
        RAZ::SetText(field.GetContent(), W(text));
        RAZ::TransactionMsg message(RAZ::kTransactionEnd, 0);
        field.GetContent().Emit(message);
    }

    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<RAZ::Library> toolkit;
    RAZ::Window* window = nullptr;
    RAZ::Object* host = nullptr;
    std::vector<Reference<TestDB>> databases;
    std::vector<Reference<Nimbrel::DatabaseView>> views;

private:
    // Made after the toolkit, whose null instances a default reference needs.
    std::optional<Reference<System::Window>> m_platform;
    std::optional<Reference<RAZ::Window>> m_window;
    std::optional<Reference<RAZ::Object>> m_host;
    // Counts the databases of one test. It starts at zero each time because the test framework
    // makes a new fixture object for each test.
    u32 m_classes = 0;
    u8 m_animations = 1;
};
} // namespace BrowserTest
