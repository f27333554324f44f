// The module database over a registry whose record list the tests fill: identities against a
// Python model, the deferred rebuild on the fake loop's clock, the built-in rows, the plug-in
// merge, lookups and module creation.
#include "app/ui/modules/module_database_impl.h"
#include "app/utilities.h"
#include "engine/effects/effect_registrations.h"
#include "engine/effects/gate.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/groups/class_registry.h"
#include "engine/groups/key_split.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"
#include "engine/tests/support.h"
#include "quib/settings.h"
#include "quib/tests/library_fixture.h"
#include "strova/file/log.h"
#include "testing/captured_channel.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace Tessaline;
using Strova::u32;
using Strova::u64;
using Strova::u8;
namespace Field = Engine::PluginRecord;
using Pins = ModuleDatabase::Pins;
using Record = ModuleDatabase::Record;

// The fourth argument becomes the most significant byte, so sorted signatures are ordered by it
// first.
Pins P(u8 a, u8 b, u8 c, u8 d) { return Pins::Make(a, b, c, d); }

// The tests fill this by position, so the order of the fields matters: a new one belongs at the
// end.
struct Scan
{
    std::string path;
    u32 format = Engine::kFormatVST2.value;
    std::vector<u8> id = {1, 2, 3, 4};
    std::string vendor = "Acme";
    std::string name = "Synth";
    Pins io = P(0, 0, 1, 1);
    bool instrument = false;
    // When false, Fill leaves the format field out altogether, which is not the same as storing a
    // format of 0.
    bool hasFormat = true;
};

// The view does not own its bytes. A temporary made from a literal lasts only to the end of the
// calling expression, so a view of one must not be kept in a variable.
Strova::ArrayViewOfType<const u8> Bytes(const std::string& text)
{
    return {reinterpret_cast<const u8*>(text.data()), u32(text.size())};
}

void Fill(Strova::Data::Dynamic& record, const Scan& scan)
{
    // Widens byte by byte, which is right only for ASCII paths such as those in these tests.
    const std::wstring wide(scan.path.begin(), scan.path.end());
    Field::SetPath(record, Strova::ArrayViewOfType<const wchar_t>(std::wstring_view(wide)));
    if (scan.hasFormat) Field::SetU32(record, Field::kFormat, scan.format);
    Field::SetField(record, Field::kPluginID, {scan.id.data(), u32(scan.id.size())});
    Field::SetField(record, Field::kVendor, Bytes(scan.vendor));
    Field::SetField(record, Field::kName, Bytes(scan.name));
    Field::SetU32(record, Field::kIO, u32(scan.io.GetValue()));
    // Bit 1 marks an instrument; a single byte is stored.
    const u8 flags = scan.instrument ? 1 : 0;
    Field::SetField(record, Field::kFlags, {&flags, 1});
}

// Stores the flag as a one-byte field under the hashed key, the form in which the tests set user
// properties such as "FastRecall" and "Default".
void SetBool(Strova::Data::Dynamic& properties, const char* key, bool on)
{
    const u8 value = on ? 1 : 0;
    Field::SetField(properties, Strova::Key(std::string_view(key)), {&value, 1});
}

