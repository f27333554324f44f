// The reload registry and its clients on the fake loop: 40 ticks a second, a reload check
// every 32nd tick or at the tick after a request.
#include "strova/glx/style_sheet.h"
#include "strova/ide/tests/ide_fixture.h"
#include <optional>

#include <stdexcept>

namespace IdeTest
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;

// The length comes from wcslen, so the terminator stays out of the view: L"a.txt" gives 5
// characters.
View V(const wchar_t* text) { return View(text, u32(std::wcslen(text))); }

// Plain and Sheet make the two kinds of file object the registry tells apart: a changed sheet
// alone causes no pass, while a changed plain object does.
Reference<Object> Plain() { return Reference<Object>(new (*Strova::Detail::kStandardAllocator) Object()); }
Reference<Object> Sheet() { return Reference<Object>(new (*Strova::Detail::kStandardAllocator) RAZ::StyleSheet(1.0f)); }

class Registry : public IdeFixture
{
protected:
    void SetUp() override
    {
        // The base runs first because the listener attaches to the registry's reloadSignal, which
        // must exist by then.
        IdeFixture::SetUp();
        signals = 0;
        listener.emplace(registry->reloadSignal, [this] { ++signals; });
    }
    void TearDown() override
    {
        // The listener and the clients go before the base tears down. A client holds the registry,
        // so one left in the vector would keep it alive past the fixture.
        listener.reset();
        clients.clear();
        IdeFixture::TearDown();
    }
    IDE::Client& NewClient(const wchar_t* group = L"")
    {
        clients.push_back(IDE::Client::Create(*registry, V(group)));
        // The vector holds references to the clients, not the clients themselves, so the returned
        // client stays put when the vector grows.
        return *clients.back();
    }
    // A client whose reload function counts into the slot.
    IDE::Client& Counting(int& calls)
    {
        IDE::Client& client = NewClient();
        client.SetOnReload([&calls] { ++calls; });
        return client;
    }
    void Settle()
    {
        // Adding clients or files makes the next tick signal by itself. Running that pass here and
        // then zeroing the counter leaves only the signals a test provokes afterwards.
        IdeFixture::Settle();
        signals = 0;
    }

    int signals = 0;
    std::optional<SignalListener<>> listener;
    std::vector<Reference<IDE::Client>> clients;
};

TEST_F(Registry, ChecksThePoolOnEveryThirtySecondTick)
{
    EXPECT_TRUE(IDE::Global::IsEnabled());
    for (int i = 1; i <= 31; ++i)
    {
        Tick();
        ASSERT_EQ(changing->reloads, 0) << "tick " << i;
    }
    Tick();
    EXPECT_EQ(changing->reloads, 1);
    // Ticks 33 to 64, so the second check falls on tick 64.
    Tick(32);
    EXPECT_EQ(changing->reloads, 2);
    EXPECT_EQ(signals, 0) << "nothing changed";
}

TEST_F(Registry, ARequestChecksAtTheNextTickWithoutSignal)
{
    // Five ticks are far from the 32nd, so the check seen at tick 6 can only come from the
    // request.
    Tick(5);
    registry->RequestReload();
    Tick();
    EXPECT_EQ(changing->reloads, 1);
    EXPECT_EQ(signals, 0);
}

TEST_F(Registry, ANewOrChangedClientMakesTheNextTickSignal)
{
    IDE::Client& client = NewClient(L"g");
    Tick();
    EXPECT_EQ(changing->reloads, 1);
    EXPECT_EQ(signals, 1);
    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // four closures have different types and the braced list has none in common. The order matters
    // as well: RemoveFile takes away the a.txt that the step before it added.
    for (auto change : {+[](IDE::Client& c) { c.SetGroup(V(L"h")); }, +[](IDE::Client& c) { c.ClearFiles(); },
                        +[](IDE::Client& c) { c.AddFile(V(L"a.txt"), *Plain()); },
                        +[](IDE::Client& c) { c.RemoveFile(V(L"a.txt")); }})
    {
        signals = 0;
        change(client);
        Tick();
        EXPECT_EQ(signals, 1);
    }
    // Dropping a client is a change too.
    signals = 0;
    clients.clear();
    Tick();
    EXPECT_EQ(signals, 1);
}

TEST_F(Registry, ReloadsAClientOncePerPassForAnyNumberOfChanges)
{
    int calls = 0;
    IDE::Client& client = Counting(calls);
    client.AddFile(V(L"a.txt"), *Plain());
    client.AddFile(V(L"b.txt"), *Plain());
    Settle();
    // The list names two held paths, one of them twice, and the client is still called once.
    changing->changed = {L"a.txt", L"b.txt", L"a.txt"};
    TickToReload();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(signals, 1);
    // Nothing changed since: no call, no signal.
    TickToReload();
    EXPECT_EQ(calls, 1);
    // The counter has not been zeroed since Settle, so 1 here means that the second pass sent no
    // further signal.
    EXPECT_EQ(signals, 1);
    // A path it does not hold is not its change.
    changing->changed = {L"c.txt"};
    TickToReload();
    EXPECT_EQ(calls, 1);
}

TEST_F(Registry, TwoChangesBetweenTicksGiveOneCall)
{
    int calls = 0;
    Counting(calls).AddFile(V(L"a.txt"), *Plain());
    Settle();
    changing->changed = {L"a.txt"};
    // Calling Reload directly reports the change outside the registry's tick. The client is then
    // already marked when the registry's own check reports a.txt again, and both marks end in one
    // call.
    changing->Reload();
    changing->changed = {L"a.txt"};
    TickToReload();
    EXPECT_EQ(calls, 1);
}

