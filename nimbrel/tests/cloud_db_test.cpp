/*
 * Runs the cloud database against the scripted server: synchronisation, writes and the file of
 * unsent ones, chunk fetches, cache compilation and drive operations. The builders at the top
 * spell out the protocol's bytes, which serve both as replies and as the expected requests.
 * Usually Next scripts the reply to the coming request, a call on the database or Retrieve sets it
 * off, AwaitRequest waits until the server has it, and Await with Idle until the client has
 * applied the answer. Once the last pending write is answered, accepted or refused, the client
 * synchronises by itself, so write tests script a further reply for that request.
 */
#include "nimbrel/tests/cloud_fixture.h"
#include "nimbrel/tests/nimbrel_fixture.h"

#include "strova/core/convert.h"
#include "strova/data/hex.h"
#include "strova/file/lock.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <csignal>
#include <sys/resource.h>

namespace NimbrelTest
{
namespace
{
using namespace Nimbrel;
namespace fs = std::filesystem;
using Table = Quib::Database::Table;

// Write and admin access name 5, the login used in SetUp. The prefetch attribute is why a
// synchronisation after this schema asks for the preview chunk besides the metadata.
const std::string kSchema = R"(<Properties write="5" admin="5" prefetch="preview"/>
<Structure>
  <CString id="Name" flags="default"/>
  <UInt32 id="Owner"/>
</Structure>)";
// Admin access is kept for 9, so the login of 5 may write but not compact or compile caches.
const std::string kSchemaNoAdmin = R"(<Properties write="5" admin="9"/>
<Structure><CString id="Name"/></Structure>)";
// Sent along with the schema and repeated by the client in its later synchronise requests. The
// tests need only a value that is not 0, which is what a client without a schema sends.
constexpr u32 kSchemaSum = 77;
const u32 kPreview = Key("preview").value;
const u32 kThumb = Key("thumb").value;
const u32 kMeta = kMetaData.value;

// The encoded metadata of an item that has a Name and nothing else, the form in which it travels
// in events and add actions.
std::string MetaOf(const std::string& name)
{
    Data::Dynamic metadata;
    SetMetaData(metadata, CString, Key("Name"), Array<char>(View(name)), false);
    return AsString(EncodeMetaData(metadata).GetView());
}

// One event 0 or 1: uid, the stale keys, then per answer key its bytes.
std::string ItemEvent(u8 event, u32 uid, std::vector<u32> stale, std::vector<std::string> values)
{
    // For event 1, uid 100 and one stale key the bytes are 01, the uid in 4 bytes, 01, the key in
    // 4 bytes, then the values.
    std::string out(1, char(event));
    out += U32s({uid});
    // The count is a single byte, so the list of stale keys must stay below 256.
    out += char(stale.size());
    for (u32 key : stale)
        out += U32s({key});
    // Values carry a length but no key, so they must come in the order of the keys that SyncAnswer
    // names. A length of 0 says that the item brings no such chunk.
    for (const std::string& value : values)
        out += U32s({u32(value.size())}) + value;
    return out;
}

std::string Section(Key tag, const std::string& bytes) { return U32s({tag.value, u32(bytes.size())}) + bytes; }
// Not built with Section, because the schema's hash stands between the tag and the length.
std::string SchemaSection(const std::string& xml) { return U32s({Cloud::kSchemaTag.value, kSchemaSum, u32(xml.size())}) + xml; }

// A synchronise answer naming the keys, for the batch's first request.
std::string SyncAnswer(std::vector<u32> keys, const std::string& sections)
{
    // The keys {kMeta, kPreview} give the words 0, 2, kMeta, kPreview. Every item event in the
    // sections must then bring two values in that order.
    std::string value = U32s({0, u32(keys.size())});
    for (u32 key : keys)
        value += U32s({key});
    // Number counts within the batch being answered, unlike the session-wide numbers that the API
    // tests write with U32s. The same reply therefore works however many requests went before.
    return ReplyOf({{Cloud::kRequestNumber.value, Number(1)}, {Cloud::kSynchronise.value, value + sections}});
}

// The answer chunk of the key for the batch's first request.
std::string AnswerOf(Key key, const std::string& value)
{
    return ReplyOf({{Cloud::kRequestNumber.value, Number(1)}, {key.value, value}});
}

// uid: name of every record.
std::map<u32, std::string> Rows(const Table& table)
{
    std::map<u32, std::string> rows;
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
    {
        // The cast only gets at GetRecord, which is not called on a const table here; nothing is
        // changed through it.
        Table& t = const_cast<Table&>(table);
        Record record = t.GetRecord(row);
        ConstRecord view(table, record.GetData(), true);
        Reference<Data::Dynamic> metadata = RecordToMetaData(view);
        u32 uid = 0;
        // Column 0 holds the uid. It is copied out with memcpy because the field is a plain byte
        // view, and a field that is not 4 bytes long leaves the uid at 0, which shows up as an
        // unexpected row.
        ArrayViewOfType<const u8> field = table.GetField(row, *table.GetColumns()[0]);
        if (field.size == 4) std::memcpy(&uid, field.data, 4);
        const Array<u8>* name = GetField(*metadata, Key("Name"));
        // The value is the raw field, so expected names have to go through NameBytes. A record
        // without a name gives an empty string, and of two records with one uid the later wins.
        rows[uid] = name ? AsString(name->GetView()) : "";
    }
    return rows;
}

// Takes the same way into a metadata field as MetaOf, but returns only the bytes of the Name
// field, the form that Rows reports.
std::string NameBytes(const std::string& name)
{
    Data::Dynamic metadata;
    SetMetaData(metadata, CString, Key("Name"), Array<char>(View(name)), false);
    return AsString(GetField(metadata, Key("Name"))->GetView());
}

// The Python helpers print text, so binary results come back as hex digits.
std::string Unhex(const std::string& hex)
{
    Array<u8> bytes = Data::HexToBytes(View(hex));
    return AsString(bytes.GetView());
}

class CloudDBConcurrent : public CloudFixture
{
protected:
    // The login comes before Open, so the session has its user from the start. The access checks
    // against the schema's 5 depend on it.
    void SetUp() override
    {
        CloudFixture::SetUp();
        LogIn(5);
        Open();
    }