// Keeps only the low byte of each character, so it suits ASCII texts alone: U+0153 would come out
// as 0x53, the letter S.
std::string Narrow(const Strova::Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

// The database is not opened in SetUp, because its first build reads the scans and features. A
// test sets those first and then calls Open().
class Database : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = OpenLibrary();
        registry = &Engine::PluginRegistry::Aquire(false);
    }
    void TearDown() override
    {
        // Released in the reverse order of use: the database writes to the library's settings when
        // it goes, so the library must still be there.
        database = Strova::Reference<ModuleDatabase>();
        registry = Strova::Reference<Engine::PluginRegistry>();
        Tessaline::DropFeatures();
        library = Strova::Reference<Quib::Library>();
        LibraryFixture::TearDown();
    }
    // An unchecked cast to the implementation base, needed to reach the record list directly.
    Engine::PluginRegistryImplBase& Registry() { return static_cast<Engine::PluginRegistryImplBase&>(*registry); }
    // Replaces the whole list and sends no scan signal itself, so the tests call it before Open().
    void SetScans(const std::vector<Scan>& scans)
    {
        Registry().m_records.Clear();
        for (const Scan& scan : scans) Fill(Registry().m_records.Push(Strova::Data::Dynamic()), scan);
    }
    // The fixture's reference keeps the database alive; the returned one is valid until that
    // member is reset or replaced. The cast gives tests the implementation's own members.
    ModuleDatabaseImpl& Open()
    {
        database = &ModuleDatabaseHolder::Acquire();
        return static_cast<ModuleDatabaseImpl&>(*database);
    }
    void SetFeature(const char* name, bool on)
    {
        auto& entries = Tessaline::GetFeatures().entries;
        const u32 key = Strova::Key(std::string_view(name)).value;
        // The entries are sorted by hashed key. An existing key is changed in place and a new one
        // goes in at the position found, which keeps the order the binary search depends on.
        auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const auto& e, u32 k) { return e.first < k; });
        if (at != entries.end() && at->first == key)
            at->second = on;
        else
            entries.insert(at, {key, on});
    }
    // Builds the identity from a record filled the same way as the registry's. Vendor, name and
    // pins take no part in it, so two scans that differ only in those would collide.
    static PluginID IDOf(const Scan& scan)
    {
        Strova::Data::Dynamic record;
        Fill(record, scan);
        return ToInternalID(record);
    }

    Strova::Reference<Quib::Library> library;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Reference<ModuleDatabase> database;
};

// A model of the identities written from their description, not from the code.
constexpr const char* kIdentityModel = R"(
import sys
M = 2**32
def djb2(units, h=5381):
    for u in units: h = (h * 33 + u) % M
    return h
def signed(bs): return [b - 256 if b >= 128 else b for b in bs]
def lower(b):
    if 65 <= b <= 90 or (0xC0 <= b <= 0xDE and b != 0xD7): return b + 32
    return {0x8A: 0x9A, 0x8E: 0x9E, 0x9F: 0xFF}.get(b, b)
for line in sys.stdin:
    path, fmt, ident, vendor, name = line.rstrip('\n').split('|')
    ident = bytes.fromhex(ident); vendor = bytes.fromhex(vendor); name = bytes.fromhex(name)
    base = path.rsplit('/', 1)[-1]
    if '.' in base: base = base[:base.rfind('.')]
    h = int(fmt) if fmt else 5381
    for i in range(0, len(ident) - len(ident) % 4, 4): h = (h * 33 + int.from_bytes(ident[i:i+4], 'little')) % M
    rec = djb2(signed([lower(b) for b in vendor])) << 32 | djb2(signed(name))
    print(h << 32 | djb2([ord(c) for c in base]), rec)
)";