TEST_F(Registry, StyleSheetsWithoutAFunctionReloadThemselves)
{
    IDE::Client& sheets = NewClient();
    sheets.AddFile(V(L"s.txt"), *Sheet());
    Settle();
    changing->changed = {L"s.txt"};
    TickToReload();
    EXPECT_EQ(signals, 0) << "no pass on a sheet's account";

    // Any other object is marked, with or without a function.
    int calls = 0;
    IDE::Client& plain = NewClient();
    plain.AddFile(V(L"p.bin"), *Plain());
    Settle();
    changing->changed = {L"p.bin"};
    TickToReload();
    EXPECT_EQ(signals, 1);

    // With a function the sheet's client is reloaded too; an empty function takes it back.
    sheets.SetOnReload([&calls] { ++calls; });
    Settle();
    changing->changed = {L"s.txt"};
    TickToReload();
    EXPECT_EQ(calls, 1);
    sheets.SetOnReload(FnOfType<void()>());
    Settle();
    changing->changed = {L"s.txt"};
    TickToReload();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(signals, 0);
}

TEST_F(Registry, ReloadsInRegistrationOrder)
{
    std::vector<int> order;
    for (int i : {0, 1, 2})
    {
        IDE::Client& client = NewClient();
        client.SetOnReload([&order, i] { order.push_back(i); });
        // The three clients hold the same path, so a single change marks them all and the recorded
        // order shows how the pass walks them.
        client.AddFile(V(L"shared.txt"), *Plain());
    }
    Settle();
    changing->changed = {L"shared.txt"};
    TickToReload();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    std::vector<std::wstring> groups;
    // Changing the group leaves the client in its place: the new name appears in the middle of the
    // enumeration.
    clients[1]->SetGroup(V(L"second"));
    registry->EnumerateClients([&groups](IDE::Client& c) { groups.emplace_back(c.GetGroup().GetData(), c.GetGroup().GetSize()); });
    EXPECT_EQ(groups, (std::vector<std::wstring>{L"", L"second", L""}));
}

TEST_F(Registry, AThrowingReloadLeavesTheBracketClosed)
{
    int calls = 0;
    IDE::Client& bad = NewClient();
    bad.SetOnReload([] { throw std::runtime_error("reload failed"); });
    bad.AddFile(V(L"bad.txt"), *Plain());
    Counting(calls).AddFile(V(L"good.txt"), *Plain());
    Settle();
    // The count of open contexts is taken before the failing pass, so the later comparisons hold
    // whatever was open already.
    const u32 open = RAZ::Core::Context::st_count;
    changing->changed = {L"bad.txt"};
    registry->RequestReload();
    // A request and one tick put the throwing pass inside this single statement.
    EXPECT_THROW(Tick(), std::runtime_error);
    EXPECT_EQ(RAZ::Core::Context::st_count, open);
    // The next pass runs normally.
    changing->changed = {L"good.txt"};
    TickToReload();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(RAZ::Core::Context::st_count, open);
}

TEST_F(Registry, EnableTwiceKeepsTheLiveRegistry)
{
    Reference<Data::Dynamic> other(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    // A second Enable returns the registry that is already live and ignores the new settings: it
    // still refers to the fixture's, not to other.
    EXPECT_EQ(&IDE::Global::Enable(*other, *changing, V(L"")), registry.Get());
    EXPECT_EQ(&registry->settings, settings.Get());
    EXPECT_EQ(IDE::global, registry.Get());
}

class RegistryBeforeDesktop : public IdeFixture
{
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the flag is already off when the
    // base sets up.
    RegistryBeforeDesktop() { acquireToolkit = false; }
};

TEST_F(RegistryBeforeDesktop, TicksCountButDoNothing)
{
    Tick(31);
    EXPECT_EQ(changing->reloads, 0);
    Tick();
    EXPECT_EQ(changing->reloads, 0) << "no desktop yet";
    AcquireToolkit();
    // Tick 32 was passed without a desktop and did no check. These 31 reach tick 63, and the next,
    // tick 64, is the first to check.
    Tick(31);
    EXPECT_EQ(changing->reloads, 0) << "the count went on meanwhile";
    Tick();
    EXPECT_EQ(changing->reloads, 1);
}

TEST_F(RegistryBeforeDesktop, GoesWithItsLastHolder)
{
    AcquireToolkit();
    Reference<IDE::Client> client = IDE::Client::Create(*registry, V(L""));
    registry = Reference<IDE::Global>();
    EXPECT_TRUE(IDE::Global::IsEnabled()) << "the client holds it";
    // The client was the last holder, so releasing it destroys the registry and clears the enabled
    // state.
    client = Reference<IDE::Client>();
    EXPECT_FALSE(IDE::Global::IsEnabled());
    // Two full periods of 32 ticks, enough for two checks if something were still listening.
    Tick(64);
    EXPECT_EQ(changing->reloads, 0) << "its clock listener went with it";
    Enable();
    EXPECT_TRUE(IDE::Global::IsEnabled());
    Tick(32);
    EXPECT_EQ(changing->reloads, 1);
}
} // namespace
} // namespace IdeTest
