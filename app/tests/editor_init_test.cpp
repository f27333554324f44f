/*
 * Checks what initialising a view adds to a network, and how database records are filtered by
 * their owner. The first tests run InitaliseView on an instance and then follow an opened file: an
 * importer is looked up by extension, called with the network and the path, and the class of the
 * resulting module is compared. Editor factories are found by class key in the same way, and a
 * fake view library logs the calls they make. Both tables belong to the network, so a second run
 * works on what the first one left. The later tests fill small tables, store a login in the
 * settings and compare the rows kept with those worked out from the list of owners.
 */
#include "app/built_engines.h"
#include "app/editor_init.h"
#include "app_support.h"
#include "dsp/sample.h"
#include "engine/class.h"
#include "engine/effects/gate.h"
#include "engine/missing_module.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "quib/account.h"
#include "quib/settings.h"
#include "strova/data/scrambler.h"
#include "strova/system/files/system_info.h"
#include "app/tests/fake_module_views.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <map>

using namespace AppTest;

namespace
{
using Tessaline::Engine::Module;
using Held = Strova::Reference<Module, false>;
using View = Testing::FakeModuleViews::View;

using Tessaline::kHasFerrisk;
using Tessaline::kHasOrisca;
using Tessaline::kHasZirv;

// Gives each test one instance whose view is not yet initialised. Tests call InitaliseView
// themselves, because whether a fake view library exists at that moment decides what gets
// registered.
class EditorInit : public Fixture
{
protected:
    void SetUp() override
    {
        // The base comes first: it prepares the folders and the library that making an instance
        // relies on.
        Fixture::SetUp();
        instance = &Create(AddHost());
    }
    Zove::Network& Network() const { return instance->GetNetwork(); }
    Strova::Reference<View> NewView(const char* name) const
    {
        return Strova::Reference<View>(new (Heap()) View(name));
    }

    // The module the importer of the path's extension makes, or null when none is registered.
    Held Import(const std::string& extension, const WText& path = WText(L"none"))
    {
        auto& importers = Tessaline::AquireImporters(Network()).GetValue();
        Tessaline::Importer* importer = importers.SearchValue(Wide(extension).GetView());
        if (!importer) return Held();
        // The importer hands its module back by reference, and Held ties its life to the caller's
        // variable.
        return Held(&(*importer)(Network(), path.GetView()));
    }
    // Gives the class's display name, which can differ from its key: the key "EventPlayer" goes
    // with the name "Event Player". Null becomes "none", so that a missing importer can stand in
    // the tables of cases.
    static std::string ClassOf(const Held& module)
    {
        return module.IsNull() ? "none" : Narrow(WText(module->GetClass().name));
    }

    // Borrowed: the fixture's list of instances holds the reference.
    Tessaline::Instance* instance = nullptr;
};

// Walks the whole table, since a search by key returns one entry and would hide duplicates. Letter
// case is ignored, as it is when an importer is looked up.
u32 Count(const Tessaline::ImporterTable& table, const wchar_t* extension)
{
    u32 count = 0;
    for (const auto& item : table.GetValue())
        count += Strova::CaseInsensitive::Equal(item.key, Strova::ArrayViewOfType<const wchar_t>(extension))
                     ? 1
                     : 0;
    return count;
}
} // namespace