// Hex keeps arbitrary bytes clear of the model's "|" and newline separators. The loop variable is
// unsigned so that high bytes index correctly: 0xC9 gives digits[12] and digits[9], "c9".
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// A plug-in identity has the hash of format and ID bytes in its high half and that of the bare
// file name in its low half. A record ID has the lower-cased vendor above and the name, case kept,
// below.
TEST_F(Database, IdentitiesMatchTheModelAndTheirOwnRules)
{
    std::vector<u8> classID(16);
    // Bytes 0xF0 to 0xFF fill four whole words and all have the top bit set, so reading them as
    // signed would give a different hash.
    for (u8 i = 0; i < 16; ++i) classID[i] = u8(0xF0 + i);
    // The checks below use rows by index, so new rows belong at the end. Rows 0 and 1 differ in
    // format, ID and extension, 2 and 3 in a fifth ID byte, 5 and 6 in letter case; row 4 has
    // neither format nor extension. Row 7 has vendor bytes that adding 32 would lower wrongly:
    // 0x8A becomes 0x9A, 0x9F becomes 0xFF and 0xD7 stays. The literals after \xC9 and \xE9 are
    // split because the "c" that follows would be read as another hex digit.
    const std::vector<Scan> table = {
        {"/p/Synth.so", Engine::kFormatVST2.value, {0x11, 0x22, 0x33, 0x44}},
        {"/p/Synth.vst3", Engine::kFormatVST3.value, classID},
        {"/p/Synth.vst", Engine::kFormatVST2.value, {1, 2, 3, 4, 5}},
        {"/p/Synth.vst", Engine::kFormatVST2.value, {1, 2, 3, 4}},
        {"/q/Bare", 0, {9, 9, 9, 9}, "Acme", "Synth", P(0, 0, 1, 1), false, false},
        {"/p/Pad.so", Engine::kFormatVST2.value, {1, 2, 3, 4}, "\xC9" "cole ACME", "Pad"},
        {"/p/Pad.so", Engine::kFormatVST2.value, {1, 2, 3, 4}, "\xE9" "cole acme", "pad"},
        {"/p/Pad.so", Engine::kFormatVST2.value, {1, 2, 3, 4}, "\x8A\x9F\xD7", "\xE9t\xE9"},
    };
    std::string input;
    std::vector<std::pair<u64, u64>> ours;
    for (const Scan& scan : table)
    {
        // An absent format is sent as an empty field, on which the model starts its hash from
        // 5381.
        input += scan.path + "|" + (scan.hasFormat ? std::to_string(scan.format) : "") + "|" +
                 Hex(std::string(scan.id.begin(), scan.id.end())) + "|" + Hex(scan.vendor) + "|" + Hex(scan.name) + "\n";
        ours.push_back({IDOf(scan), PluginRecordID({scan.vendor.data(), u32(scan.vendor.size())},
                                                   {scan.name.data(), u32(scan.name.size())})});
    }
    std::istringstream model(Testing::PythonOutput(kIdentityModel, input));
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        // Reset for each row, so if the model prints too few lines the comparison is with 0 and
        // not with the previous row's numbers.
        u64 id = 0, record = 0;
        model >> id >> record;
        EXPECT_EQ(ours[i].first, id) << "row " << i;
        EXPECT_EQ(ours[i].second, record) << "row " << i;
    }
    const u32 vst2 = Engine::kFormatVST2.value;
    // One step worked by hand: the format is the starting value, and bytes 11 22 33 44 are read as
    // the little-endian word 0x44332211.
    EXPECT_EQ(ours[0].first >> 32, u32(vst2 * 33u + 0x44332211u));
    EXPECT_EQ(u32(ours[0].first), u32(ours[1].first)) << "the extension is no part of the name";
    EXPECT_NE(ours[0].first >> 32, ours[1].first >> 32);
    EXPECT_EQ(ours[2].first, ours[3].first) << "a fifth byte is ignored";
    // Without a format the hash starts from 5381; the four 9 bytes form the word 0x09090909.
    EXPECT_EQ(ours[4].first >> 32, u32(5381u * 33u + 0x09090909u));
    EXPECT_EQ(ours[5].second >> 32, ours[6].second >> 32) << "vendors differing in case";
    EXPECT_NE(u32(ours[5].second), u32(ours[6].second)) << "names differing in case";

    const u32 gate = Engine::Gate::kClass.classID.value;
    // Built-ins use the key of "Internal" where a plug-in has its format, and the class ID as the
    // only word. The low half is 5381, the hash of an empty name. The sum wraps in 32 bits before
    // it is widened and shifted.
    EXPECT_EQ(BuiltinPluginID(Engine::Gate::kClass.classID), u64(Strova::Key("Internal").value * 33u + gate) << 32 | 5381u);
}

TEST(Pins, FitIsByteByByte)
{
    // Each byte of the first signature must reach its counterpart in the second. The next case
    // fails on the second byte alone, 0 against 1, though the other three are large enough.
    EXPECT_TRUE(Fits(P(1, 0, 1, 2), P(1, 0, 1, 1)));
    EXPECT_FALSE(Fits(P(1, 0, 1, 2), P(0, 1, 0, 0)));
    // Read as signed bytes, 200 would be -56 and fall short of 100.
    EXPECT_TRUE(Fits(P(0, 0, 0, 200), P(0, 0, 0, 100))) << "bytes compare unsigned";

    ModuleDatabase::Versions versions;
    // Equal signatures are both kept, so the list can hold two plug-ins of the same shape. The
    // order 3, 1, 2 comes from the fourth byte: 2 sorts after 1 although its third byte is lower.
    versions.Insert(P(0, 0, 1, 1), 1);
    versions.Insert(P(0, 0, 0, 2), 2);
    versions.Insert(P(0, 0, 1, 1), 3);
    ASSERT_EQ(versions.GetSize(), 3u);
    EXPECT_EQ(versions.GetValue(0), 3u) << "the later of two equal signatures comes first";
    EXPECT_EQ(versions.GetValue(1), 1u);
    EXPECT_EQ(versions.GetValue(2), 2u) << "audioOut is the most significant byte";
}