    // Scripts the reply of the next request and returns its number.
    unsigned Next(const std::string& reply, unsigned status = 200)
    {
        // The number is right only while no other request is on its way, so tests wait for Idle
        // first. A second call before the request arrives would yield the same number, which is
        // why follow-up replies are scripted with n + 1.
        const unsigned n = RequestCount() + 1;
        AnswerRequest(n, status, reply);
        return n;
    }
    std::string Path(const Reference<Cloud::Database>& db, u32 uid, u32 key) const
    {
        return Narrow(db->GetChunkPath(uid, Key(key)).GetView());
    }
    std::string Folder(const Reference<Cloud::Database>& db, u32 uid) const
    {
        return Narrow(db->GetItemFolder(uid).GetView());
    }
    // The file lies beside the table's archive and has its name with ".unsent" added.
    std::string UnsentFile(u32 classKey) const
    {
        return home.Native("support/Morvaine/Tessaline/cloud/db/" + Narrow(UidToWString(classKey).GetView()) +
                           "/64bit.dat.unsent");
    }
    // Asks for both, since a request under way may show as an activity. A test that scripts its
    // next reply too early would have the wrong request take it.
    static bool Idle(const Reference<Cloud::Database>& db) { return !db->IsBusy() && !db->GetActivity(); }

    // A database whose first synchronisation (request number `number`) brings the schema.
    Reference<Cloud::Database> OpenSynced(u32 classKey, const std::string& schema = kSchema)
    {
        // Must be scripted before Retrieve, which starts the first synchronisation without a call
        // to Synchronise.
        AnswerRequest(RequestCount() + 1, 200, SyncAnswer({kMeta}, SchemaSection(schema)));
        Reference<Cloud::Database> db = Retrieve(classKey);
        // Idle alone might hold before the first exchange has begun, so the wait also asks for the
        // hash that only the answer brings.
        EXPECT_TRUE(Await([&] { return db->GetSchemaHash() == kSchemaSum && Idle(db); }));
        return db;
    }
};

TEST_F(CloudDBConcurrent, SynchronisationAppliesTheSchemaThenTheEventsAndAsksOnlyForLaterOnes)
{
    // Two added items with two values each, metadata and preview. Item 101 has an empty preview
    // and must end up without a preview file.
    const std::string first = ItemEvent(0, 100, {}, {MetaOf("pad"), "P100"}) + ItemEvent(0, 101, {}, {MetaOf("lead"), ""});
    const unsigned n = Next(SyncAnswer({kMeta, kPreview}, SchemaSection(kSchema) + Section(Cloud::kEvents, U32s({9}) + first)));
    Reference<Cloud::Database> db = Retrieve(7);
    db->Synchronise();
    ASSERT_TRUE(AwaitRequest(n));
    // The words are class key 7, schema hash 0, revision 0, and one key. Only the metadata is
    // asked for, since the prefetch key is not known before the schema arrives.
    EXPECT_EQ(Requests(n), (std::vector<Piece>{{Cloud::kSynchronise.value, U32s({7, 0, 0, 1, kMeta})}}))
        << "a second call before the answer sends nothing";
    ASSERT_TRUE(Await([&] { return GetTableData(db->GetTable()).syncRevision == 9 && Idle(db); }));
    EXPECT_EQ(db->GetSchemaHash(), kSchemaSum);
    // The uid column plus Name and Owner from the schema.
    ASSERT_EQ(db->GetTable().GetColumns().GetSize(), 3u) << "the server's columns";
    EXPECT_EQ(Rows(db->GetTable()), (std::map<u32, std::string>{{100, NameBytes("pad")}, {101, NameBytes("lead")}}));
    EXPECT_EQ(ReadAll(Path(db, 100, kPreview)), "P100");
    EXPECT_FALSE(fs::exists(Path(db, 101, kPreview))) << "a chunk of 0 bytes is none";

    // Update with a stale chunk, remove an unknown uid, remove a chunk, add; a byte above 5 ends the stream.
    fs::create_directories(Folder(db, 555));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next step looks at it.
    std::ofstream(Path(db, 100, kThumb)) << "old";
    std::ofstream(Path(db, 555, kThumb)) << "old";
    // Item 101 came without a preview, so its folder may not exist yet; the call does no harm if
    // it does.
    fs::create_directories(Folder(db, 101));
    std::ofstream(Path(db, 101, kThumb)) << "old";
    // Item 999 stands behind byte 6, so its absence from the rows shows that reading stops there.
    // Unlike a stream cut inside an event, this one still moves the revision to 10.
    const std::string second = ItemEvent(1, 100, {kThumb}, {MetaOf("renamed"), ""}) + std::string(1, '\2') + U32s({555}) +
                               std::string(1, '\3') + U32s({101, kThumb}) + ItemEvent(0, 102, {}, {MetaOf("new"), "P102"}) +
                               std::string(1, '\6') + ItemEvent(0, 999, {}, {MetaOf("never"), ""});
    const unsigned m = Next(SyncAnswer({kMeta, kPreview}, Section(Cloud::kEvents, U32s({10}) + second)));
    db->Synchronise();
    ASSERT_TRUE(AwaitRequest(m));
    // Now the request carries what the first answer brought: hash 77, revision 9, and two keys
    // with the prefetched preview among them.
    EXPECT_EQ(Requests(m), (std::vector<Piece>{{Cloud::kSynchronise.value, U32s({7, kSchemaSum, 9, 2, kPreview, kMeta})}}));
    ASSERT_TRUE(Await([&] { return GetTableData(db->GetTable()).syncRevision == 10 && Idle(db); }));
    EXPECT_EQ(Rows(db->GetTable()), (std::map<u32, std::string>{
                                        {100, NameBytes("renamed")}, {101, NameBytes("lead")}, {102, NameBytes("new")}}));
    EXPECT_FALSE(fs::exists(Path(db, 100, kThumb))) << "stale chunks are deleted";
    EXPECT_EQ(ReadAll(Path(db, 100, kPreview)), "P100") << "a chunk of 0 bytes leaves the file";
    EXPECT_FALSE(fs::exists(Folder(db, 555))) << "a removed uid without a record loses its folder";
    EXPECT_FALSE(fs::exists(Path(db, 101, kThumb)));
    EXPECT_EQ(ReadAll(Path(db, 102, kPreview)), "P102");

    for (u8 event : {4, 5})
    {
        // The event is a lone byte without a uid. The revisions come to 14 and 15, so each round
        // waits for a value the table has not had before.
        const unsigned k = Next(SyncAnswer({kMeta}, Section(Cloud::kEvents, U32s({10u + event}) + std::string(1, char(event)))));
        db->Synchronise();
        ASSERT_TRUE(AwaitRequest(k));
        ASSERT_TRUE(Await([&] { return GetTableData(db->GetTable()).syncRevision == 10u + event && Idle(db); }));
        EXPECT_EQ(db->GetTable().GetRecordCount(), 0u) << int(event);
        EXPECT_TRUE(fs::exists(Path(db, 102, kPreview))) << "item folders stay";
    }
}