TEST_F(EditorInit, ImportersMakeTheirModulesWhateverTheLetterCase)
{
    // Made ahead of InitaliseView, as the sample formats get their importers only when a view
    // library is there.
    Testing::FakeModuleViews views;
    Strova::Reference<View> root = NewView("root");
    // What comes back is the very view passed in, not a wrapper around it.
    EXPECT_EQ(&Tessaline::InitaliseView(*instance, *root), root.Get());

    // The group is the factory's: the product's own record (named by the build kind).
    const std::string product = Narrow(WText(Tessaline::Engine::kVeskClass.name));
    const struct
    {
        const char* extension;
        std::string made;
        // False for an engine left out of this build. Its extensions then have no importer at all,
        // and the row expects "none" whatever its class column says.
        bool built;
    } cases[] = {
        {"OZ", "Orisca", kHasOrisca},  {"oz", "Orisca", kHasOrisca},    {"exs", "Orisca", kHasOrisca},
        {"SFZ", "Orisca", kHasOrisca}, {"fvk", "Ferrisk", kHasFerrisk}, {"zi", "Zirv", kHasZirv},
        {"TSGRP", product, true},      {"tsep", "Event Player", true},  {"mid", "Event Player", true},
        {"MID", "Event Player", true}, {"tsvst", "VST", true},          {"wav", "AudioDeck", true},
        {"txt", "none", true},
    };
    // A sample's importer reads the sample: four frames of 16-bit mono at 8000 Hz.
    std::string wav(
        "RIFF\x2C\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1F\0\0\x80\x3E\0\0\x02\0\x10\0data\x08\0\0\0", 44);
    // The lengths are given because the literals contain zero bytes, at which a plain conversion
    // would stop. Header and samples make 44 + 8 = 52 bytes; the RIFF size 0x2C is 44, the 52 less
    // the first eight.
    wav += std::string("\0\x10\0\x20\0\x30\0\x40", 8);
    WriteFile("a.wav", wav);
    // Only the "wav" row needs a real file. The other importers make their module without reading
    // the path, so a name that leads nowhere will do.
    for (const auto& c : cases)
        EXPECT_EQ(ClassOf(Import(c.extension, std::string(c.extension) == "wav" ? Folder("a.wav") : WText(L"none"))),
                  c.built ? c.made : "none")
            << c.extension;
    // The name varies with the build, but the class key stays "Group", and that is what the editor
    // factories are searched by.
    EXPECT_EQ(Import("tsgrp")->GetClass().classID, Strova::Key("Group"));
}

TEST_F(EditorInit, ASampleComesThroughTheSharedCacheToTheViewLibrary)
{
    Testing::FakeModuleViews views;
    Strova::Reference<View> root = NewView("root");
    Tessaline::InitaliseView(*instance, *root);
    // Each extension the sample reader lists must have exactly one importer: none would leave a
    // readable format unopenable, and two would mean it was registered twice.
    for (const Strova::Array<wchar_t>& format : DSP::Sample::GetFormats())
        EXPECT_EQ(Count(Tessaline::AquireImporters(Network()), format.GetData()), 1u) << Narrow(format);

    // Four frames of 16-bit mono at 8000 Hz.
    std::string wav(
        "RIFF\x2C\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1F\0\0\x80\x3E\0\0\x02\0\x10\0data\x08\0\0\0", 44);
    wav += std::string("\0\x10\0\x20\0\x30\0\x40", 8);
    WriteFile("a.wav", wav);
    const WText path = Folder("a.wav");
    Held deck = Import("WAV", path);
    ASSERT_EQ(views.calls.size(), 1u);
    EXPECT_EQ(views.calls[0].name, "module from sample");
    EXPECT_EQ(views.calls[0].module, &Network());
    // Asks the cache for the same path after the import and compares addresses. An importer that
    // had loaded a copy of its own would show a different object here, even with equal contents.
    const DSP::Sample& sample = DSP::Sample::Retrieve(path);
    EXPECT_EQ(views.calls[0].with, &sample) << "the cache's sample";
    EXPECT_EQ(sample.GetFrameCount(), 4u);
    EXPECT_EQ(ClassOf(deck), "AudioDeck");
}