TEST(Records, MoveLeavesTheSourceEmptyAndCopyIsDeep)
{
    Record a;
    a.id = 7;
    a.origin = 1;
    a.typeFlags = 2;
    a.favourite = 0;
    a.name = Strova::ArrayViewOfType<const wchar_t>(L"Synth");
    a.versions.Insert(P(0, 0, 1, 1), 9);
    Record copy(a);
    // The copy is changed before the original is checked, so storage shared between the two would
    // show.
    copy.name = Strova::ArrayViewOfType<const wchar_t>(L"Other");
    copy.versions.Clear();
    EXPECT_EQ(Narrow(a.name), "Synth");
    EXPECT_EQ(a.versions.GetSize(), 1u);
    Record moved(std::move(a));
    EXPECT_EQ(Narrow(moved.name), "Synth");
    EXPECT_EQ(moved.versions.GetSize(), 1u);
    // The moved-from record is read on purpose: being empty afterwards is a rule of Record, which
    // C++ alone would not promise.
    EXPECT_TRUE(a.name.Empty());
    EXPECT_TRUE(a.versions.Empty());
}

TEST_F(Database, FilterTargetVersionPrefersTheWantedKindThenAnyFitThenTheDefault)
{
    const Scan instrument{"/p/Duo.so", Engine::kFormatVST2.value, {1, 1, 1, 1}, "Acme", "Duo", P(1, 0, 0, 1), true};
    const Scan effect{"/p/Duo.vst3", Engine::kFormatVST3.value, {2, 2, 2, 2}, "Acme", "Duo", P(0, 0, 1, 1), false};
    SetScans({instrument, effect});
    ModuleDatabaseImpl& db = Open();
    // Same vendor and name, so both scans land in one record with two versions.
    const Record* duo = db.GetRecordByPluginID(IDOf(instrument), nullptr);
    ASSERT_NE(duo, nullptr);
    ASSERT_EQ(duo->versions.GetSize(), 2u);
    // Both versions reach (0, 0, 0, 1), so here the last argument alone decides: true asks for an
    // effect, false for an instrument.
    const Strova::Array<Pins> target = {P(0, 0, 0, 1)};
    EXPECT_EQ(FilterTargetVersion(*duo, target, false), IDOf(instrument));
    EXPECT_EQ(FilterTargetVersion(*duo, target, true), IDOf(effect));
    // Only the instrument fits: wanting an effect still gets it, from the second pass.
    EXPECT_EQ(FilterTargetVersion(*duo, {P(1, 0, 0, 1)}, true), IDOf(instrument));
    // Nothing fits, or no targets: the record's default version (the VST2 one).
    EXPECT_EQ(FilterTargetVersion(*duo, {P(4, 4, 4, 4)}, true), IDOf(instrument));
    EXPECT_EQ(FilterTargetVersion(*duo, Strova::Array<Pins>(), true), IDOf(instrument));
}

TEST_F(Database, FastRecallFollowsTheMergedPropertyAndNeedsTheDatabase)
{
    const Scan scan{"/p/Quick.so", Engine::kFormatVST2.value, {5, 6, 7, 8}, "Acme", "Quick"};
    SetScans({scan});
    const u8 id[4] = {5, 6, 7, 8};
    const auto path = Strova::ArrayViewOfType<const wchar_t>(L"/other/Quick.dll");
    // Asked before the database exists, the answer is no, and asking must not create it.
    EXPECT_FALSE(Engine::AllowFastRecall(path, Engine::kFormatVST2, {id, 4}));
    EXPECT_FALSE(ModuleDatabaseHolder::IsAwake()) << "asking does not build the database";
    ModuleDatabaseImpl& db = Open();
    EXPECT_FALSE(Engine::AllowFastRecall(path, Engine::kFormatVST2, {id, 4}));
    // The user's set is written directly, and lookups see it only after a rebuild has merged it
    // with the scan record.
    SetBool(db.userProperties.Retrieve(IDOf(scan)), "FastRecall", true);
    // Rebuilds at once, without waiting for a tick of the clock.
    ModuleDatabaseImpl::DoRebuild(&db);
    EXPECT_TRUE(Engine::AllowFastRecall(path, Engine::kFormatVST2, {id, 4})) << "folder and extension aside";
    // The format is part of the identity, so the same file name and ID under VST3 is another
    // plug-in, with no such mark.
    EXPECT_FALSE(Engine::AllowFastRecall(path, Engine::kFormatVST3, {id, 4}));
}