TEST_F(CloudDBConcurrent, ACompiledCacheGivesTheTableItsEventsGive)
{
    // Items 1, 2 and 3 are added and 2 is removed again, so both ways of delivery must leave two
    // rows and revision 3.
    const std::string events = U32s({3}) + ItemEvent(0, 1, {}, {MetaOf("a")}) + ItemEvent(0, 2, {}, {MetaOf("b")}) +
                               ItemEvent(0, 3, {}, {MetaOf("c")}) + std::string(1, '\2') + U32s({2});
    // A cache is the same event stream, packed: the unpacked length in 4 little-endian bytes, then
    // the LZO block without the header that the Python module would add by default.
    const std::string cache = Unhex(Testing::PythonOutput(
        "import lzo,struct,sys\n"
        "d=sys.stdin.buffer.read()\n"
        "print((struct.pack('<I',len(d))+lzo.compress(d,1,False)).hex())\n",
        events).substr(0, std::string::npos));
    ASSERT_FALSE(cache.empty()) << "python3-lzo makes the cache (scripts/setup)";
    // The schema after the events it applies to: schemas go first, whatever the order.
    const unsigned n = Next(SyncAnswer({kMeta}, Section(Cloud::kEvents, events) + SchemaSection(kSchema)));
    Reference<Cloud::Database> fromEvents = Retrieve(7);
    ASSERT_TRUE(AwaitRequest(n));
    ASSERT_TRUE(Await([&] { return GetTableData(fromEvents->GetTable()).syncRevision == 3 && Idle(fromEvents); }));
    const unsigned m = Next(SyncAnswer({kMeta}, SchemaSection(kSchema) + Section(Cloud::kCache, cache)));
    Reference<Cloud::Database> fromCache = Retrieve(8);
    ASSERT_TRUE(AwaitRequest(m));
    ASSERT_TRUE(Await([&] { return GetTableData(fromCache->GetTable()).syncRevision == 3 && Idle(fromCache); }));
    EXPECT_EQ(Rows(fromCache->GetTable()), Rows(fromEvents->GetTable()));
    EXPECT_EQ(Rows(fromCache->GetTable()).size(), 2u);

    // A cache that announces more than 1 GiB is skipped, and the answer still ends the exchange.
    const unsigned k = Next(SyncAnswer({kMeta}, Section(Cloud::kCache, U32s({0x40000001u}) + std::string(16, '\x11'))));
    fromCache->Synchronise();
    ASSERT_TRUE(AwaitRequest(k));
    ASSERT_TRUE(Await([&] { return Idle(fromCache); }));
    // Leaves time for a late change before the revision and the rows are compared with their
    // earlier state.
    Tick(3);
    EXPECT_EQ(GetTableData(fromCache->GetTable()).syncRevision, 3u);
    EXPECT_EQ(Rows(fromCache->GetTable()).size(), 2u);
}

TEST_F(CloudDBConcurrent, AStreamCutInsideAnEventKeepsTheRevisionSoItsEventsComeAgain)
{
    const unsigned n = Next(SyncAnswer({kMeta}, SchemaSection(kSchema) + Section(Cloud::kEvents, U32s({9}) + ItemEvent(0, 100, {}, {MetaOf("pad")}))));
    Reference<Cloud::Database> db = Retrieve(7);
    ASSERT_TRUE(AwaitRequest(n));
    ASSERT_TRUE(Await([&] { return GetTableData(db->GetTable()).syncRevision == 9 && Idle(db); }));

    struct Cut
    {
        u32 uid;
        std::string tail;
    };
    // The first tail keeps 12 bytes: event, uid and stale count make 6, the metadata's length 4
    // more, and 2 bytes of the metadata are left. The second keeps the removal byte and half of
    // the uid 100, so row 100 must survive.
    const Cut cuts[] = {
        {101, ItemEvent(0, 200, {}, {MetaOf("bass")}).substr(0, 12)}, // inside the metadata
        {102, std::string(1, '\2') + U32s({100}).substr(0, 2)},       // inside a removal's uid
    };
    // Grows with the loop: the second round expects 101 from the first round as well as 102.
    std::map<u32, std::string> rows{{100, NameBytes("pad")}};
    for (const Cut& cut : cuts)
    {
        // Revision 12 is offered each time but must not be taken, since the client would then
        // never ask for the events behind the cut.
        const unsigned m = Next(SyncAnswer({kMeta}, Section(Cloud::kEvents, U32s({12}) + ItemEvent(0, cut.uid, {}, {MetaOf("lead")}) + cut.tail)));
        db->Synchronise();
        ASSERT_TRUE(AwaitRequest(m));
        // The revision is not supposed to change, so the wait looks for the row of the whole event
        // ahead of the cut.
        ASSERT_TRUE(Await([&] { return Rows(db->GetTable()).count(cut.uid) && Idle(db); }));
        rows[cut.uid] = NameBytes("lead");
        EXPECT_EQ(Rows(db->GetTable()), rows) << "the whole events apply";
        EXPECT_EQ(GetTableData(db->GetTable()).syncRevision, 9u) << "what followed the cut is still to come";
        // An answer without sections, scripted only to catch the next request and see that it
        // still asks from revision 9.
        const unsigned k = Next(SyncAnswer({kMeta}, ""));
        db->Synchronise();
        ASSERT_TRUE(AwaitRequest(k));
        EXPECT_EQ(Requests(k), (std::vector<Piece>{{Cloud::kSynchronise.value, U32s({7, kSchemaSum, 9, 2, kPreview, kMeta})}}));
        ASSERT_TRUE(Await([&] { return Idle(db); }));
    }
}

TEST_F(CloudDBConcurrent, AFailedSynchronisationShowsNoConnection)
{
    const unsigned n = Next("", 500);
    Reference<Cloud::Database> db = Retrieve(7);
    // Attached before the failure is waited for, so that the message text can be collected.
    Messages messages(*db);
    ASSERT_TRUE(AwaitRequest(n));
    ASSERT_TRUE(Await([&] { return !messages.texts.empty() && messages.texts.back() == L"No Connection"; }));
    EXPECT_EQ(db->GetActivity(), nullptr);
    const unsigned m = Next(SyncAnswer({kMeta}, ""));
    // While a synchronisation is marked as running, a further call sends nothing. A request
    // arriving here shows that the failure took the mark away.
    db->Synchronise();
    EXPECT_TRUE(AwaitRequest(m)) << "synchronising was cleared";
}

