// "Add Product" on its whole road: the wizard's OK sends the request to the web service's
// stand-in over TLS, python reads what arrived, and the tool shows the reply and synchronises.
#include "lirrow/library.h"
#include "lirrow/views/content_tool.h"
#include "lirrow/views/shop.h"
#include "lirrow/views/tests/stand_in.h"
#include "quib/kit/notifications.h"
#include "quib/settings.h"
#include "quib/web_client.h"
#include "strova/file/lock.h"
#include "strova/file/property_set.h"
#include "testing/recording_renderer.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Lirrow = Tessaline::Lirrow;
using Lirrow::Admin;
using Lirrow::Shop;
using LirrowViewsTest::TestView;

constexpr u32 kCatalogue = 0x5C51;
// Differs from the catalogue's key so that the two cannot be confused: a request naming this table
// would show 525c0000 under "db", and the synchronisations are counted under this key alone.
constexpr u32 kItems = 0x5C52;

// The request as the service would read it: the custom chunk's request key and its property
// object's values, the volume text beside the model's (djb2 of the name's bytes, taken as
// signed, as 8 hex digits of its little-endian bytes).
const char* const kReader = R"(
import struct, sys

def djb2(data):
    h = 5381
    for c in data:
        h = (h * 33 + (c - 256 if c > 127 else c)) & 0xFFFFFFFF
    return h

body = open(sys.argv[1], 'rb').read()
at = 16
(token,) = struct.unpack_from('<H', body, at)
at += 2 + token
(count,) = struct.unpack_from('<I', body, at)
at += 4
chunks = {}
for _ in range(count):
    key, length = struct.unpack_from('<II', body, at)
    at += 8
    chunks[key] = body[at:at + length]
    at += length
custom = chunks[djb2(b'Custom')]
(n,) = struct.unpack_from('<I', custom, 0)
at = 4 + n
request, schema, subs = struct.unpack_from('<IIH', custom, at)
at += 10
(arrays,) = struct.unpack_from('<H', custom, at)
at += 2
values = {}
for _ in range(arrays):
    key, length = struct.unpack_from('<II', custom, at)
    at += 8
    values[key] = custom[at:at + length]
    at += length
print('request', 'CreateProduct' if request == djb2(b'CreateProduct') else hex(request))
print('block', schema == 730859756, subs, at == len(custom))
print('Name', values.pop(djb2(b'Name')).hex())
print('Volume', values.pop(djb2(b'Volume')).decode())
print('db', values.pop(djb2(b'db')).hex())
print('code', values.pop(0xC8AD3A60).decode())
print('model', struct.pack('<I', djb2(bytes.fromhex(sys.argv[2]))).hex())
print('rest', sorted(hex(k) for k in values))
)";

// The expected name travels as hex, so bytes above 0x7F pass through the command line and the
// script's printed lines unchanged. The loop takes each byte as unsigned because a negative char
// would index before the digits: 0xC3 gives "c3".
std::string HexOf(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
        hex += std::string{digits[c >> 4], digits[c & 15]};
    return hex;
}