TEST_F(Database, RequestsWithinOneTickCostOneRebuild)
{
    SetScans({});
    ModuleDatabaseImpl& db = Open();
    int changes = 0;
    // Attached after Open(), as is the log capture below, so the first build is not counted.
    Strova::SignalListener<> counting(db.GetChangeSignal(), [&] { ++changes; });
    Testing::CapturedChannel log(Strova::File::log);
    // Two requests come through the registry's signal and a third directly; all three must share
    // one rebuild.
    registry->GetSignal().Notify(Engine::PluginRegistry::kScanStarted);
    registry->GetSignal().Notify(Engine::PluginRegistry::kScanFinished);
    db.QueueRebuild<ModuleDatabaseImpl::kOwnEdits>(0);
    EXPECT_EQ(changes, 0) << "deferred to the clock";
    Tick();
    EXPECT_EQ(changes, 1);
    Tick(3);
    EXPECT_EQ(changes, 1) << "the listener left the clock list";
    EXPECT_EQ(log.Count("ModuleDatabaseImpl REBUILD"), 1);
    db.QueueRebuild<ModuleDatabaseImpl::kOwnEdits>(0);
    Tick();
    EXPECT_EQ(changes, 2) << "a later request rebuilds again";
}

TEST_F(Database, BuiltinRowsAndTheirVersionRanges)
{
    SetScans({});
    ModuleDatabaseImpl& db = Open();
    struct Range
    {
        const Engine::Class& type;
        u32 count;
        Pins first, last;
    };
    // Count, first and last together pin down each range: the Xfade runs from 2 to 31 inputs,
    // which makes 30 versions, while the Mixer starts at 1 and has 31.
    const Range ranges[] = {
        {Engine::Mixer::kClass, 31, P(0, 0, 1, 1), P(0, 0, 31, 1)},
        {Engine::kXfadeClass, 30, P(0, 0, 2, 1), P(0, 0, 31, 1)},
        {Engine::kBandSplitClass, 2, P(0, 0, 1, 2), P(0, 0, 1, 3)},
        {Engine::KeySplit::kClass, 31, P(1, 1, 0, 0), P(1, 31, 0, 0)},
        {Engine::Gate::kClass, 1, P(0, 0, 1, 1), P(0, 0, 1, 1)},
    };
    for (const Range& range : ranges)
    {
        const PluginID p = BuiltinPluginID(range.type.classID);
        const Record* record = db.GetRecordByPluginID(p, nullptr);
        ASSERT_NE(record, nullptr) << Narrow(Strova::Array<wchar_t>(range.type.name));
        EXPECT_EQ(record->id, BuiltinRecordID(range.type.name));
        EXPECT_EQ(record->versions.GetSize(), range.count);
        EXPECT_EQ(record->versions.GetKey(0), range.first);
        EXPECT_EQ(record->versions.GetLast().key, range.last);
        // The versions of a built-in share one identity; only the signature tells them apart.
        for (const auto& version : record->versions) EXPECT_EQ(version.value, p);
        EXPECT_EQ(record->origin, 0);
        EXPECT_EQ(Narrow(record->vendor), "Morvaine");
        EXPECT_EQ(*db.builtinClasses.SearchValue(p), range.type.classID);
    }
    const Record* gate = db.GetRecordByPluginID(BuiltinPluginID(Engine::Gate::kClass.classID), nullptr);
    EXPECT_EQ(Narrow(gate->category), "Dynamics");
    // Flag 2 stands for an effect and 1 for an instrument, as the merge test below shows; a
    // built-in has origin 0 and a plug-in 1.
    EXPECT_EQ(gate->typeFlags, 2);
}