// The arguments for AddItem; AddAction gives the bytes that the same two chunks must turn into.
Database::Chunks ItemChunks(const std::string& name, const std::string& preview)
{
    Database::Chunks chunks;
    chunks.Insert(kMetaData, Bytes(MetaOf(name)));
    chunks.Insert(Key(kPreview), Bytes(preview));
    return chunks;
}

// The bytes of an add action for those chunks, in ascending key order.
std::string AddAction(const std::string& name, const std::string& preview)
{
    // The map sorts by the numeric key, which the byte-for-byte comparison with the client's
    // action needs.
    std::map<u32, std::string> sorted{{kMeta, MetaOf(name)}, {kPreview, preview}};
    // The length is given because the literal starts with a zero byte and would otherwise count as
    // empty. The two bytes are action 0, an add, and the number of chunks, 2.
    std::string out("\0\2", 2);
    for (const auto& [key, value] : sorted)
        out += U32s({key, u32(value.size())}) + value;
    return out;
}

TEST_F(CloudDBConcurrent, WritesOfOneTickShareOneBufferAndTheServersUidsComeBackBySynchronisation)
{
    Reference<Cloud::Database> db = OpenSynced(7);
    const unsigned n = Next(AnswerOf(Cloud::kWrite, ""));
    const unsigned sync = n + 1;
    // The client sends this synchronisation on its own after the write's answer, so the reply has
    // to be in place beforehand. AddItem passes no uid; 300 and 301 are the server's choice and
    // reach the table only through these events.
    AnswerRequest(sync, 200,
                  SyncAnswer({kMeta}, Section(Cloud::kEvents, U32s({4}) + ItemEvent(0, 300, {}, {MetaOf("a")}) +
                                                                  ItemEvent(0, 301, {}, {MetaOf("b")}))));
    db->AddItem(ItemChunks("a", "pa"));
    db->AddItem(ItemChunks("b", "pb"));
    ASSERT_TRUE(AwaitRequest(n));
    // The class key stands once at the head of the buffer, and the two actions follow in the order
    // of the calls.
    EXPECT_EQ(Requests(n), (std::vector<Piece>{{Cloud::kWrite.value, U32s({7}) + AddAction("a", "pa") + AddAction("b", "pb")}}));
    ASSERT_TRUE(AwaitRequest(sync)) << "the last answer asks for a synchronisation";
    ASSERT_TRUE(Await([&] { return GetTableData(db->GetTable()).syncRevision == 4 && Idle(db); }));
    EXPECT_EQ(Rows(db->GetTable()), (std::map<u32, std::string>{{300, NameBytes("a")}, {301, NameBytes("b")}}));

    // An add without chunks, then a clear after an unsent add: only the remove-everything action.
    const unsigned k = Next(AnswerOf(Cloud::kWrite, ""));
    AnswerRequest(k + 1, 200, SyncAnswer({kMeta}, ""));
    db->OnAddItem(Database::Chunks());
    ASSERT_TRUE(AwaitRequest(k));
    // Action 0 with a chunk count of 0; an item without chunks is still sent.
    EXPECT_EQ(Requests(k), (std::vector<Piece>{{Cloud::kWrite.value, U32s({7}) + std::string(2, '\0')}}));
    ASSERT_TRUE(AwaitRequest(k + 1));
    ASSERT_TRUE(Await([&] { return Idle(db); }));
    const unsigned c = Next(AnswerOf(Cloud::kWrite, ""));
    AnswerRequest(c + 1, 200, SyncAnswer({kMeta}, ""));
    db->AddItem(ItemChunks("c", "pc"));
    // Comes in the same tick as the add of "c". Removing everything makes that add pointless, so
    // it drops out of the buffer and only action 4 is sent.
    db->Clear();
    ASSERT_TRUE(AwaitRequest(c));
    EXPECT_EQ(Requests(c), (std::vector<Piece>{{Cloud::kWrite.value, U32s({7}) + std::string(1, '\4')}}));
    ASSERT_TRUE(AwaitRequest(c + 1));
    ASSERT_TRUE(Await([&] { return Idle(db); }));
}

TEST_F(CloudDBConcurrent, RefusedWritesWaitInTheUnsentFileUntilTheUserSendsThem)
{
    const std::string a = AddAction("a", "pa"), b = AddAction("b", "pb"), c = AddAction("c", "pc");
    {
        Reference<Cloud::Database> db = OpenSynced(7);
        Messages messages(*db);
        // Refuses the write with status 500. The synchronisation after it gets a good answer, so
        // the failure stays with the write.
        const unsigned n = Next("", 500);
        AnswerRequest(n + 1, 200, SyncAnswer({kMeta}, ""));
        db->AddItem(ItemChunks("a", "pa"));
        db->AddItem(ItemChunks("b", "pb"));
        // Both adds share one buffer, so one refusal gives one message, not two.
        ASSERT_TRUE(Await([&] { return std::count(messages.texts.begin(), messages.texts.end(), L"Write failed") == 1; }));
        ASSERT_TRUE(AwaitRequest(n + 1)) << "the synchronisation still runs";
        EXPECT_EQ(Requests(n + 1)[0].first, Cloud::kSynchronise.value);
        ASSERT_TRUE(Await([&] { return Idle(db); }));
        EXPECT_TRUE(db->HasUnsent());
        Array<Array<u8>> buffers;
        ASSERT_TRUE(Cloud::DecodeUnsent(Bytes(ReadAll(UnsentFile(7))).GetView(), buffers));
        // The refused buffer is stored as it was sent, with its class key and both actions, ready
        // to go out again unchanged.
        ASSERT_EQ(buffers.GetSize(), 1u);
        EXPECT_EQ(AsString(buffers[0].GetView()), U32s({7}) + a + b);
    }
    // Closed and opened again: the edits are still there and nothing goes by itself.
    session = Reference<Session>();
    // The database reference ended with the block above and the session has been dropped, so what
    // Retrieve finds next must come from the file.
    Open();
    const unsigned n = Next(SyncAnswer({kMeta}, ""));
    Reference<Cloud::Database> db = Retrieve(7);
    ASSERT_TRUE(AwaitRequest(n));
    ASSERT_TRUE(Await([&] { return Idle(db); }));
    EXPECT_TRUE(db->HasUnsent());
    db->AddItem(ItemChunks("c", "pc"));
    // A write a tick sent would show as the upload's activity until answered, and an answered
    // one in the server's count.
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_TRUE(Idle(db)) << "no tick resends them";
    EXPECT_EQ(RequestCount(), n);
    Array<Array<u8>> buffers;
    ASSERT_TRUE(Cloud::DecodeUnsent(Bytes(ReadAll(UnsentFile(7))).GetView(), buffers));
    // The new add joins the stored buffer behind the earlier edits, so a single write later
    // carries all three in their original order.
    ASSERT_EQ(buffers.GetSize(), 1u);
    EXPECT_EQ(AsString(buffers[0].GetView()), U32s({7}) + a + b + c) << "a later add queues behind them";

    // Accepting the write must also remove the file; otherwise the next start would offer the same
    // edits again.
    const unsigned s = Next(AnswerOf(Cloud::kWrite, ""));
    AnswerRequest(s + 1, 200, SyncAnswer({kMeta}, ""));
    db->SendUnsent();
    ASSERT_TRUE(AwaitRequest(s + 1));
    EXPECT_EQ(Requests(s), (std::vector<Piece>{{Cloud::kWrite.value, U32s({7}) + a + b + c}}));
    EXPECT_EQ(Requests(s + 1)[0].first, Cloud::kSynchronise.value);
    ASSERT_TRUE(Await([&] { return Idle(db); }));
    EXPECT_FALSE(db->HasUnsent());
    EXPECT_FALSE(fs::exists(UnsentFile(7)));
    // With nothing left to send, the call must not produce a request, not even an empty write.
    db->SendUnsent();
    Tick(3);
    EXPECT_EQ(RequestCount(), s + 1) << "sent once";
}

