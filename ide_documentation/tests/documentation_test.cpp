// The documentation database's extension (the listing filter, the symbol names, the filter
// setting) and the tags file, over a database of the documentation schema whose items live in
// its table.
#include "platform/panels/panels.h"
#include "ide_documentation/tests/documentation_fixture.h"
#include "testing/captured_channel.h"

#include <optional>

namespace DocumentationTest
{
namespace
{
using namespace Strova;
using NimbrelTest::Narrow;
using Creator::Documentation;
using Table = Quib::Database::Table;
using CView = ArrayViewOfType<const char>;

// The third field is the index flag and the last holds the tags. A record is listed only if its
// flag is set and its namespace is listed, so kOperator (flag 0 in RAZ) and kHidden (flag 1 in
// System) each fail one half of that rule.
const Symbol kPrint{{"Core"}, "Print", 1, {}};
const Symbol kDetail{{"RAZ", "Detail"}, "Name", 1, {"ui"}};
const Symbol kHidden{{"System"}, "Hidden", 1, {}};
const Symbol kOperator{{"RAZ"}, "opAdd", 0, {}};
const Symbol kDeep{{"RAZ", "A", "B"}, "Deep", 1, {}};

TEST_F(DocumentationTest, ListsIndexedRecordsOfListedNamespacesAndNamesEveryRecord)
{
    Make({kPrint, kDetail, kHidden, kOperator, kDeep});
    // The expected order is the order in which Make was given the records. RAZ::Detail and
    // RAZ::A::B pass along with RAZ.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Print", "Name", "Deep"}));
    // The low 32 bits of a symbol value are its namespace key, so masking off the rest leaves the
    // value that the next check gets from Key("Core").
    EXPECT_EQ(Creator::MakeSymbolValue(Key(""), Key("x")) & 0xFFFFFFFFu, 0x7C83B42Eu) << "the empty namespace is Core";
    EXPECT_EQ(Key("Core").value, 0x7C83B42Eu);
    EXPECT_EQ(Full(kPrint), "Print") << "Core stays out of full names";
    EXPECT_EQ(Full(kDetail), "RAZ::Detail::Name");
    EXPECT_EQ(Full(kDeep), "RAZ::A::B::Deep");
    EXPECT_EQ(Full(kHidden), "System::Hidden") << "a hidden record still resolves as a link";
    EXPECT_EQ(Full(kOperator), "RAZ::opAdd");
    // A value that no record has gives the placeholder text, while Core's own key gives an empty
    // text, because Core is dropped from full names and nothing is left.
    EXPECT_EQ(Narrow(Extension().GetFullSymbol(0x1234).GetView()), "{noinfo}");
    EXPECT_EQ(Narrow(Extension().GetFullSymbol(Key("Core").value).GetView()), "") << "a link to Core itself";
    const Documentation::Entry* entry = Extension().FindEntry(SymbolOf(kDetail));
    ASSERT_TRUE(entry);
    EXPECT_EQ(Narrow(entry->Get<2>().GetView()), "Name");
    EXPECT_NE(entry->Get<0>(), 0u) << "the record's unique id";
}

TEST_F(DocumentationTest, TheFirstStartsKeysStayAndShortParameterBytesAreDropped)
{
    std::vector<Key> first = {Key("Core"), Key("RAZ")};
    // This start has to come before Make, whose own start passes System. If the later keys won,
    // the listing would hold Hidden instead of Print and Name.
    Creator::StartDocumentationServer(ArrayViewOfType<const Key>(first.data(), 2));
    Make({kPrint, kDetail, kHidden}, {Key("System")});
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Print", "Name"})) << "the second start's keys have no effect";

    // Parameters are read as four-byte keys, low byte first: 2E B4 83 7C becomes 0x7C83B42E, the
    // key of Core. The last two bytes do not fill a key, so the list ends up with one entry and
    // not two.
    const u8 bytes[6] = {0x2E, 0xB4, 0x83, 0x7C, 1, 2};
    Reference<Nimbrel::Extension> made = Documentation::Create(*database, ArrayViewOfType<const u8>(bytes, 6));
    const Documentation& documentation = static_cast<const Documentation&>(*made);
    ASSERT_EQ(documentation.namespaces.GetSize(), 1u);
    EXPECT_EQ(documentation.namespaces[0], Key("Core"));
}

TEST_F(DocumentationTest, FilterNoGroupListsOnlyUntaggedRecordsAndIsOneSettingsByte)
{
    Make({kPrint, kDetail});
    // Nothing is stored until the filter is first set. Switching it off later writes a zero byte
    // and does not remove the setting, so the two states can be told apart.
    EXPECT_TRUE(FilterSetting().empty());
    Extension().SetFilterNoGroup(true);
    EXPECT_EQ(FilterSetting(), std::vector<u8>{2});
    // kDetail carries the tag "ui" and drops out, while kPrint has no tags and stays.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Print"}));
    Extension().SetFilterNoGroup(false);
    EXPECT_EQ(FilterSetting(), std::vector<u8>{0});
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Print", "Name"}));

    // A new extension reads the setting.
    Extension().SetFilterNoGroup(true);
    // The parameters are empty, so the 2 found in the new extension's flags can only come from the
    // stored setting.
    Reference<Nimbrel::Extension> made = Documentation::Create(*database, {});
    EXPECT_EQ(static_cast<const Documentation&>(*made).filterFlags, 2);
}

TEST_F(DocumentationTest, ExportedTagsReadBackAsTheyWere)
{
    // The three records cover no tag, one tag and two tags. All three must be in the file, the
    // untagged one included, or the count of ids below would not be 3.
    Make({kPrint, kDetail, {{"RAZ"}, "Two", 1, {"a", "b"}}});
    const Array<u8> file = Extension().WriteTags();
    Testing::TempFolder folder("doc-tags");
    const std::string path = folder("tags.txt");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file. Binary mode keeps the bytes as WriteTags made them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    // Each id is 16 lower-case hexadecimal digits.
    Testing::PythonRun r = Testing::RunPython(
        "import re,sys\nt=open(sys.argv[1]).read()\nids=re.findall(r'id\\s*[:=]\\s*\"?([0-9A-Za-z]*)', t)\n"
        "print(len(ids), all(re.fullmatch('[0-9a-f]{16}', i) for i in ids))",
        {}, {path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The count is checked along with the pattern because Python's all() is also true for an empty
    // list: a file without ids would print "0 True".
    EXPECT_EQ(r.out, "3 True\n") << std::string(file.begin(), file.end());
    EXPECT_NE(std::string(file.begin(), file.end()).find(IdOf(kDetail)), std::string::npos);

    // Changed in between, then imported back.
    Extension().ReadTags(Text("$1: { id: \"" + IdOf(kDetail) + "\"; tags: \"other\"; };\n").GetView());
    // Tags puts a bar after each tag, so "[other|]" is exactly one tag. The import replaced "ui"
    // and did not add to it.
    EXPECT_EQ(Tags("Name"), "[other|]");
    Extension().ReadTags(file.GetView());
    EXPECT_EQ(Tags("Print"), "[]");
    EXPECT_EQ(Tags("Name"), "[ui|]");
    EXPECT_EQ(Tags("Two"), "[a|b|]");
}

TEST_F(DocumentationTest, ImportSplitsAtEveryCommaAndSkipsShortIds)
{
    // One and Empty start with tags that must be gone afterwards, which separates replacing and
    // clearing from merely adding.
    const Symbol kOne{{"RAZ"}, "One", 1, {"old"}}, kThree{{"RAZ"}, "Three", 1, {}}, kEmpty{{"RAZ"}, "Empty", 1, {"gone"}};
    Make({kOne, kThree, kEmpty, kPrint});
    // Nodes are named by dollar keys, as the export names them: a plain name would be read as the id.
    const std::string text = "$1: { id: \"" + IdOf(kThree) + "\"; tags: \"x,,y\"; };\n"
                             "$2: { id: \"" + IdOf(kOne) + "\"; tags: \"x,\"; };\n"
                             "$3: { id: \"" + IdOf(kEmpty) + "\"; tags: \"\"; };\n"
                             "$4: { id: \"" + IdOf(kPrint).substr(0, 14) + "\"; tags: \"short\"; };\n";
    Extension().ReadTags(Text(text).GetView());
    // "x,,y" is cut at both commas into "x", an empty tag and "y", each followed by a bar. A comma
    // at the very end, as in "x,", adds no empty tag.
    EXPECT_EQ(Tags("Three"), "[x||y|]") << "three tags, the middle one empty";
    EXPECT_EQ(Tags("One"), "[x|]");
    EXPECT_EQ(Tags("Empty"), "[]") << "an empty text clears";
    // Fourteen hexadecimal digits make 7 bytes, one short of a full id, so the node is passed over
    // although its digits match the start of a real one.
    EXPECT_EQ(Tags("Print"), "[]") << "an id of fewer than 8 bytes is skipped";
}

TEST_F(DocumentationTest, WithFilterNoGroupAnImportReachesOnlyUntaggedRecords)
{
    Make({kPrint, kDetail});
    Extension().SetFilterNoGroup(true);
    const std::string text = "$1: { id: \"" + IdOf(kPrint) + "\"; tags: \"new\"; };\n"
                             "$2: { id: \"" + IdOf(kDetail) + "\"; tags: \"new\"; };\n";
    Extension().ReadTags(Text(text).GetView());
    // kPrint has no tags when the import runs, so the filter lets it through, even though its new
    // tag means it no longer meets the filter afterwards.
    EXPECT_EQ(Tags("Print"), "[new|]");
    EXPECT_EQ(Tags("Name"), "[ui|]") << "hidden by the filter: not reached";
}
// The options menu's export and import, through the desktop's file dialogs (a fake that answers
// in order and cancels once it runs out).
class TagsDialogTest : public DocumentationTest
{
protected:
    // The base fixture comes first. The backend is a process-wide pointer to this fixture's own
    // member, so it must not outlive the test.
    void SetUp() override
    {
        DocumentationTest::SetUp();
        toolkit.emplace();
        Platform::Panels::SetBackend(&dialogs);
    }
    void TearDown() override
    {
        // Clears the pointer while dialogs still exists; otherwise later tests would reach a
        // destroyed fake. The rest is undone in the reverse order of SetUp.
        Platform::Panels::SetBackend(nullptr);
        toolkit.reset();
        DocumentationTest::TearDown();
    }
    // Queues the answer for one dialog only. A test that opens a dialog without calling this first
    // gets a cancelled one.
    void Choose(const std::string& path) { dialogs.answers.push_back({true, path}); }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The empty braces make the end-of-stream iterator. A file that cannot be opened reads as
        // an empty string, not as an error.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Held in an optional so that it is built after the base SetUp and destroyed before the base
    // TearDown, which a plain member could not do.
    std::optional<Toolkit> toolkit;
    Platform::Panels::Fake dialogs;
};

TEST_F(TagsDialogTest, ExportSavesTheTagsFileWhereChosenAndImportAppliesTheChosenFile)
{
    Make({kPrint, kDetail});
    const std::string path = Home("tags.txt");
    Extension().ExportTags();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(int(dialogs.requests[0].kind), int(Platform::Panels::Kind::kSave));
    EXPECT_EQ(dialogs.requests[0].title, "Export Tags");
    EXPECT_EQ(dialogs.requests[0].types, std::vector<std::string>{"txt"});
    EXPECT_FALSE(std::filesystem::exists(path)) << "cancelled: nothing written";

    Choose(path);
    Extension().ExportTags();
    const Array<u8> written = Extension().WriteTags();
    // No tag changed since the export, so a fresh WriteTags must give the same bytes as the saved
    // file.
    EXPECT_EQ(Read(path), std::string(reinterpret_cast<const char*>(written.GetData()), written.GetSize()));

    // Another file's tags, imported.
    const std::string other = Home("other.txt");
    // The plus signs bind tighter than the stream operator, so the whole text is joined first. The
    // temporary stream then closes, and the file is complete before the import reads it.
    std::ofstream(other, std::ios::binary) << "$1: { id: \"" + IdOf(kPrint) + "\"; tags: \"io,ui\"; };\n";
    Extension().ImportTags();
    EXPECT_EQ(Tags("Print"), "[]") << "cancelled: nothing read";
    Choose(other);
    Extension().ImportTags();
    // Four dialogs so far: a cancelled export, an export, a cancelled import and an import.
    // Cancelled ones are recorded too, which puts the last import at index 3.
    ASSERT_EQ(dialogs.requests.size(), 4u);
    EXPECT_EQ(int(dialogs.requests[3].kind), int(Platform::Panels::Kind::kOpen));
    EXPECT_EQ(dialogs.requests[3].title, "Import");
    EXPECT_EQ(dialogs.requests[3].types, std::vector<std::string>{"txt"});
    EXPECT_EQ(Tags("Print"), "[io|ui|]");
    EXPECT_EQ(Tags("Name"), "[ui|]") << "not in the file: kept";

    // The export file read back restores the tags it held.
    Choose(path);
    Extension().ImportTags();
    // The file was saved while Print had no tags, and it lists Print all the same, so importing it
    // removes "io" and "ui" again.
    EXPECT_EQ(Tags("Print"), "[]");
    EXPECT_EQ(Tags("Name"), "[ui|]");
}

TEST_F(TagsDialogTest, AnExportThatCannotBeWrittenIsLogged)
{
    Make({kDetail});
    Testing::CapturedChannel log(Nimbrel::log);
    Choose(Home("no-such-folder/tags.txt"));
    Extension().ExportTags();
    // Count runs over everything captured since the channel was set up, so it must still be 1
    // after the successful export below.
    EXPECT_EQ(log.Count("could not write"), 1);
    Choose(Home("tags.txt"));
    Extension().ExportTags();
    EXPECT_EQ(log.Count("could not write"), 1) << "a write that went through says nothing";
    // The log names the file as it is written, in UTF-8.
    Choose(Home("n\xC3\xB6-such-\xE2\x82\xAC/tags.txt"));
    Extension().ExportTags();
    // This folder does not exist either, so the export fails and its path is logged. The two
    // non-ASCII characters take two and three bytes in UTF-8 and must come through unchanged.
    EXPECT_EQ(log.Count("n\xC3\xB6-such-\xE2\x82\xAC/tags.txt"), 1);
}

TEST(DocumentationPanel, RegistersAtStartUpAsDocumentationWithOrderZero)
{
    const IDE::Detail::ConsolePanelCtr* found = nullptr;
    for (const IDE::Detail::ConsolePanelCtr* c = IDE::Detail::ConsolePanelCtr::First(); c; c = c->next)
        if (Narrow(c->name) == "Documentation") found = c;
    // The loop keeps the last entry with this name, so a second panel registered under it further
    // down the list would fail this comparison. Passing it also means found is not null below.
    ASSERT_EQ(found, &Creator::kDocumentationPanelCtr);
    EXPECT_EQ(found->order, 0);
}
TEST_F(WriterTest, ListsOrdinaryFunctionsAndTypesButNotOperatorsIteratorsOrInstances)
{
    Write();
    EXPECT_EQ(IndexFlags("RAZ::Draw"), 1);
    EXPECT_EQ(IndexFlags("RAZ::opAdd"), 0);
    EXPECT_EQ(IndexFlags("RAZ::Point"), 1);
    EXPECT_EQ(IndexFlags("Int32Iterator"), 0);
    EXPECT_EQ(IndexFlags("Fn@Int32"), 0) << "a concrete template instance";
    EXPECT_EQ(IndexFlags("RAZ::A::B::Deep"), 1) << "a four-part namespace keeps three parts";
    // The function is declared in RAZ::A::B::C, and its record is filed under the first three
    // parts. The full four-part name therefore has no row, which RowOf reports as -1.
    EXPECT_EQ(RowOf("RAZ::A::B::C::Deep"), -1);
}

TEST_F(WriterTest, OverloadsShareOneRecordAndMethodsOneEntry)
{
    Write();
    Reference<Data::Dynamic> draw = Info("RAZ::Draw");
    const Data::Dynamic* signatures = File::PropertySheet::Format::FindChild(*draw, Key("signatures"));
    ASSERT_TRUE(signatures);
    // Both overloads of Draw are children of one "signatures" node in a single record, so a new
    // overload adds a child and not a record.
    EXPECT_EQ(Children(*signatures), 2u);

    Reference<Data::Dynamic> type = Info("RAZ::Point");
    Object* methods = nullptr;
    type->OnQueryObject(Address(File::PropertySheet::BytesObject::GetTypeIndex(), Key("methods")), methods);
    ASSERT_TRUE(methods);
    // An entry takes eight bytes, so a second one for the same method name would make this 16.
    EXPECT_EQ(static_cast<File::PropertySheet::BytesObject*>(methods)->GetValue().GetSize(), 8u) << "one entry for Move";
    EXPECT_GE(RowOf("RAZ::Point::Move"), 0) << "a method lives in its type's namespace";

    Reference<Data::Dynamic> ten = Info("RAZ::Ten");
    const Data::Dynamic* tenSignatures = File::PropertySheet::Format::FindChild(*ten, Key("signatures"));
    ASSERT_TRUE(tenSignatures);
    // Ten has ten arguments, and the label of the last one has to reach the output file with both
    // digits.
    EXPECT_NE(File().find("p10"), std::string::npos);
}

TEST_F(WriterTest, ASecondCallAddsNothingAndWritesTheSameBytes)
{
    Write();
    const u32 records = database->GetTable().GetRecordCount();
    const std::string first = File();
    // Without this check, two empty files would compare equal and the test would prove nothing.
    EXPECT_FALSE(first.empty());
    Write();
    EXPECT_EQ(database->GetTable().GetRecordCount(), records);
    EXPECT_EQ(File(), first);
}

TEST_F(WriterTest, AReadOnlyDatabaseGetsNothingAndNothingIsMarked)
{
    database->access = Nimbrel::kRead;
    Write();
    EXPECT_EQ(database->GetTable().GetRecordCount(), 0u);
    database->access = Nimbrel::kAdmin;
    Write();
    // Had the read-only call marked the symbols as written, this second call would skip them and
    // RowOf would give -1.
    EXPECT_GE(RowOf("RAZ::Draw"), 0) << "the symbols were not taken as written";
}

TEST(DocumentationOutput, TheFileIsTheNameInTheDocumentsFolder)
{
    // A name with either kind of slash, or one that is itself a folder reference, yields an empty
    // path, so the output cannot land outside the documents folder.
    for (const char* bad : {"a/b", "a\\b", ".", ".."})
        EXPECT_TRUE(Creator::GetDocumentationOutputPath(CView(bad, u32(std::strlen(bad)))).Empty()) << bad;
    const Array<wchar_t> path = Creator::GetDocumentationOutputPath(CView("Tessaline"));
    const std::string text = Narrow(path.GetView());
    // "/Tessaline-doc.txt" is 18 characters long. With a shorter text the unsigned subtraction
    // below would wrap, and substr would throw.
    ASSERT_GE(text.size(), 18u);
    EXPECT_EQ(text.substr(text.size() - 18), "/Tessaline-doc.txt");
}
} // namespace
} // namespace DocumentationTest