TEST_F(Database, BetaFeatureRowsFollowTheFeatureAtTheNextRebuild)
{
    SetScans({});
    // Set before Open(), so the first build already leaves the row out.
    SetFeature("Saturator", false);
    ModuleDatabaseImpl& db = Open();
    const PluginID saturator = BuiltinPluginID(Engine::kSaturatorClass.classID);
    EXPECT_EQ(db.GetRecordByPluginID(saturator, nullptr), nullptr);
    SetFeature("Saturator", true);
    // Changing the feature does not touch the records by itself; the row appears with the rebuild
    // queued next.
    EXPECT_EQ(db.GetRecordByPluginID(saturator, nullptr), nullptr);
    db.QueueRebuild<ModuleDatabaseImpl::kOwnEdits>(0);
    Tick();
    EXPECT_NE(db.GetRecordByPluginID(saturator, nullptr), nullptr);
}

TEST_F(Database, PluginFormsMergeIntoOneRecordAndUserVendorMovesAVersion)
{
    const Scan vst2{"/p/Twin.so", Engine::kFormatVST2.value, {1, 2, 3, 4}, "Acme", "Twin", P(1, 0, 0, 1), true};
    // The vendor differs only in case, which the record ID ignores, so both forms share one
    // record. Their file names and formats differ, and so do their identities.
    const Scan vst3{"/p/Twin.vst3", Engine::kFormatVST3.value, {4, 3, 2, 1}, "ACME", "Twin", P(0, 0, 1, 1), false};
    SetScans({vst2, vst3});
    ModuleDatabaseImpl& db = Open();
    const Record* twin = db.GetRecordByPluginID(IDOf(vst2), nullptr);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin, db.GetRecordByPluginID(IDOf(vst3), nullptr));
    EXPECT_EQ(twin->versions.GetSize(), 2u);
    EXPECT_EQ(twin->typeFlags, 3) << "an instrument version and an effect version";
    EXPECT_EQ(twin->origin, 1);
    EXPECT_EQ(Narrow(twin->vendor), "Acme") << "the first version names the record";

    // The edit is stored under the plug-in identity, which does not depend on the vendor, so it
    // still finds its plug-in once the vendor has changed. The record ID does depend on it, which
    // moves this version to a record of its own.
    Field::SetField(db.userProperties.Retrieve(IDOf(vst3)), Field::kVendor, Bytes("Other"));
    ModuleDatabaseImpl::DoRebuild(&db);
    // Both are looked up again, not reached through the earlier pointer, since the rebuild
    // regroups the versions.
    const Record* moved = db.GetRecordByPluginID(IDOf(vst3), nullptr);
    const Record* kept = db.GetRecordByPluginID(IDOf(vst2), nullptr);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(kept, moved);
    EXPECT_EQ(Narrow(moved->vendor), "Other");
    EXPECT_EQ(moved->versions.GetSize(), 1u);
    EXPECT_EQ(kept->versions.GetSize(), 1u);
    // With the effect version gone, the flags are worked out again and fall from 3 to 1.
    EXPECT_EQ(kept->typeFlags, 1);
    EXPECT_EQ(Field::GetFormat(db.GetProperties(IDOf(vst3))), Engine::kFormatVST3.value)
        << "the user's set overlays the scan record";
    EXPECT_TRUE(db.GetProperties(12345).GetSize() == 0);
}