TEST_F(CloudDBConcurrent, AWriteAnsweredWhileASynchronisationRunsIsFetchedOnceItEnds)
{
    Reference<Cloud::Database> db = OpenSynced(7);
    // Sets the scene: a refused write leaves an unsent buffer, which SendUnsent can later put into
    // the same batch as a synchronisation.
    const unsigned n = Next("", 500);
    AnswerRequest(n + 1, 200, SyncAnswer({kMeta}, ""));
    db->AddItem(ItemChunks("a", "pa"));
    ASSERT_TRUE(AwaitRequest(n + 1));
    ASSERT_TRUE(Await([&] { return Idle(db) && db->HasUnsent(); }));

    // One batch: the write, then a synchronisation the server answers first, from before the
    // write, with a stream to apply.
    const unsigned s = RequestCount() + 1;
    // The reply answers request 2, the synchronisation, before request 1, the write. Its stream
    // holds revision 20 and no events, so the table does not yet have the written item when the
    // write is reported as accepted.
    AnswerRequest(s, 200,
                  ReplyOf({{Cloud::kRequestNumber.value, Number(2)},
                           {Cloud::kSynchronise.value, U32s({0, 1, kMeta}) + Section(Cloud::kEvents, U32s({20}))},
                           {Cloud::kRequestNumber.value, Number(1)},
                           {Cloud::kWrite.value, ""}}));
    const unsigned k = s + 1;
    // The follow-up must ask from revision 20, the one just applied, and brings the item that the
    // write added.
    AnswerRequest(k, 200, SyncAnswer({kMeta}, Section(Cloud::kEvents, U32s({21}) + ItemEvent(0, 300, {}, {MetaOf("a")}))));
    // The order of these two calls gives the write number 1 and the synchronisation number 2, on
    // which the scripted reply depends. No tick may come between them, or they would travel in
    // separate batches.
    db->SendUnsent();
    db->Synchronise();
    ASSERT_TRUE(AwaitRequest(s));
    ASSERT_EQ(Requests(s).size(), 2u) << "one batch";
    ASSERT_TRUE(AwaitRequest(k)) << "the write's synchronisation follows the one that ran";
    EXPECT_EQ(Requests(k), (std::vector<Piece>{{Cloud::kSynchronise.value, U32s({7, kSchemaSum, 20, 2, kPreview, kMeta})}}));
    ASSERT_TRUE(Await([&] { return GetTableData(db->GetTable()).syncRevision == 21 && Idle(db); }));
    EXPECT_EQ(Rows(db->GetTable()), (std::map<u32, std::string>{{300, NameBytes("a")}}));
}

// The program and a plug-in open the same database: the one that holds the archive holds the
// unsent file too. The other neither resends those edits nor writes over the file.
TEST_F(CloudDBConcurrent, AProcessWithoutTheArchiveLeavesTheOwnersUnsentFileAlone)
{
    // Cuts the suffix to get the archive's own path: "64bit.dat.unsent" becomes "64bit.dat". That
    // archive is what the lock below is taken on.
    const std::string table = UnsentFile(7).substr(0, UnsentFile(7).size() - std::string(".unsent").size());
    fs::create_directories(fs::path(table).parent_path());
    Array<Array<u8>> owners;
    // The owner's file is written with the real encoder, so it is a valid file with a matching
    // class key. Only the lock can be the reason for leaving it alone.
    owners.Push(Bytes(U32s({7}) + AddAction("theirs", "pt")));
    const std::string file = AsString(Cloud::EncodeUnsent(owners.GetView()).GetView());
    std::ofstream(UnsentFile(7), std::ios::binary) << file;
    // What the owning process holds while it runs.
    Reference<File::Detail::Lock> owner(new (*Strova::Detail::kStandardAllocator)
                                            File::Detail::Lock(ToWString(View(table)).GetView(), true));
    // The lock has to be held before the database opens and until the test ends. If it were free,
    // OpenSynced would get the archive and take over the edits in the file.
    ASSERT_TRUE(owner->IsHeld());

    Reference<Cloud::Database> db = OpenSynced(7);
    EXPECT_FALSE(db->HasUnsent()) << "the owner's edits are not this process's to send";
    Messages messages(*db);
    // Gives this process a refused edit of its own, so the test can tell keeping it in memory from
    // saving it over the owner's file.
    const unsigned n = Next("", 500);
    AnswerRequest(n + 1, 200, SyncAnswer({kMeta}, ""));
    db->AddItem(ItemChunks("mine", "pm"));
    ASSERT_TRUE(Await([&] { return !messages.texts.empty() && messages.texts.back() == L"Write failed"; }));
    ASSERT_TRUE(AwaitRequest(n + 1));
    ASSERT_TRUE(Await([&] { return Idle(db); }));
    EXPECT_TRUE(db->HasUnsent()) << "its own refused edits wait, in memory";
    EXPECT_EQ(ReadAll(UnsentFile(7)), file) << "the owner's file is as the owner wrote it";

    const unsigned s = Next(AnswerOf(Cloud::kWrite, ""));
    AnswerRequest(s + 1, 200, SyncAnswer({kMeta}, ""));
    db->SendUnsent();
    ASSERT_TRUE(AwaitRequest(s + 1));
    EXPECT_EQ(Requests(s), (std::vector<Piece>{{Cloud::kWrite.value, U32s({7}) + AddAction("mine", "pm")}}))
        << "only its own add goes";
    ASSERT_TRUE(Await([&] { return Idle(db); }));
    EXPECT_FALSE(db->HasUnsent());
    EXPECT_EQ(ReadAll(UnsentFile(7)), file) << "nor is it deleted when they are sent";
}

