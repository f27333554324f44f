#include "app/ipc.h"

#include "strova/system/base/time.h"
#include "strova/system/files/file_system.h"
#include "testing/app_fixture.h"
#include "testing/patience.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>

using Tessaline::IPC;
using Strova::u32;

namespace
{
// The mailbox's clock needs the application object.
using Ipc = Testing::AppFixture;
using IpcConcurrent = Testing::AppFixture;
constexpr u32 kKey = 0x01020304;

std::string Narrow(const Strova::Array<wchar_t>& text) { return std::string(text.GetData(), text.GetData() + text.GetSize()); }

class Client final : public IPC::Instance
{
public:
    Client(IPC& ipc, const std::string& description)
        : Instance(ipc, Strova::Key(kKey),
                   Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(description.data()),
                                                             static_cast<u32>(description.size())))
    {
    }
    void OnMessage(const IPC::Bytes& body) override { received.emplace_back(body.begin(), body.end()); }
    void OnClientsChanged() override { ++changes; }
    std::vector<std::string> received;
    int changes = 0;
};

void Cycle(IPC& ipc, bool purge = false)
{
    Strova::u64 last = 0;
    IPC::Clients clients;
    IPC::Private::Foreground(ipc);
    IPC::Private::Pass(ipc, last, clients, purge);
    IPC::Private::Foreground(ipc);
}

// Another process of the user: this test program again, running IpcChild.Process with the
// mailbox root and what to do ("stay", or "send:<index>") in its environment.
std::string RunChild(const std::string& root, const std::string& what)
{
    setenv("TESSALINE_IPC_ROOT", root.c_str(), 1);
    setenv("TESSALINE_IPC_DO", what.c_str(), 1);
    Testing::ToolRun run = Testing::RunProgram({"/proc/self/exe", "--gtest_filter=IpcChild.Process"});
    unsetenv("TESSALINE_IPC_ROOT");
    unsetenv("TESSALINE_IPC_DO");
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t at = run.out.find("index ");
    return at == std::string::npos ? run.out : run.out.substr(at, run.out.find('\n', at) - at);
}

// The other process's side of the tests below.
class ChildProcess final : public Testing::AppFixture
{
    void TestBody() override
    {
        const char* root = std::getenv("TESSALINE_IPC_ROOT");
        const std::string action(std::getenv("TESSALINE_IPC_DO"));
        const std::wstring wide(root, root + std::strlen(root));
        Strova::Reference<IPC> ipc = IPC::Create(Strova::Array<wchar_t>(wide.c_str()));
        Client* client = new Client(*ipc, "child");
        std::printf("index %u\n", client->GetAddress().second);
        if (action.rfind("send:", 0) == 0)
        {
            client->SendMessage(IPC::Address(kKey, static_cast<u32>(std::stoul(action.substr(5)))), {});
            client->SendMessage(IPC::Address(kKey, static_cast<u32>(std::stoul(action.substr(5)))),
                                {'h', 'e', 'l', 'l', 'o'});
            Cycle(*ipc);
        }
        // Ends without releasing the client, as a crashed process does.
        std::fflush(stdout);
        std::_Exit(0);
    }
};

// Registered only in a process that RunChild started, so that the suite's own list never
// holds a body that passes by doing nothing.
[[maybe_unused]] const bool kChildRegistered =
    std::getenv("TESSALINE_IPC_ROOT") && std::getenv("TESSALINE_IPC_DO") &&
    ::testing::RegisterTest("IpcChild", "Process", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> Testing::AppFixture* { return new ChildProcess; });
} // namespace

TEST_F(Ipc, NamesAreLittleEndianHex)
{
    EXPECT_EQ(Narrow(IPC::Private::ToHex(1)), "01000000");
    EXPECT_EQ(Narrow(IPC::Private::ToHex(256)), "00010000");
    EXPECT_EQ(Narrow(IPC::Private::MakePath(0x01020304)), "04030201/");
    struct Case
    {
        const wchar_t* name;
        bool good;
        u32 value;
    } cases[] = {{L"01000000", true, 1},   {L"00010000/", true, 256}, {L"04030201", true, 0x01020304},
                 {L"0100000", false, 0},   {L"010000000", false, 0}, {L"0100000g", false, 0},
                 {L"", false, 0},          {L"0100/000", false, 0}};
    for (const Case& c : cases)
    {
        u32 value = 0;
        EXPECT_EQ(IPC::Private::ToBytes(Strova::ArrayViewOfType<const wchar_t>(c.name, static_cast<u32>(wcslen(c.name))), value),
                  c.good)
            << Narrow(Strova::Array<wchar_t>(c.name));
        if (c.good) { EXPECT_EQ(value, c.value); }
    }
}