// A sample file that gives no readable sample makes no module: the open fails and says why,
// and nothing made from it could replace what the user had.
TEST_F(EditorInit, ASampleFileThatCannotBeReadMakesNoModule)
{
    Testing::FakeModuleViews views;
    Strova::Reference<View> root = NewView("root");
    Tessaline::InitaliseView(*instance, *root);
    std::string noise(3000, '\0');
    // A fixed seed gives the same noise on each run. Each step wraps at 32 bits and its top byte
    // is used: the first state is 1018897798, whose top byte is 60, so the file starts with
    // neither "RIFF" nor "FORM".
    std::uint32_t state = 3;
    for (char& c : noise)
        c = char((state = state * 1664525u + 1013904223u) >> 24);
    WriteFile("random.wav", noise);
    WriteFile("empty.wav", "");
    // A WAV header whose data chunk is missing.
    WriteFile("cut.wav", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1F\0\0\x80\x3E\0\0\x02\0\x10\0", 36));
    // Byte-swapped AIFC: mono, 4 frames of 16 bits at 44100 Hz, "sowt".
    WriteFile("sowt.aif", std::string("FORM\0\0\0\x24" "AIFCCOMM\0\0\0\x18\0\x01\0\0\0\x04\0\x10\x40\x0E\xAC\x44\0\0\0\0\0\0sowt\0\0", 44));
    // The notice names the reader's reason where the file was there to read.
    const std::pair<const char*, const char*> cases[] = {{"random.wav", "unknown format"},
                                                         {"empty.wav", "File not found"},
                                                         {"cut.wav", "no data chunk"},
                                                         {"sowt.aif", "compressed AIFF not supported"},
                                                         {"gone.wav", "File not found"}};
    // An empty file is reported just like one that is not there. The other three get as far as the
    // reader and carry its reason in the brackets.
    for (const auto& [name, reason] : cases)
    {
        SCOPED_TRACE(name);
        // All rows share one network, so a message left by the row before could otherwise pass for
        // this one's.
        Network().lastError.Clear();
        // As the open makes a module of a file: the importer, then the module's open of it.
        const WText path = Folder(name);
        Held made = Import("wav", path);
        // The importer still returns an object for a bad file. What marks the failure is that it
        // stays uninitialised after the open, and that the view library was never asked for an
        // instrument.
        ASSERT_FALSE(made.IsNull());
        made->Initalise(path.GetView());
        EXPECT_FALSE(made->IsInitialised());
        EXPECT_TRUE(views.calls.empty()) << "an instrument was made from " << name;
        const std::string said = Narrow(Network().lastError);
        // The notice gives the file name without its folder.
        EXPECT_EQ(said, std::string("Could not open ") + name + " [" + reason + "]");
    }
}

// Runs without a fake view library, which the effect importer does not need.
TEST_F(EditorInit, EffectPresetsImportAsTheirClassOrAsThePlaceholder)
{
    Strova::Reference<View> root = NewView("root");
    Tessaline::InitaliseView(*instance, *root);
    {
        // Saved from a real module, so the file holds what the product itself would write for a
        // gate.
        Held gate(Tessaline::Engine::CreateModule(Network(), Strova::Key("Gate")));
        ASSERT_TRUE(
            Zove::Detail::SavePreset(*gate, Strova::File::PropertySet(), Folder("gate.tsfx").GetView()));
    }
    // Put together by hand, since no module of this class can be made here to save it from. The
    // file is well formed; only its class key is unknown.
    Zove::Detail::PresetFile unknown;
    unknown.classKey = Strova::Key("Flanger");
    unknown.chunk.Push(Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("abcd"), 4));
    ASSERT_TRUE(
        Zove::Detail::SavePreset(unknown, Strova::File::PropertySet(), Folder("flanger.tsfx").GetView()));
    WriteFile("junk.tsfx", "not a preset at all");

    // An unknown class, unreadable contents and a missing file all end in the same placeholder,
    // never in null, so callers can use the module without a check.
    const struct
    {
        const char* file;
        const char* made;
    } cases[] = {
        {"gate.tsfx", "Gate"},
        {"flanger.tsfx", "Unknown"},
        {"junk.tsfx", "Unknown"},
        {"missing.tsfx", "Unknown"},
    };
    for (const auto& c : cases)
    {
        Held made = Import("TSFX", Folder(c.file));
        EXPECT_EQ(ClassOf(made), c.made) << c.file;
        EXPECT_EQ(&made->GetNetwork(), &Network()) << c.file;
    }
}