TEST(CloudUnsentFile, DamagedFilesAreRefusedWhole)
{
    const std::string magic = U32s({Key("Unsent").value, 1});
    // Behind the two header words come the count 2, a buffer of length 3 with "abc", and a buffer
    // of length 0. Empty buffers must survive the round trip as well.
    const std::string good = magic + U32s({2, 3}) + "abc" + U32s({0});
    Array<Array<u8>> buffers;
    ASSERT_TRUE(Cloud::DecodeUnsent(Bytes(good).GetView(), buffers));
    ASSERT_EQ(buffers.GetSize(), 2u);
    EXPECT_EQ(AsString(buffers[0].GetView()), "abc");
    EXPECT_EQ(AsString(Cloud::EncodeUnsent(buffers.GetView()).GetView()), good);
    // In order: a cut header, a count of one byte, a buffer announcing 9 bytes with 3 present, a
    // huge count with nothing behind it, a surplus byte at the end, and a wrong first word.
    for (const std::string& damaged : {magic.substr(0, 6), magic + "\2", magic + U32s({1, 9}) + "abc",
                                       magic + U32s({0x7FFFFFFF}), good + "x", U32s({0, 1, 0})})
    {
        // Puts something into the output before each attempt, so the check below proves that a
        // refusal empties it and does not merely leave it untouched.
        buffers.Push(Array<u8>());
        EXPECT_FALSE(Cloud::DecodeUnsent(Bytes(damaged).GetView(), buffers)) << damaged.size();
        EXPECT_TRUE(buffers.Empty());
    }
}

TEST_F(CloudDBConcurrent, AnErrorChunkRefusesTheWriteToo)
{
    Reference<Cloud::Database> db = OpenSynced(7);
    Messages messages(*db);
    // The HTTP status is 200, so only the error chunk tells the client that the write was refused.
    const unsigned n = Next(ReplyOf({{Cloud::kError.value, U32s({0}) + Text16("Quota")}}));
    AnswerRequest(n + 1, 200, SyncAnswer({kMeta}, ""));
    db->OnRemoveItem(42);
    ASSERT_TRUE(Await([&] { return !messages.texts.empty() && messages.texts.back() == L"Write failed"; }));
    Array<Array<u8>> buffers;
    ASSERT_TRUE(Cloud::DecodeUnsent(Bytes(ReadAll(UnsentFile(7))).GetView(), buffers));
    ASSERT_EQ(buffers.GetSize(), 1u);
    // A removal is action 2 and the uid, behind the buffer's class key.
    EXPECT_EQ(AsString(buffers[0].GetView()), U32s({7}) + std::string(1, '\2') + U32s({42}));
    ASSERT_TRUE(AwaitRequest(n + 1));
    ASSERT_TRUE(Await([&] { return Idle(db); }));
}

TEST_F(CloudDBConcurrent, AnUnsentFileCutShortByAFileSizeLimitStaysWhole)
{
    Reference<Cloud::Database> db = OpenSynced(7);
    Messages messages(*db);
    const unsigned n = Next("", 500);
    AnswerRequest(n + 1, 200, SyncAnswer({kMeta}, ""));
    // Leaves a small, valid unsent file, which the failing save below must not damage.
    db->OnRemoveItem(41);
    ASSERT_TRUE(Await([&] { return !messages.texts.empty() && messages.texts.back() == L"Write failed"; }));
    ASSERT_TRUE(AwaitRequest(n + 1));
    ASSERT_TRUE(Await([&] { return Idle(db); }));
    const std::string before = ReadAll(UnsentFile(7));
    ASSERT_FALSE(before.empty());

    // The next save needs more bytes than the limit leaves: it fails part way.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error that the client can handle.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. An unprivileged process can raise that again up to the hard
    // limit, but could not get a lowered hard limit back.
    rlimit capped = saved;
    // Allows 4 bytes more than the present file, while the next save needs over 4096, so it fails
    // midway and not at the first byte.
    capped.rlim_cur = before.size() + 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    // No tick runs between this call and the check of the file, so the save is attempted within
    // the call, while the limit is in force.
    db->OnAddItem(ItemChunks("big", std::string(4096, 'x')));
    // The limit goes back before the signal handler does. The other way round, a write in between
    // could still end the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ReadAll(UnsentFile(7)), before) << "the earlier file stays whole";
    // Without the limit the next save holds everything, in order.
    db->OnRemoveItem(43);
    Array<Array<u8>> buffers;
    ASSERT_TRUE(Cloud::DecodeUnsent(Bytes(ReadAll(UnsentFile(7))).GetView(), buffers));
    ASSERT_EQ(buffers.GetSize(), 1u);
    // The add that could not be saved was kept in memory, so it appears between the two removals,
    // in the order of the calls.
    EXPECT_EQ(AsString(buffers[0].GetView()), U32s({7}) + std::string(1, '\2') + U32s({41}) +
                                                  AddAction("big", std::string(4096, 'x')) + std::string(1, '\2') + U32s({43}));
}