class AddProductRoad : public LirrowViewsTest::StandInFixture
{
protected:
    void SetUp() override
    {
        // The recording renderers are in place before the toolkit starts and are reset only after
        // it has gone, at the end of TearDown.
        renderers = std::make_unique<Testing::RecordingRendererScope>();
        StandInFixture::SetUp();
        {
            // Attaching the resources needs the file system's lock; the block releases it before
            // the databases and the tool are made.
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateResourceLocator()->Attach(lock, false);
        }
        // "acldydpz" is a name whose key is the schema code's.
        TestDB::schemas[kCatalogue] = "<Properties acldydpz=\"Pd\"/><Structure><CString id=\"Volume\"/>"
                                      "<CString id=\"Name\"/><UInt32 id=\"ProductID\"/></Structure>";
        // The shop is built with this table's kVolume column and the lookup's result is
        // dereferenced at once, so the schema has to declare that column.
        TestDB::schemas[kItems] = "<Properties/><Structure><CString id=\"Name\"/><UInt32 id=\"Volume\"/></Structure>";
        catalogue = RetrieveTest(kCatalogue);
        items = RetrieveTest(kItems);
        shop = new (*Strova::Detail::kStandardAllocator)
            Shop(*catalogue, *items, *Nimbrel::GetColumnByID(items->GetTable(), Lirrow::kVolume));
        browser = new (*Strova::Detail::kStandardAllocator) TestView(*catalogue);
        tool = new (*Strova::Detail::kStandardAllocator) Admin(*shop, Reference<Nimbrel::DatabaseView>(browser.Get()));
    }
    void TearDown() override
    {
        // Released in the reverse order of making: the tool was built on the browser and the shop,
        // and the shop on both databases. All of them go before the base fixture takes the toolkit
        // down.
        tool = Reference<Admin>();
        browser = Reference<TestView>();
        shop = Reference<Shop>();
        items = Reference<TestDB>();
        catalogue = Reference<TestDB>();
        StandInFixture::TearDown();
        renderers.reset();
    }

    // The service's answer: a custom chunk holding the status byte and the message.
    static std::string CustomReply(u8 status, const std::string& message)
    {
        File::PropertySet reply;
        Quib::Detail::StoreSetting(reply, Key("status"), ArrayViewOfType<const u8>(&status, 1));
        Quib::Detail::StoreSetting(reply, Key("msg"), ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(message.data()),
                                                                                u32(message.size())));
        Array<u8> packed;
        File::ibinary->OnPack(reply, packed);
        // The chunk starts with its key and the payload's length, eight bytes in all, the same
        // framing that kReader walks through in the request.
        const u32 head[2] = {velmo::Detail::kCustom.value, packed.GetSize()};
        const std::string chunk = std::string(reinterpret_cast<const char*>(head), 8) +
                                  std::string(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize());
        return LirrowViewsTest::StandIn::Reply(0, chunk, 1);
    }
    // Types the name into a fresh wizard and presses its OK.
    void AddProduct(const wchar_t* name)
    {
        Admin::AddProductForm form = tool->ShowAddProduct();
        // A failed ASSERT leaves this helper only. The calling test goes on and then fails at the
        // notice that never comes.
        ASSERT_NE(form.ok, nullptr);
        RAZ::SetText(form.name->GetContent(), Array<wchar_t>(ArrayViewOfType<const wchar_t>(name)));
        RAZ::TransactionMsg change(RAZ::kTransactionPerform, 0);
        // The transaction tells the form that its name has changed. OK has to be enabled by the
        // time it returns, or the press below would prove nothing.
        form.name->Emit(change);
        ASSERT_FALSE(form.ok->CheckState(RAZ::Object::kDisabled));
        RAZ::MouseDownMsg press(false, false);
        form.ok->Send(press, *form.ok);
    }
    // Collects the text in the first child of every row, in list order, from each notification
    // list directly under the tool. It reads the objects afresh on every call, which lets
    // NextNotice poll it. Every row must have a child.
    std::vector<std::string> Notices() const
    {
        std::vector<std::string> texts;
        for (RAZ::Core::Object* child = tool->GetFirstChild(); child; child = child->GetNextSibling())
            if (static_cast<RAZ::Object*>(child)->Is<Quib::Notifications>())
                for (RAZ::Core::Object* row = static_cast<Quib::Notifications*>(child)->list.GetFirstChild(); row;
                     row = row->GetNextSibling())
                    texts.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*row->GetFirstChild())).GetView()));
        return texts;
    }
    // The notice that follows the ones already shown, once it is there.
    std::string NextNotice(size_t shown)
    {
        // The count of notices already shown is also the index of the next one: with two shown,
        // this waits for a third and returns element 2. That holds as long as new notices go to
        // the end and the earlier ones stay.
        if (!Await([&] { return Notices().size() > shown; })) return "(none)";
        return Notices()[shown];
    }

    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    Reference<TestDB> catalogue, items;
    Reference<Shop> shop;
    Reference<TestView> browser;
    Reference<Admin> tool;
};