TEST_F(EditorInit, EachRunRebindsTheFactoriesAndAddsOneMoreEffectImporter)
{
    Testing::FakeModuleViews views;
    Strova::Reference<View> first = NewView("first"), second = NewView("second");
    Tessaline::InitaliseView(*instance, *first);
    Tessaline::InitaliseView(*instance, *second);

    const Tessaline::ImporterTable& importers = Tessaline::AquireImporters(Network());
    // Effect importers pile up, one for each run, while the extensions below are replaced and stay
    // at one.
    EXPECT_EQ(Count(importers, L"tsfx"), 2u);
    for (const wchar_t* extension : {L"tsgrp", L"tsep", L"mid", L"tsvst", L"wav"})
        EXPECT_EQ(Count(importers, extension), 1u) << Narrow(WText(extension));
    for (const wchar_t* extension : {L"oz", L"exs", L"sfz"})
        EXPECT_EQ(Count(importers, extension), kHasOrisca ? 1u : 0u) << Narrow(WText(extension));

    // One factory per class, each handing the module to the view library.
    auto& factories = Tessaline::AquireEditorFactories(Network()).GetValue();
    // The 11 are the classes in the map below; each engine that is built in adds one more. Those
    // engine factories are tried in the next test, with modules of their own class.
    EXPECT_EQ(factories.GetSize(), 11u + (kHasFerrisk ? 1 : 0) + (kHasOrisca ? 1 : 0) + (kHasZirv ? 1 : 0));
    const std::map<std::string, std::string> made = {
        {"Group", "group view"},
        {"AudioDeck", "audio deck view"},
        {"EventPlayer", "event player view"},
        {"KeySplit", "key split view"},
        {"Plugin", "plugin view"},
        {"Mixer", "mixer view"},
        {"XFade", "xfade view"},
        {"BandSplit", "band split view"},
        {"Scope", "scope view"},
        {"EventMonitor", "event monitor view"},
        {"ScriptProcessor", "event processor view"},
    };
    // The root module serves for every factory, whatever the class: the fake only notes the
    // pointer it was given.
    Module& module = instance->GetRoot();
    for (const auto& [name, view] : made)
    {
        Tessaline::EditorFactory* factory = factories.SearchValue(Strova::Key(std::string_view(name)).value);
        ASSERT_NE(factory, nullptr) << name;
        // Emptied in each round, so that calls[0] belongs to the factory just run.
        views.calls.clear();
        Strova::Object& editor = (*factory)(module);
        ASSERT_EQ(views.calls.size(), 1u) << name;
        EXPECT_EQ(views.calls[0].name, view);
        EXPECT_EQ(views.calls[0].module, static_cast<const void*>(&module));
        // The factory must return the view the library has just made, which is the last in the
        // fake's list.
        EXPECT_EQ(&editor, views.views.back().Get());
    }
    views.calls.clear();
    (*factories.SearchValue(Strova::Key("Group").value))(module);
    // Had the second run kept the old factory, the group view would still stand on the first view.
    EXPECT_EQ(views.calls[0].with, second.Get()) << "the group view stands on the latest view";
    EXPECT_EQ(factories.SearchValue(Strova::Key("Gate").value), nullptr) << "effects have no editor factory";
}

// An engine's factory passes on more than the module: the Ferrisk editor also gets the instance's
// audition, and the Orisca editor gets the engine object itself.
TEST_F(EditorInit, EngineEditorsGetTheirEngineAndWhatTheyStandOn)
{
    Testing::FakeModuleViews views;
    Strova::Reference<View> root = NewView("root");
    Tessaline::InitaliseView(*instance, *root);
    auto& factories = Tessaline::AquireEditorFactories(Network()).GetValue();
    if (kHasFerrisk)
    {
        Held granular(Tessaline::Engine::CreateModule(Network(), Strova::Key("Ferrisk")));
        (*factories.SearchValue(Strova::Key("Ferrisk").value))(*granular);
        ASSERT_EQ(views.calls.size(), 1u);
        EXPECT_EQ(views.calls[0].name, "ferrisk editor");
        EXPECT_EQ(views.calls[0].with, &instance->GetAudition());
    }
#ifdef TESSALINE_ORISCA_ENGINE
    // The Ferrisk branch may have logged a call, depending on the build, and the count of one
    // below must not include it.
    views.calls.clear();
    Held sampler(Tessaline::Engine::CreateModule(Network(), Strova::Key("Orisca")));
    Tessaline::EditorFactory& orisca = *factories.SearchValue(Strova::Key("Orisca").value);
    orisca(*sampler);
    ASSERT_EQ(views.calls.size(), 1u);
    EXPECT_EQ(views.calls[0].name, "orisca editor");
    // The fake keeps untyped addresses. The engine may lie at another address than its Module
    // base, so the cast has to come before the comparison.
    EXPECT_EQ(views.calls[0].module, static_cast<const void*>(dynamic_cast<OriscaX::Engine*>(sampler.Get())));

    // A placeholder keeping the sampler's key is no sampler: no editor, no wrong cast.
    views.calls.clear();
    Held placeholder(Tessaline::Engine::Detail::CreateMissing(Network(), Strova::Key("Orisca")));
    // The factory returns a reference and so cannot answer null; the shared null object stands for
    // "no editor".
    EXPECT_EQ(&orisca(*placeholder), &Strova::Detail::gNullObject);
    EXPECT_TRUE(views.calls.empty());
#endif
}