TEST_F(CloudDBConcurrent, AFullBufferSendsTheOldestBeforeANewOneStarts)
{
    Reference<Cloud::Database> db = OpenSynced(7);
    // 4 bytes of class key, the action, the count, key and length: the buffer reaches the limit.
    Database::Chunks big;
    big.Insert(Key(kPreview), Array<u8>());
    // 4 + 1 + 1 + 4 + 4 = 14 bytes stand around the value, so the buffer comes to exactly the
    // limit. The bytes of the value do not matter, as only the size is compared.
    big.SearchValue(Key(kPreview))->SetSize(Cloud::kWriteBufferLimit - 14);
    // Two writes and then one synchronisation: the first answer must not set one off while the
    // second buffer is still waiting.
    const unsigned n = Next(AnswerOf(Cloud::kWrite, ""));
    AnswerRequest(n + 1, 200, AnswerOf(Cloud::kWrite, ""));
    AnswerRequest(n + 2, 200, SyncAnswer({kMeta}, ""));
    db->OnAddItem(big);
    // The full buffer has no room for 5 more bytes, so this removal opens a second one, which
    // starts with its own class key.
    db->OnRemoveItem(9);
    ASSERT_TRUE(AwaitRequest(n + 2));
    const std::vector<Piece> first = Requests(n);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].second.size(), Cloud::kWriteBufferLimit);
    EXPECT_EQ(Requests(n + 1), (std::vector<Piece>{{Cloud::kWrite.value, U32s({7}) + std::string(1, '\2') + U32s({9})}}));
    EXPECT_EQ(Requests(n + 2)[0].first, Cloud::kSynchronise.value);
    ASSERT_TRUE(Await([&] { return Idle(db); }));
}

TEST_F(CloudDBConcurrent, ChunksAreFetchedOnlyForItemsMissingThem)
{
    Reference<Cloud::Database> db = OpenSynced(7);
    // Item 1 gets its preview on disk and item 2 gets none, so only item 2 can give a reason to
    // ask the server.
    fs::create_directories(Folder(db, 1));
    std::ofstream(Path(db, 1, kPreview)) << "here";
    const u32 uids[] = {1, 2};
    const Key keys[] = {Key(kPreview)};
    int done = 0, failed = 0;
    const unsigned before = RequestCount();
    // Two calls with nothing to fetch: here the only item already has its chunk, and in the next
    // call the key list is empty. Both must still report success, or a caller waiting for it would
    // hang.
    db->GetChunks(ArrayViewOfType<const Key>(keys, 1), ArrayViewOfType<const u32>(uids, 1), [&] { ++done; }, [&] { ++failed; });
    db->GetChunks(ArrayViewOfType<const Key>(), ArrayViewOfType<const u32>(uids, 2), [&] { ++done; }, [&] { ++failed; });
    Tick(3);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(RequestCount(), before) << "nothing to fetch, nothing sent";

    // The answer holds one key, kPreview, then uid 2, length 3 and the bytes "abc".
    const unsigned n = Next(AnswerOf(Cloud::kGetChunks, U32s({1, kPreview, 2, 3}) + "abc"));
    Reference<Request> request = db->GetChunks(ArrayViewOfType<const Key>(keys, 1), ArrayViewOfType<const u32>(uids, 2),
                                               [&] { ++done; }, [&] { ++failed; });
    ASSERT_TRUE(Await([&] { return done == 3; }));
    // Item 1 is among the uids passed in, but the request names only item 2.
    EXPECT_EQ(Requests(n), (std::vector<Piece>{{Cloud::kGetChunks.value, U32s({7, 1, kPreview, 4, 2})}}));
    EXPECT_EQ(ReadAll(Path(db, 2, kPreview)), "abc");
    EXPECT_EQ(failed, 0);
}

TEST_F(CloudDBConcurrent, CompactNeedsAdminAccessAndReportsTheServersAnswer)
{
    Reference<Cloud::Database> plain = OpenSynced(8, kSchemaNoAdmin);
    const unsigned before = RequestCount();
    // The schema's admin access is 9, so both calls must end before anything is queued.
    plain->Compact();
    plain->CompileCaches();
    Tick(3);
    EXPECT_EQ(RequestCount(), before) << "no admin access, nothing sent";

    Reference<Cloud::Database> db = OpenSynced(7);
    Messages messages(*db);
    // A byte of 1 reports success and one of 0 failure. The successful run is followed by a
    // synchronisation, for which the next line scripts the reply.
    const unsigned n = Next(AnswerOf(Cloud::kCompact, std::string(1, '\1')));
    AnswerRequest(n + 1, 200, SyncAnswer({kMeta}, ""));
    db->Compact();
    ASSERT_TRUE(AwaitRequest(n + 1));
    EXPECT_EQ(Requests(n), (std::vector<Piece>{{Cloud::kCompact.value, U32s({7})}}));
    EXPECT_EQ(Requests(n + 1)[0].first, Cloud::kSynchronise.value);
    ASSERT_TRUE(Await([&] { return Idle(db); }));
    EXPECT_EQ(std::count(messages.texts.begin(), messages.texts.end(), L"Compact Ok"), 1);
    Next(AnswerOf(Cloud::kCompact, std::string(1, '\0')));
    db->Compact();
    ASSERT_TRUE(Await([&] { return std::count(messages.texts.begin(), messages.texts.end(), L"Compact FAIL") == 1; }));
}

TEST_F(CloudDBConcurrent, CompileCachesCompressesWhatTheServerHandsOver)
{
    Reference<Cloud::Database> db = OpenSynced(7);
    Messages messages(*db);
    // One long run that packs well and one text of 11 bytes that hardly can, so both a shrinking
    // and a tiny block go through the compressor.
    const std::string raw1(3000, 'q'), raw2 = "short cache";
    // The server hands over two caches, each as an identifier and raw bytes with their lengths in
    // front. The client must pack them and send them back under the same identifiers.
    const unsigned n = Next(AnswerOf(Cloud::kCompileCaches, U32s({Cloud::kRequestTag.value}) + U32s({3}) + "id1" +
                                                                U32s({u32(raw1.size())}) + raw1 + U32s({2}) + "i2" +
                                                                U32s({u32(raw2.size())}) + raw2));
    // The second exchange takes the upload, and its "Done" leads to the closing message the test
    // waits for.
    AnswerRequest(n + 1, 200, AnswerOf(Cloud::kCompileCaches, U32s({Key("Done").value})));
    db->CompileCaches();
    ASSERT_TRUE(Await([&] { return !messages.texts.empty() && messages.texts.back() == L"Compiled Caches Ok"; }));
    EXPECT_EQ(Requests(n), (std::vector<Piece>{{Cloud::kCompileCaches.value, U32s({7, Cloud::kRequestTag.value})}}));
    const std::vector<Piece> upload = Requests(n + 1);
    ASSERT_EQ(upload.size(), 1u);
    // Unpacks the upload with an independent LZO module. It skips two words, then reads identifier
    // and block in turn; a block starts with its unpacked size, which the decompressor needs
    // because there is no header.
    const std::string checked = Testing::PythonOutput(
        "import lzo,struct,sys\n"
        "d=sys.stdin.buffer.read()\n"
        "at=8\n"
        "print(struct.unpack_from('<II',d,0)[1]==0xD64D58AA)\n"
        "while at<len(d):\n"
        "  (n,)=struct.unpack_from('<I',d,at); ident=d[at+4:at+4+n]; at+=4+n\n"
        "  (n,)=struct.unpack_from('<I',d,at); block=d[at+4:at+4+n]; at+=4+n\n"
        "  (size,)=struct.unpack_from('<I',block,0)\n"
        "  print(ident.decode(), len(lzo.decompress(block[4:],False,size)), lzo.decompress(block[4:],False,size)[:5].decode())\n",
        upload[0].second);
    EXPECT_EQ(checked, "True\nid1 3000 qqqqq\ni2 11 short\n");
}

