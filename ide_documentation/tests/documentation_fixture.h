/*
 * Lets tests run the documentation extension against a database that answers from memory, without
 * a remote store. Records enter through the database's ordinary AddItem call as encoded metadata,
 * and the helpers read them back from the table as plain strings, numbers and nodes. The base
 * fixture registers the database class with the session, and Make then starts the server and
 * fetches the database, so Make has to come before any helper that touches records. The derived
 * fixture fills a binding environment, starts with no records and lets the documentation writer
 * create them. A separate scope sets up the graphics library for tests that need windows.
 */
#pragma once
// A database of the documentation schema whose items live in its table, and a real binding
// environment written into it.
#include "nimbrel/constants.h"
#include "nimbrel/metadata.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/core/convert.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/file/stream.h"
#include "ide_documentation/documentation.h"
#include "strova/vm/bindings.h"
#include "strova/vm/environment.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/library.h"
#include "testing/recording_renderer.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace DocumentationTest
{
using namespace Strova;
using NimbrelTest::Narrow;
using Creator::Documentation;
using Table = Quib::Database::Table;
using CView = ArrayViewOfType<const char>;

// The three namespace columns are the ones Add fills from a symbol's path, and Group takes its
// tags. Make expects exactly one extension on a database with this schema.
inline const char kSchema[] = R"(<Properties extensions="Documentation"/>
<Structure>
  <UInt64 id="Symbol"/>
  <UInt8 id="IndexFlags"/>
  <CString id="Name" flags="default"/>
  <Enum id="Namespace"/>
  <Enum id="SubNamespace"/>
  <Enum id="SubSubNamespace"/>
  <Enum id="Type"/>
  <Binary id="Info"/>
  <UInt64 id="ParentSymbol"/>
  <Tags id="Group"/>
</Structure>)";

// The same text as the namespace registered in SetUp, which is how Retrieve gets to the creator of
// DocDB.
inline constexpr Key kDomain("doctest");

// Items live in the table: additions take the next unique id, updates rewrite their record;
// the access level is the test's.
class DocDB final : public Nimbrel::Database
{
public:
    DocDB(Nimbrel::Session& session, Key domain, Key classKey) : Nimbrel::Database(session, domain, classKey, true) {}

    // Levels up to and including access pass: with access at 1, levels 0 and 1 are granted and 2
    // is refused. It starts at kAdmin, and a test lowers it to see a refusal.
    bool CheckAccess(Nimbrel::AccessLevel level) const override { return u32(level) <= access; }
    bool IsItemOwner(u32) const override { return true; }
    void RegisterClient() override {}
    void UnregisterClient() override {}
    void OnSetSchema(const Data::Dynamic&) override {}
    void OnClear() override {}
    void OnAddItem(const Chunks& chunks) override
    {
        Reference<Data::Dynamic> metadata = Nimbrel::DecodeMetaData(chunks.SearchValue(Nimbrel::kMetaData)->GetView());
        Nimbrel::Record record = GetTable().AddRecord();
        // The unique id is the record's own: the metadata does not set it.
        const u32 id = ++next;
        // The new record is the last row, and its id goes into column 0. Counting starts at 1, so
        // the first item added gets 1 and not 0, which the info panel uses for no page.
        const ArrayViewOfType<const u8> first = GetTable().GetField(GetTable().GetRecordCount() - 1, *GetTable().GetColumns()[0]);
        std::memcpy(const_cast<u8*>(first.data), &id, 4);
        Nimbrel::MetaDataToRecord(*metadata, record);
        GetTable().MarkChanged();
    }
    // Finds the record by comparing the id in column 0 of each row. An unknown id changes nothing
    // and leaves updates as it was.
    void OnUpdateItem(u32 id, const Chunks& chunks) override
    {
        Table& table = GetTable();
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
        {
            const ArrayViewOfType<const u8> field = table.GetField(row, *table.GetColumns()[0]);
            // The size is tested first, so a short field is skipped before its four bytes are
            // read.
            if (field.size < 4 || (u32(field.data[0]) | u32(field.data[1]) << 8 | u32(field.data[2]) << 16 | u32(field.data[3]) << 24) != id)
                continue;
            Nimbrel::Record record = table.GetRecord(row);
            Nimbrel::MetaDataToRecord(chunks.SearchValue(Nimbrel::kMetaData)->GetView(), record);
            table.MarkChanged();
            // Counts records really rewritten, so a test can tell an update that was sent from one
            // that was not needed.
            ++updates;
        }
    }
    void OnRemoveItem(u32) override {}
    void OnSynchronise(u32 schemaHash, u32) override
    {
        const std::string xml = kSchema;
        // The hash compared is the one handed to Initalise, so a call that already carries it does
        // not load the schema a second time.
        if (schemaHash != 77) Initalise(*NimbrelTest::ParseSchema(xml), 77);
    }
    void OnClearCache() override {}
    Reference<Nimbrel::Request> OnGetChunks(ArrayViewOfType<const u32>, ArrayViewOfType<const Key>, const Callback& done,
                                            const Callback&) const override
    {
        // Reports completion before returning and hands back an empty request, so a caller must
        // cope with its callback running inside the call. The chunks themselves are not delivered.
        done();
        return Reference<Nimbrel::Request>();
    }