TEST_F(EditorInit, WithoutTheViewLibraryOnlyTheFileImportersAreThere)
{
    // No FakeModuleViews here, which is the point of the test. File types whose modules come from
    // the engine, such as "mid", keep their importers.
    Strova::Reference<View> root = NewView("root");
    Tessaline::InitaliseView(*instance, *root);
    EXPECT_EQ(Tessaline::AquireEditorFactories(Network()).GetValue().GetSize(), 0u);
    EXPECT_EQ(ClassOf(Import("wav")), "none") << "no module could be made for a sample";
    EXPECT_EQ(ClassOf(Import("mid")), "Event Player");
}

namespace
{
using Table = Quib::Database::Table;
using Results = Table::Results;

// Builds tables with a chosen owner in each record and logs users in without an account service.
class OwnedRecords : public NimbrelTest::NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        Open();
    }
    // A table of the given owners, one record each.
    Strova::Reference<NimbrelTest::TestDB> Fill(const std::vector<u32>& owners, const char* schema = kOwned)
    {
        // The schema must be registered under the key before RetrieveTest asks for that table.
        // Each call takes a new key, 101 being the first, so two tables in one test stay apart.
        NimbrelTest::TestDB::schemas[++classKey] = schema;
        Strova::Reference<NimbrelTest::TestDB> database = RetrieveTest(classKey);
        Table& table = database->GetTable();
        const Quib::Database::Column* owner = table.FindColumn(Nimbrel::kOwner);
        for (u32 id : owners)
        {
            Table::Record record = table.AddRecord();
            // Copies as many bytes as the column is wide. With the low byte first, owner 5 fits a
            // one-byte column as 05. A table without an owner column just skips this.
            if (owner) std::memcpy(record.GetData() + owner->GetOffset(), &id, owner->GetWidth());
            if (const Quib::Database::Column* size = table.FindColumn(Strova::Key("Size")))
                std::memcpy(record.GetData() + size->GetOffset(), &kSize, 4);
        }
        return database;
    }
    // Every record, last first, so that the kept order is the input's and not the table's.
    static Results Backwards(const Table& table)
    {
        Results all(table);
        // The test comes before the decrement, so three records give 2, 1, 0, and an empty table
        // ends at once without wrapping below zero.
        for (u32 row = table.GetRecordCount(); row-- > 0;)
            all.rows.Push(row);
        return all;
    }
    // Writes the login setting directly: the user's number goes into the first four of six bytes,
    // which are scrambled in place with the system's ID before they are stored. GetUserID reads
    // the number back from that form.
    static void LogIn(u32 user)
    {
        Strova::Array<u8> token;
        token.SetSize(6);
        std::memcpy(token.GetData(), &user, 4);
        Strova::Data::EncryptDecrypt64(Strova::System::GetSystemID(), token.GetRegion());
        Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), velmo::Detail::kLogin,
                                   token.GetView());
    }
    static std::vector<u32> Rows(const Results& results)
    {
        return std::vector<u32>(results.rows.begin(), results.rows.end());
    }

    static constexpr u32 kSize = 1;
    static constexpr char kOwned[] = "<Structure><UInt32 id=\"Size\"/><UInt32 id=\"Owner\"/></Structure>";
    u32 classKey = 100;
};
} // namespace