TEST_F(Ipc, ProcessesClaimIndicesInTurnAndMessagesReachTheirInbox)
{
    Testing::TempFolder dir;
    const std::string root = dir.Native("box") + "/";
    std::filesystem::create_directories(root);
    EXPECT_EQ(RunChild(root, "stay"), "index 1");
    EXPECT_EQ(RunChild(root, "stay"), "index 2");
    const std::string key = root + "04030201/";
    EXPECT_EQ(dir.Read("box/04030201/01000000/desc"), "child");
    EXPECT_TRUE(std::filesystem::is_directory(key + "02000000/inbox"));
    EXPECT_TRUE(std::filesystem::exists(key + "02000000/alive"));

    // A third process sends two messages to index 1: numbered 1 and 2, the empty one empty.
    EXPECT_EQ(RunChild(root, "send:1"), "index 3");
    EXPECT_EQ(dir.Read("box/counter"), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(dir.Read("box/04030201/01000000/inbox/01000000"), "");
    EXPECT_EQ(dir.Read("box/04030201/01000000/inbox/02000000"), "hello");
    EXPECT_TRUE(std::filesystem::exists(root + "touch"));

    // This process sees all three, and its own client after them is a fourth; released, its
    // folder stays empty and its index is not used again.
    Strova::Reference<IPC> ipc = IPC::Create(dir.Wide("box/"));
    u32 released;
    {
        Client client(*ipc, "parent");
        released = client.GetAddress().second;
        EXPECT_GT(released, 0u);
        Cycle(*ipc);
        const auto clients = ipc->GetClients();
        ASSERT_EQ(clients->size(), 4u);
        EXPECT_EQ(std::string(clients->at({kKey, 1}).begin(), clients->at({kKey, 1}).end()), "child");
        EXPECT_EQ(client.changes, 1);
    }
    const std::string folder = key + Narrow(IPC::Private::ToHex(released));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    Client next(*ipc, "next");
    EXPECT_GT(next.GetAddress().second, released);
}

TEST_F(Ipc, AMessageFromAnotherProcessReachesItsClient)
{
    Testing::TempFolder dir;
    std::filesystem::create_directories(dir.Native("box"));
    Strova::Reference<IPC> ipc = IPC::Create(dir.Wide("box/"));
    Client client(*ipc, "parent");
    Cycle(*ipc);
    RunChild(dir.Native("box") + "/", "send:" + std::to_string(client.GetAddress().second));
    Cycle(*ipc);
    EXPECT_EQ(client.received, (std::vector<std::string>{"", "hello"}));
    // Taken once: the files are gone and a later pass delivers nothing more.
    Cycle(*ipc);
    EXPECT_EQ(client.received.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Native("box/04030201/" + Narrow(IPC::Private::ToHex(client.GetAddress().second)) + "/inbox")));
}

TEST_F(Ipc, PurgesRemoveStaleHeartbeatsButNeverLiveOwnClients)
{
    Testing::TempFolder dir;
    std::filesystem::create_directories(dir.Native("box"));
    Strova::Reference<IPC> ipc = IPC::Create(dir.Wide("box/"));
    Client own(*ipc, "own");
    const std::string ownAlive = dir.Native("box/04030201/" + Narrow(IPC::Private::ToHex(own.GetAddress().second)) + "/alive");
    for (;;)
    {
        const Strova::u64 now = Strova::System::GetTime();
        for (const char* name : {"a0000000", "b0000000", "c0000000"})
            std::filesystem::create_directories(dir.Native(std::string("box/04030201/") + name));
        dir.Write("box/04030201/a0000000/alive", "");
        dir.Write("box/04030201/b0000000/alive", "");
        ASSERT_EQ(Testing::RunTool("touch -d @" + std::to_string(now - 60) + " " + dir.Native("box/04030201/a0000000/alive")), 0);
        ASSERT_EQ(Testing::RunTool("touch -d @" + std::to_string(now - 61) + " " + dir.Native("box/04030201/b0000000/alive")), 0);
        ASSERT_EQ(Testing::RunTool("touch -d @" + std::to_string(now - 1000) + " " + ownAlive), 0);
        Cycle(*ipc, true);
        if (Strova::System::GetTime() == now) break; // else a second passed meanwhile: again
    }
    EXPECT_TRUE(std::filesystem::exists(dir.Native("box/04030201/a0000000")));
    EXPECT_FALSE(std::filesystem::exists(dir.Native("box/04030201/b0000000")));
    EXPECT_TRUE(std::filesystem::exists(dir.Native("box/04030201/c0000000"))) << "no heartbeat: left alone";
    EXPECT_TRUE(std::filesystem::exists(ownAlive)) << "refreshed before the purge looked";
    EXPECT_TRUE(std::filesystem::exists(dir.Native("box/touch")));
}

TEST_F(Ipc, ShortOrUndeliverableMessagesAreDropped)
{
    Testing::TempFolder dir;
    std::filesystem::create_directories(dir.Native("box"));
    Strova::Reference<IPC> ipc = IPC::Create(dir.Wide("box/"));
    Client client(*ipc, "x");
    // No such client: nothing is made for it.
    client.SendMessage(IPC::Address(kKey, 999), {'x'});
    Cycle(*ipc);
    EXPECT_FALSE(std::filesystem::exists(dir.Native("box/04030201/e7030000")));
    // A counter of another size counts as 0.
    dir.Write("box/counter", "12345");
    client.SendMessage(client.GetAddress(), {'y'});
    Cycle(*ipc);
    Cycle(*ipc);
    EXPECT_EQ(client.received, std::vector<std::string>{"y"});
}

TEST_F(IpcConcurrent, TheClockStartsTheTaskThatCarriesMessages)
{
    Testing::TempFolder dir;
    std::filesystem::create_directories(dir.Native("box"));
    Strova::Reference<IPC> ipc = IPC::Create(dir.Wide("box/"));
    Client client(*ipc, "self");
    Tick(); // the first tick starts the task
    client.SendMessage(client.GetAddress(), {'m', 'e'});
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
    while (client.received.empty() && std::chrono::steady_clock::now() < until)
    {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(client.received, std::vector<std::string>{"me"});
    EXPECT_GE(client.changes, 1) << "the touch of the delivery makes the task collect the clients";
    ASSERT_EQ(ipc->GetClients()->size(), 1u);
}