    u32 access = Nimbrel::kAdmin;
    u32 next = 0;
    u32 updates = 0;
};

// A record as a test writes it: the namespace path with its outermost part first, the name, the
// value for IndexFlags and the tags for Group.
struct Symbol
{
    std::vector<std::string> space;
    std::string name;
    u8 flags;
    std::vector<std::string> tags;
};

// Joins the path with "::" and makes the symbol from two keys: {"RAZ", "A"} with "Draw" uses the
// keys of "RAZ::A" and "Draw". Add and IdOf both go through here, so they agree on the value.
inline u64 SymbolOf(const Symbol& s)
{
    std::string joined;
    for (const std::string& part : s.space)
        joined += (joined.empty() ? "" : "::") + part;
    return Creator::MakeSymbolValue(Key(std::string_view(joined)), Key(std::string_view(s.name)));
}

class DocumentationTest : public NimbrelTest::NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        Open();
        // Needs the session from the lines above. From here on the session makes a DocDB for this
        // domain, which is what allows the cast in Make.
        session->RegisterNamespace("doctest", &Nimbrel::EnumNull, &Nimbrel::Create<DocDB>);
    }
    void TearDown() override
    {
        // The database belongs to the session, so it is released before the base fixture takes the
        // session down.
        database = Reference<DocDB>();
        NimbrelFixture::TearDown();
    }
    // The server's registration, then the database with these records.
    void Make(const std::vector<Symbol>& symbols, std::vector<Key> keys = {Key("Core"), Key("RAZ")})
    {
        Reference<Nimbrel::Session> started =
            Creator::StartDocumentationServer(ArrayViewOfType<const Key>(keys.data(), u32(keys.size())));
        // The server has to run on the fixture's own session, since the creator of DocDB was
        // registered there and nowhere else.
        EXPECT_EQ(started.Get(), session.Get());
        database = Reference<DocDB>(static_cast<DocDB*>(session->Retrieve(kDomain, Creator::kDocumentationClass).Get()));
        // A failure here leaves Make before any record is added; the calling test goes on unless
        // it checks for fatal failures.
        ASSERT_EQ(database->GetExtensions().GetSize(), 1u);
        for (const Symbol& s : symbols)
            Add(s);
    }
    void Add(const Symbol& s)
    {
        Data::Dynamic metadata;
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, Key("Symbol"), SymbolOf(s), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt8, Key("IndexFlags"), s.flags, false);
        Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), Array<char>(CView(s.name.data(), u32(s.name.size()))), false);
        const char* columns[3] = {"Namespace", "SubNamespace", "SubSubNamespace"};
        // Only the first three parts have a column, though the symbol covers the whole path. For
        // {"RAZ", "A", "B", "C"} the columns hold RAZ, A and B, while the symbol is made from
        // "RAZ::A::B::C".
        for (u32 i = 0; i < s.space.size() && i < 3; ++i)
            Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key(std::string_view(columns[i])),
                                 Array<char>(CView(s.space[i].data(), u32(s.space[i].size()))), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key("Type"), Array<char>(CView("function")), false);
        Nimbrel::TagList tags;
        for (const std::string& t : s.tags)
            tags.Push(CView(t.data(), u32(t.size())));
        Nimbrel::SetMetaData(metadata, Nimbrel::Tags, Key("Group"), tags.GetView(), false);
        Nimbrel::Database::Chunks chunks;
        chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(metadata));
        database->AddItem(chunks);
    }
    // Valid only after Make, which checks that there is exactly one extension.
    Documentation& Extension() { return static_cast<Documentation&>(*database->GetExtensions()[0]); }
    // The names of the listed records, in order.
    std::string NameAt(u32 row)
    {
        // The argument is a table row, not a position in the filtered list; Listed turns one into
        // the other.
        Table& table = database->GetTable();
        Nimbrel::Record r = table.GetRecord(row);
        const ArrayViewOfType<const u8> name =
            Nimbrel::GetRecordBlock(Nimbrel::ConstRecord(table, r.GetData(), r.IsValid()), *table.FindColumn(Key("Name")));
        return std::string(reinterpret_cast<const char*>(name.data), name.size);
    }
    std::vector<std::string> Listed()
    {
        std::vector<std::string> names;
        for (u32 row : database->GetTable().GetContent().rows)
            names.push_back(NameAt(row));
        return names;
    }
    // Each tag is followed by a bar: tags a and b give "[a|b|]", a record without tags gives "[]",
    // and an unknown name gives "missing". If several records share the name, the first row
    // counts.
    std::string Tags(const std::string& name)
    {
        Table& table = database->GetTable();
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
        {
            Nimbrel::Record r = table.GetRecord(row);
            const Nimbrel::ConstRecord record(table, r.GetData(), r.IsValid());
            if (NameAt(row) != name) continue;
            std::string joined = "[";
            for (const CView& tag : Nimbrel::GetTags(record, *table.FindColumn(Key("Group"))))
                joined += std::string(tag.data, tag.size) + "|";
            return joined + "]";
        }
        return "missing";
    }
    std::string Full(const Symbol& s) { return Narrow(Extension().GetFullSymbol(SymbolOf(s)).GetView()); }
    std::vector<u8> FilterSetting()
    {
        Object* found = nullptr;
        Quib::global->GetSettings().OnQueryObject(Address(File::ByteArray::GetTypeIndex(), Creator::kFilterSetting), found);
        // A setting that was not stored and one stored with no bytes both come back as an empty
        // vector.
        if (!found) return {};
        const Array<u8>& bytes = static_cast<File::ByteArray*>(found)->GetValue();
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    static Array<u8> Text(const std::string& text) { return NimbrelTest::Bytes(text); }
    // The symbol in hex with its lowest byte first: 0x0102 becomes "0201000000000000". Each step
    // writes two digits and a terminator that the next step overwrites, so sixteen digits need 17
    // characters.
    static std::string IdOf(const Symbol& s)
    {
        char hex[17];
        const u64 v = SymbolOf(s);
        for (u32 i = 0; i < 8; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", unsigned((v >> (8 * i)) & 255));
        return hex;
    }

    Reference<DocDB> database;
};

// The toolkit over the recording renderer, for what shows windows or dialogs.
struct Toolkit
{
    // The members are built in the order of their declaration, and that order is needed: the pool
    // is made from the files and the library from the pool.
    Toolkit()
        : renderers(std::make_unique<Testing::RecordingRendererScope>()), files(File::FileSystem::Create(false)),
          pool(File::ResourcePool::Create(ArrayViewOfType<const char>("info"), *files)),
          library(&RAZ::AquireLibrary(*pool, RAZ::Core::Configuration()))
    {
    }
    // Releases in the reverse order, the library first. The renderer scope is a plain member, so
    // it ends after this body and outlasts all three.
    ~Toolkit()
    {
        library = Reference<RAZ::Library>();
        pool = Reference<File::ResourcePool>();
        files = Reference<File::FileSystem>();
    }
    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<RAZ::Library> library;
};

// Gives the bindings below an address to register; they differ only in name, namespace and
// arguments.
inline void Nop() {}

// A real binding environment with the writer's cases: two overloads, two methods of one name
// on one type, a ten-argument function, an operator, a template instance, a four-part namespace.
class WriterTest : public DocumentationTest
{
protected:
    void SetUp() override
    {
        DocumentationTest::SetUp();
        // The folder that File reads from is made before any test can call Write.
        std::filesystem::create_directories(Home("documents"));
        env = VM::TBindings::Create();
        VM::Detail::Bindings& b = *env;
        const u32 raz = env->RegisterNamespace(Array<char>(CView("RAZ")));
        const u32 deep = env->RegisterNamespace(Array<char>(CView("RAZ::A::B::C")));
        const VM::Detail::Argument i32 = VM::Detail::ByValue(b.int32Type), f32 = VM::Detail::ByValue(b.float32Type);
        // ASSERT_TRUE leaves only this lambda, so after a failed registration the remaining ones
        // are still tried. A method is marked by setting the lowest bit of its flags.
        auto bind = [&b](u32 space, const char* name, std::vector<VM::Detail::Argument> args, bool method = false)
        {
            VM::Detail::ExternalFunction* f =
                b.RegisterFunction(true, &Nop, space, CView(name, u32(std::strlen(name))), 0, VM::Detail::ByValue(b.voidType),
                                   ArrayViewOfType<const VM::Detail::Argument>(args.data(), u32(args.size())));
            ASSERT_TRUE(f) << name;
            if (method) f->flags |= 1;
        };
        bind(raz, "Draw", {i32});
        bind(raz, "Draw", {f32});
        bind(raz, "opAdd", {i32, i32});
        bind(raz, "Ten", std::vector<VM::Detail::Argument>(10, i32));
        bind(deep, "Deep", {});
        Array<VM::Detail::Member> none;
        const u8 zero[4] = {};
        // Registered before the two Move functions, because their first argument is a reference to
        // this type. Its default value is four zero bytes, and it has no members.
        point = b.RegisterValueType(424242, raz, CView("Point"), ArrayViewOfType<const u8>(zero, 4), none);
        ASSERT_TRUE(point);
        const VM::Detail::Argument self = VM::Detail::ByReference(point);
        bind(raz, "Move", {self, i32}, true);
        bind(raz, "Move", {self, f32}, true);
        VM::Detail::Type* args[1] = {b.int32Type};
        ASSERT_TRUE(env->InstantiateTemplateType(VM::MakeKey(VM::kGlobal, CView("Fn")), ArrayViewOfType<VM::Detail::Type* const>(args, 1)));
        // Starts without records, so whatever the table holds later was put there by Write or by
        // the test itself.
        Make({}, {Key("Core"), Key("RAZ")});
    }
    void TearDown() override
    {
        // The environment goes first, while the database and the session it was written to still
        // exist.
        env = Reference<VM::TBindings>();
        DocumentationTest::TearDown();
    }
    // The name given here is also the start of the file name that File opens.
    void Write() { Creator::UpdateDocumentation(*env, CView("w"), *database); }
    // The record of that full name: its row, or -1.
    int RowOf(const std::string& full)
    {
        Table& table = database->GetTable();
        // The filter pass names the records.
        table.GetContent();
        const Quib::Database::Column& symbol = *table.FindColumn(Key("Symbol"));
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
        {
            const ArrayViewOfType<const u8> field = table.GetField(row, symbol);
            u64 v = 0;
            // Reads eight bytes without a size check, relying on Symbol being a UInt64 column.
            for (u32 i = 0; i < 8; ++i)
                v |= u64(field.data[i]) << (8 * i);
            if (Narrow(Extension().GetFullSymbol(v).GetView()) == full) return int(row);
        }
        return -1;
    }
    u8 IndexFlags(const std::string& full)
    {
        const int row = RowOf(full);
        // EXPECT is used because ASSERT needs a function that returns void. The 0xFF below keeps a
        // missing record from being read at row -1.
        EXPECT_GE(row, 0) << full;
        if (row < 0) return 0xFF;
        return database->GetTable().GetField(u32(row), *database->GetTable().FindColumn(Key("IndexFlags"))).data[0];
    }
    // The record's documentation node.
    Reference<Data::Dynamic> Info(const std::string& full)
    {
        // A missing record fails the test but still returns an empty node, so callers can go on
        // without testing for null.
        Reference<Data::Dynamic> node(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        const int row = RowOf(full);
        EXPECT_GE(row, 0) << full;
        if (row < 0) return node;
        Table& table = database->GetTable();
        Nimbrel::Record r = table.GetRecord(u32(row));
        const ArrayViewOfType<const u8> bytes =
            Nimbrel::GetRecordBlock(Nimbrel::ConstRecord(table, r.GetData(), r.IsValid()), *table.FindColumn(Key("Info")));
        File::PropertySheet::kStandardFormat->OnUnpack(bytes, *node, File::ErrorHandler());
        return node;
    }
    // Counts the direct child nodes and leaves out the "keymap" node as well as plain values such
    // as texts and bytes.
    static u32 Children(const Data::Dynamic& node)
    {
        u32 n = 0;
        for (const auto& entry : node.GetEntries())
            if (entry.value->Is<Data::Dynamic>() && entry.key.GetKey() != Key("keymap")) ++n;
        return n;
    }
    std::string File() const
    {
        // Binary mode keeps line ends as they were written. A file that cannot be opened reads as
        // an empty string.
        std::ifstream in(Home("documents/w-doc.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Reference<VM::TBindings> env;
    VM::Detail::Type* point = nullptr;
};

} // namespace DocumentationTest