TEST_F(AddProductRoad, TheServiceReadsTheProductAndEachReplyIsShownThenSynchronised)
{
    struct Case
    {
        const wchar_t* typed;
        u8 status;
        std::string message, name, notice;
    };
    // Status 1 shows the message, or "Product added" when it is empty; status 0 puts "Fail: " in
    // front of it. The second name is six characters but nine UTF-8 bytes, and its bytes above
    // 0x7F also exercise the hash's signed arithmetic.
    const Case cases[] = {
        {L"Pad Pack", 1, "Added", "Pad Pack", "Added"},
        {L"Caf\u00e9 \u2615", 0, "Taken", "Caf\xC3\xA9 \xE2\x98\x95", "Fail: Taken"},
        {L"Drum Kit", 1, "", "Drum Kit", "Product added"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.notice);
        server.Answer(200, CustomReply(c.status, c.message));
        const unsigned sent = server.RequestCount();
        const size_t shown = Notices().size();
        const int synchronised = TestDB::synchronised[kItems];
        AddProduct(c.typed);
        EXPECT_EQ(NextNotice(shown), c.notice);
        // Not awaited: the synchronisation must have been asked for by the time the notice can be
        // seen. It is expected after the refusal "Taken" as well.
        EXPECT_EQ(TestDB::synchronised[kItems], synchronised + 1) << "a synchronisation follows the reply";
        ASSERT_EQ(server.RequestCount(), sent + 1);
        // The saved requests are numbered from 1, so with none sent before, this one is
        // request-1.bin.
        const std::string request = server.ServerFolder() + "/request-" + std::to_string(sent + 1) + ".bin";
        const Testing::PythonRun read = Testing::RunPython(kReader, {}, {request, HexOf(c.name)});
        // The script pops each value by its key, so a missing one ends it with an error and its
        // traceback becomes the failure text.
        ASSERT_EQ(read.status, 0) << read.err;
        std::istringstream lines(read.out);
        std::map<std::string, std::string> seen;
        // Splits each printed line into its first word and the rest; substr(1) drops the space
        // between them, which print writes even before an empty value.
        for (std::string word, rest; lines >> word && std::getline(lines, rest);)
            seen[word] = rest.substr(1);
        EXPECT_EQ(seen["request"], "CreateProduct");
        EXPECT_EQ(seen["block"], "True 0 True") << "one property object, nothing after it";
        EXPECT_EQ(seen["Name"], HexOf(c.name)) << "UTF-8, no terminator";
        EXPECT_EQ(seen["Volume"], seen["model"]);
        // 0x5C51 as four little-endian bytes.
        EXPECT_EQ(seen["db"], "515c0000") << "the catalogue's class key";
        EXPECT_EQ(seen["code"], "Pd");
        EXPECT_EQ(seen["rest"], "[]");
        // One fixed value anchors the model, since the same mistake in the tool's hash and the
        // script's would otherwise agree.
        if (c.name == "Pad Pack") { EXPECT_EQ(seen["Volume"], "994ccb66"); }
    }
}

TEST_F(AddProductRoad, NoServerShowsNoConnectionAndSynchronisesNothing)
{
    // A port nobody listens on: the connection is refused.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system choose a free one, getsockname tells which, and closing the
    // socket leaves it without a listener. A fixed number could belong to some running service.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    const std::string closed = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    Quib::Detail::StoreTextSetting(library->GetSettings(), velmo::Detail::kServerSetting,
                                   ArrayViewOfType<const char>(closed.data(), u32(closed.size())));
    const unsigned sent = server.RequestCount();
    const size_t shown = Notices().size();
    const int synchronised = TestDB::synchronised[kItems];
    AddProduct(L"Pad Pack");
    EXPECT_EQ(NextNotice(shown), "No Connection");
    // Without a reply there is nothing to fetch, unlike the refused product above, whose reply is
    // still followed by a synchronisation.
    EXPECT_EQ(TestDB::synchronised[kItems], synchronised);
    EXPECT_EQ(server.RequestCount(), sent);
}
} // namespace