// Vendor, name and category arrive as UTF-8 from the scan and the user's edits: the record reads
// them as characters, so the browser and the menus show the accents.
TEST_F(Database, RecordsReadAccentedTextsAsUTF8)
{
    const Scan scan{"/p/Creme.so", Engine::kFormatVST2.value, {7, 7, 7, 7}, "S\xc5\x93ur \xc3\x89lectronique",
                    "Cr\xc3\xa8me \xe2\x99\xaa"};
    SetScans({scan});
    ModuleDatabaseImpl& db = Open();
    // The scan has no category, so this one comes from the user's set and covers the second source
    // of text.
    Field::SetField(db.userProperties.Retrieve(IDOf(scan)), Strova::Key("Category"), Bytes("R\xc3\xa9verb"));
    ModuleDatabaseImpl::DoRebuild(&db);
    const Record* record = db.GetRecordByPluginID(IDOf(scan), nullptr);
    ASSERT_NE(record, nullptr);
    // Compared as wide text, because Narrow would cut U+0153 down to one byte. The two bytes C5 93
    // must arrive as that single character.
    EXPECT_EQ(std::wstring(record->vendor.begin(), record->vendor.end()), L"S\u0153ur \u00c9lectronique");
    EXPECT_EQ(std::wstring(record->name.begin(), record->name.end()), L"Cr\u00e8me \u266a");
    EXPECT_EQ(std::wstring(record->category.begin(), record->category.end()), L"R\u00e9verb");
}

TEST_F(Database, ListingsGroupVendorsWithoutCaseAndNamesWithIt)
{
    // "pad" and "Pad" are separate records because names keep their case, while "Acme" and "ACME"
    // fall into one vendor group.
    const std::vector<Scan> scans = {
        {"/p/One.so", Engine::kFormatVST2.value, {1, 0, 0, 0}, "Acme", "One"},
        {"/p/Two.so", Engine::kFormatVST2.value, {2, 0, 0, 0}, "ACME", "Two"},
        {"/p/Pad.so", Engine::kFormatVST2.value, {3, 0, 0, 0}, "Acme", "pad"},
        {"/p/Pad2.so", Engine::kFormatVST2.value, {4, 0, 0, 0}, "Acme", "Pad"},
    };
    SetScans(scans);
    ModuleDatabaseImpl& db = Open();
    const auto byID = db.GetRecordsByID(0, db.nullRecord, {});
    EXPECT_EQ(byID.GetSize(), db.records.GetSize()) << "mask 0 passes every record";
    const auto groups = db.GetRecordsByGroup(0, db.nullRecord, {}, false);
    const auto* acme = groups.SearchValue(Strova::Array<wchar_t>(L"acme"));
    ASSERT_NE(acme, nullptr);
    ASSERT_EQ(acme->GetSize(), 4u);
    // The group's text is that of the first record entered, in record-ID order.
    const Record* first = nullptr;
    // The four record IDs share their high half, so the hash of the name decides which comes first
    // and whether the group reads "Acme" or "ACME". The test looks this up and does not assume a
    // spelling.
    for (const auto& item : db.records)
        if (item.value.origin == 1 && !first) first = &item.value;
    const Strova::s32 at = groups.Search(Strova::Array<wchar_t>(L"ACME"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(Narrow(groups.GetKey(u32(at))), Narrow(first->vendor));
    std::vector<std::string> names;
    for (const auto& item : *acme) names.push_back(Narrow(item.key));
    // Names sort by character code, capitals before small letters, which puts "pad" last.
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Pad", "Two", "pad"}));

    const auto* morvaine = groups.SearchValue(Strova::Array<wchar_t>(L"Morvaine"));
    ASSERT_NE(morvaine, nullptr);
    const auto categories = db.GetRecordsByGroup(0, db.nullRecord, {}, true);
    ASSERT_NE(categories.SearchValue(Strova::Array<wchar_t>(L"Mixing")), nullptr);
    EXPECT_NE(categories.SearchValue(Strova::Array<wchar_t>(L"")), nullptr) << "an empty category is one group";

    // An unknown ID returns the very fallback passed in, be it a record or null.
    EXPECT_EQ(db.GetRecordByID(1, &db.nullRecord), &db.nullRecord);
    EXPECT_EQ(db.GetRecordByPluginID(1, nullptr), nullptr);
    EXPECT_EQ(db.GetRecordByID(first->id, nullptr), first);
}

TEST_F(Database, DefaultVersionPrefersVst2UnlessAnotherIsMarked)
{
    const Scan vst3{"/p/Fx.vst3", Engine::kFormatVST3.value, {7, 7, 7, 7}, "Acme", "Fx", P(0, 0, 1, 1)};
    // The fourth pin is 2 against the VST3 form's 1, so this version sorts second. The default
    // must therefore come from the format and not from the position.
    const Scan vst2{"/p/Fx.so", Engine::kFormatVST2.value, {8, 8, 8, 8}, "Acme", "Fx", P(0, 0, 1, 2)};
    SetScans({vst3, vst2});
    ModuleDatabaseImpl& db = Open();
    const Record* fx = db.GetRecordByPluginID(IDOf(vst2), nullptr);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->versions.GetValue(0), IDOf(vst3)) << "table order puts the VST3 version first";
    EXPECT_EQ(db.GetDefaultVersion(*fx), IDOf(vst2));
    // The user's mark outweighs the preference for VST2, once a rebuild has taken it in.
    SetBool(db.userProperties.Retrieve(IDOf(vst3)), "Default", true);
    ModuleDatabaseImpl::DoRebuild(&db);
    fx = db.GetRecordByPluginID(IDOf(vst2), nullptr);
    EXPECT_EQ(db.GetDefaultVersion(*fx), IDOf(vst3));
    const Record* mixer = db.GetRecordByPluginID(BuiltinPluginID(Engine::Mixer::kClass.classID), nullptr);
    EXPECT_EQ(db.GetDefaultVersion(*mixer), BuiltinPluginID(Engine::Mixer::kClass.classID));
    // A record without versions has no default, and the answer is identity 0.
    EXPECT_EQ(db.GetDefaultVersion(db.nullRecord), 0u);
}

TEST_F(Database, CreateModuleMakesBuiltinsFromTheFactoryAndPluginsThroughTheHost)
{
    SetScans({});
    ModuleDatabaseImpl& db = Open();
    EngineTest::Patch patch;
    const PluginID gate = BuiltinPluginID(Engine::Gate::kClass.classID);
    // A known built-in whose class is not registered gives null; it does not fall through to the
    // plug-in path.
    EXPECT_TRUE(db.CreateModule(*patch.network, gate).IsNull()) << "no factory, no module of another class";
    // The factory belongs to this network, so registering here makes the same call succeed.
    Engine::RegisterEffectModules(Engine::AquireModuleFactory(*patch.network).GetValue());
    const Strova::Reference<Zove::Module> made = db.CreateModule(*patch.network, gate);
    ASSERT_FALSE(made.IsNull());
    auto& module = static_cast<Engine::Module&>(*made);
    EXPECT_EQ(module.GetClass().classID, Engine::Gate::kClass.classID);

    // This identity is neither a built-in nor in the empty scan list, yet a module comes back: the
    // caller gets a plug-in object and not null.
    const Strova::Reference<Zove::Module> hosted = db.CreateModule(*patch.network, 0x1234);
    ASSERT_FALSE(hosted.IsNull());
    EXPECT_NE(dynamic_cast<Engine::Plugin*>(&*hosted), nullptr) << "an unknown identity is a plug-in";
}
} // namespace