// Rows 0, 7, 14 and so on belong to user 42, rows 1, 8, 15 to nobody, and the rest to user 9. Of
// 5000 rows 715 fall to 42 and 715 to nobody, so either result fits into 1024 entries.
TEST_F(OwnedRecords, OnlyTheUsersRecordsStayInTheirOrder)
{
    std::vector<u32> owners(5000);
    for (u32 i = 0; i < owners.size(); ++i)
        owners[i] = i % 7 == 0 ? 42 : (i % 7 == 1 ? 0 : 9);
    Strova::Reference<NimbrelTest::TestDB> database = Fill(owners);
    const Results input = Backwards(database->GetTable());
    std::vector<u32> mine, nobodys;
    // Collects the expected rows in the input's order, so for user 42 they run 4998, 4991 and on
    // down to 0. A result sorted by row would fail.
    for (u32 row : input.rows)
    {
        if (owners[row] == 42) mine.push_back(row);
        if (owners[row] == 0) nobodys.push_back(row);
    }

    LogIn(42);
    // Makes sure the login took effect. Otherwise the filter would be comparing against some other
    // user.
    ASSERT_EQ(velmo::GetUserID(), 42u);
    Strova::Reference<Results> kept = Tessaline::PrefilterByOwner(*database, input);
    EXPECT_EQ(kept->table, &database->GetTable());
    EXPECT_EQ(Rows(*kept), mine);
    EXPECT_EQ(kept->rows.GetCapacity(), 1024u) << "room for 1024 first, and no more needed";

    // Logged out, the user is 0: only the records nobody owns.
    velmo::Logout();
    kept = Tessaline::PrefilterByOwner(*database, input);
    EXPECT_EQ(Rows(*kept), nobodys);
}

// All 3000 rows match, more than the 1024 first made room for, so the list has to grow without
// losing or reordering rows.
TEST_F(OwnedRecords, TheSetGrowsPastItsFirstRoomAndATableWithoutOwnersGivesNone)
{
    LogIn(5);
    Strova::Reference<NimbrelTest::TestDB> all = Fill(std::vector<u32>(3000, 5));
    const Results input = Backwards(all->GetTable());
    EXPECT_EQ(Rows(*Tessaline::PrefilterByOwner(*all, input)), Rows(input));

    // With no owner column, the three 5s only set the number of records.
    Strova::Reference<NimbrelTest::TestDB> unowned =
        Fill(std::vector<u32>(3, 5), "<Structure><UInt32 id=\"Size\"/></Structure>");
    Strova::Reference<Results> none = Tessaline::PrefilterByOwner(*unowned, Backwards(unowned->GetTable()));
    EXPECT_TRUE(none->rows.Empty());
    // Three input rows reserve 3 entries and 5000 reserve 1024: the first room is the smaller of
    // the input's size and 1024, even when nothing is kept.
    EXPECT_EQ(none->rows.GetCapacity(), 3u);
}

TEST_F(OwnedRecords, ANarrowOwnerColumnIsReadWithinItsField)
{
    // The owner's byte is followed by the size: a four-byte read would see 0x105.
    LogIn(5);
    Strova::Reference<NimbrelTest::TestDB> database =
        Fill({5, 6, 5}, "<Structure><UInt8 id=\"Owner\"/><UInt32 id=\"Size\"/></Structure>");
    // Confirms that the schema really gave a one-byte column; with a wider one the case would
    // prove nothing.
    ASSERT_EQ(database->GetTable().FindColumn(Nimbrel::kOwner)->GetWidth(), 1u);
    // Rows 0 and 2 belong to user 5, and the backward input puts row 2 first.
    EXPECT_EQ(Rows(*Tessaline::PrefilterByOwner(*database, Backwards(database->GetTable()))),
              (std::vector<u32>{2, 0}));
}