TEST_F(CloudDBConcurrent, DriveOperationsGiveWhatTheServerAnswers)
{
    Reference<Cloud::Database> db = OpenSynced(7);
    // Replies repeat the operation, folder and name ahead of the result.
    auto echo = [](Key operation) { return U32s({operation.value}) + Text16("docs") + Text16("a.txt"); };
    // Request 2 is refused by a result byte of 0, while request 3 has a 1 and then the content.
    // Request 7 is a delete, but its echo names a read, and the test expects its on-fail to be
    // called.
    const unsigned n = Next(ReplyOf({{Cloud::kRequestNumber.value, Number(1)}, {Cloud::kDrive.value, echo(Cloud::kWrite)},
                                     {Cloud::kRequestNumber.value, Number(2)}, {Cloud::kDrive.value, echo(Cloud::kRead) + std::string(1, '\0')},
                                     {Cloud::kRequestNumber.value, Number(3)}, {Cloud::kDrive.value, echo(Cloud::kRead) + "\1fresh"},
                                     {Cloud::kRequestNumber.value, Number(4)}, {Cloud::kDrive.value, echo(Cloud::kGetURL) + "\1" + Text16("https://files/a")},
                                     {Cloud::kRequestNumber.value, Number(5)}, {Cloud::kDrive.value, echo(Cloud::kGetHash) + std::string(20, '\x5A')},
                                     {Cloud::kRequestNumber.value, Number(6)}, {Cloud::kDrive.value, echo(Cloud::kRename) + "\1"},
                                     {Cloud::kRequestNumber.value, Number(7)}, {Cloud::kDrive.value, echo(Cloud::kRead) + "\0"}}));
    home.Write("upload.bin", "hello");
    // Both download targets exist beforehand and are opened for writing before the server has
    // answered, so opening them must not wipe "old".
    home.Write("kept.bin", "old");
    home.Write("fresh.bin", "");
    auto wide = [&](const char* name)
    {
        const std::string path = home.Native(name);
        return ToWString(View(path));
    };
    std::vector<std::string> events;
    // The text is captured by value, because the string passed in is gone by the time the callback
    // runs. The event list is captured by reference and outlives the requests.
    auto note = [&](const std::string& what) { return [&events, what] { events.push_back(what); }; };
    Reference<System::File> in = System::File::CreateRead(wide("upload.bin").GetView(), false);
    // The local reference is dropped right afterwards, so the upload depends on the stream alone
    // to keep the file open.
    File::InStream input(in, in->GetSize());
    in = Reference<System::File>();
    const Array<char> folder("docs"), name("a.txt");
    // Keeps the requests alive until all their callbacks have run.
    std::vector<Reference<Request>> held;
    held.push_back(db->UploadFile(folder, name, std::move(input), note("uploaded"), note("upload failed")));
    held.push_back(db->DownloadFile(folder, name, File::OutStream(System::File::CreateWrite(wide("kept.bin").GetView(), false), 0),
                                    note("downloaded"), note("download failed")));
    held.push_back(db->DownloadFile(folder, name, File::OutStream(System::File::CreateWrite(wide("fresh.bin").GetView(), false), 0),
                                    note("downloaded"), note("download failed")));
    held.push_back(db->GetURL(folder, name, [&](ArrayViewOfType<const char> const& url) { events.push_back("url " + std::string(url.data, url.size)); },
                              note("url failed")));
    held.push_back(db->GetHash(folder, name, [&](ArrayViewOfType<const u8> const& hash) { events.push_back("hash " + Hex(hash)); },
                               note("hash failed")));
    held.push_back(db->RenameFile(folder, name, Array<char>("b.txt"), [&](bool ok) { events.push_back(ok ? "renamed" : "not renamed"); },
                                  note("rename failed")));
    held.push_back(db->DeleteFile(folder, name, [&](bool ok) { events.push_back(ok ? "deleted" : "not deleted"); },
                                  note("delete failed")));
    ASSERT_TRUE(Await([&] { return events.size() == 7; }));
    std::string fives;
    for (int i = 0; i < 20; ++i)
        fives += "5A";
    // The events come in the order of the queueing, because the reply lists its answers by
    // ascending number.
    EXPECT_EQ(events, (std::vector<std::string>{"uploaded", "download failed", "downloaded", "url https://files/a",
                                                "hash " + fives,
                                                "renamed", "delete failed"}));
    const std::vector<Piece> sent = Requests(n);
    ASSERT_EQ(sent.size(), 7u);
    // Behind the names stand the length 5, a field of 20 bytes that is zero here, and the file's
    // content.
    EXPECT_EQ(sent[0].second, U32s({7, Cloud::kWrite.value}) + Text16("docs") + Text16("a.txt") + U32s({5}) + std::string(20, '\0') + "hello");
    EXPECT_EQ(sent[5].second, U32s({7, Cloud::kRename.value}) + Text16("docs") + Text16("a.txt") + Text16("b.txt"));
    EXPECT_EQ(sent[6].second, U32s({7, Cloud::kDelete.value}) + Text16("docs") + Text16("a.txt"));
    // Letting the requests go also ends the output streams handed to them, so the files are read
    // only after nobody here holds them open.
    held.clear();
    EXPECT_EQ(ReadAll(home.Native("fresh.bin")), "fresh");
    EXPECT_EQ(ReadAll(home.Native("kept.bin")), "old") << "a refused download leaves the file untouched";
}
} // namespace
} // namespace NimbrelTest