namespace
{
TEST_F(Database, QuittingWithQueuedThumbnailsAsksTheNextStartAgain)
{
    SetScans({});
    ModuleDatabaseImpl& first = Open();
    EXPECT_FALSE(first.thumbnailsWanted) << "an absent flag reads as false";
    EXPECT_EQ(Narrow(first.imagesFolder), home.Native("support/Morvaine/Tessaline/images/"));
    EXPECT_TRUE(std::filesystem::is_directory(home.Native("support/Morvaine/Tessaline/images")));
    // One waiting entry is enough; what matters is that the queue is not empty when the database
    // goes.
    first.thumbnailQueue.Retrieve(1) = Strova::Array<wchar_t>(L"/images/0100000000000000");
    // Drops the last reference, which destroys the database and leaves "first" dangling; it must
    // not be used from here on.
    database = Strova::Reference<ModuleDatabase>();
    ASSERT_FALSE(ModuleDatabaseHolder::IsAwake());
    // The default passed is false, so true can only come from a flag stored as the database
    // closed. The new database opened below reads it back.
    EXPECT_TRUE(Quib::Detail::GetFlag(library->GetSettings(), Strova::Key(u32(0x22ABDBADu)), false));
    EXPECT_TRUE(Open().thumbnailsWanted);
}
} // namespace
