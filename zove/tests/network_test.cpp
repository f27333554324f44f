/*
 * Checks the network's starting variables, its message queue, the repair of missing file paths,
 * and the search for the external input module. Queue tests post and read through two small text
 * helpers, one of them from several threads at once. Repair tests announce a new path through the
 * pool's listeners and then fire the clock by hand, since the network gathers such reports and
 * applies them on the next tick.
 */
#include "module_support.h"
#include "strova/system/osx/osx_app.h"
#include "zove/ext_out.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace ZoveTest;

namespace
{
void Post(Zove::Network& network, const std::wstring& text)
{
    network.PostMessage(Strova::ArrayViewOfType<const wchar_t>(text.data(), static_cast<Strova::u32>(text.size())));
}
// Takes one message out of the queue. An empty string means that none was waiting.
std::wstring Next(Zove::Network& network)
{
    Strova::Array<wchar_t> text = network.GetNextMessage();
    return std::wstring(text.GetData(), text.GetSize());
}
} // namespace

TEST(Network, StartsWithTheStandardVariables)
{
    Patch patch;
    const Zove::Network& network = *patch.network;
    EXPECT_EQ(network.GetVariable(Zove::kBufferSize, DSP::Integral32(0u)).AsUnsigned(), 128u);
    EXPECT_EQ(network.GetVariable(Zove::kSampleRate, DSP::Integral32(0u)).AsFloat(), 44100.0f);
    EXPECT_EQ(network.GetVariable(Zove::kPPQ, DSP::Integral32(0u)).AsUnsigned(), 384u);
    EXPECT_TRUE(network.GetRoot().IsForceActive());
    EXPECT_EQ(network.GetRoot().OnGetClassID(), Strova::Key("Network"));
}

TEST(Network, MessagesComeOutInOrderThenEmpty)
{
    Patch patch;
    Post(*patch.network, L"one");
    Post(*patch.network, L"two");
    EXPECT_EQ(Next(*patch.network), L"one");
    EXPECT_EQ(Next(*patch.network), L"two");
    EXPECT_EQ(Next(*patch.network), L"");
}

TEST(Network, AFullQueueOverwritesTheOldestUnreadMessages)
{
    Patch patch;
    // The 40 posts show a queue that holds 32. Messages 33 to 40 take the places of 1 to 8, and
    // reading starts at the first place, so they come out ahead of 9 to 32.
    for (int i = 1; i <= 40; ++i)
        Post(*patch.network, std::to_wstring(i));
    std::vector<std::wstring> read;
    for (int i = 0; i < 40; ++i)
        read.push_back(Next(*patch.network));
    std::vector<std::wstring> expected;
    for (int i = 33; i <= 40; ++i)
        expected.push_back(std::to_wstring(i));
    for (int i = 9; i <= 32; ++i)
        expected.push_back(std::to_wstring(i));
    // Adds 8 empty strings to the 8 + 24 = 32 expected messages, for the reads that find nothing
    // left.
    expected.resize(40);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(Next(*patch.network), L"");
}

TEST(Network, ConcurrentPostersAndTheReaderLoseNothing)
{
    Patch patch;
    // 4 × 8 = 32 messages are as many as the queue holds, so none is overwritten even if the
    // reader gets no turn until the posters are done.
    constexpr int kThreads = 4, kEach = 8;
    std::set<std::wstring> seen;
    std::thread reader(
        [&]
        {
            while (seen.size() < size_t(kThreads * kEach))
            {
                std::wstring text = Next(*patch.network);
                // Every text is different, so the size of the set counts messages. Only this
                // thread touches the set until it has been joined.
                if (!text.empty()) seen.insert(text);
            }
        });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    Post(*patch.network, L"worker " + std::to_wstring(t) + L"." + std::to_wstring(i));
            });
    for (auto& poster : posters)
        poster.join();
    reader.join();
    EXPECT_EQ(seen.size(), size_t(kThreads * kEach));
    EXPECT_EQ(Next(*patch.network), L"");
}

namespace
{
// Sends the application's clock notification at once, so the tests need neither a run loop nor a
// wait.
void Tick() { Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify(); }

// Plays the part of the pool reporting, with code 1, that a file known by one path now has
// another.
void Located(Patch& patch, const std::wstring& from, const std::wstring& to)
{
    patch.pool->GetListeners().Notify(1u, Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(from.data(), Strova::u32(from.size()))),
                                      Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(to.data(), Strova::u32(to.size()))));
}
} // namespace

TEST(Network, MissingFilesFoundInOneTickAreOneUndoStep)
{
    Patch patch;
    Device& top = patch.AddDevice();
    Device& inner = patch.AddDevice(&top);
    top.resources = {L"/old/kick.wav"};
    inner.resources = {L"/old/snare.wav"};
    patch.network->EnableAutoRefresh(true);
    const int steps = patch.network->GetNumItem();
    // The kick is reported twice before the tick, and the later path has to win. The snare belongs
    // to a nested device, so the repair must reach below the top level while still making one
    // step.
    Located(patch, L"/old/kick.wav", L"/first/kick.wav");
    Located(patch, L"/old/snare.wav", L"/new/snare.wav");
    Located(patch, L"/old/kick.wav", L"/new/kick.wav");
    // Nothing may change before the tick, or the reports could not be gathered into a single step.
    EXPECT_EQ(top.resources[0], L"/old/kick.wav");
    Tick();
    EXPECT_EQ(top.resources[0], L"/new/kick.wav");
    EXPECT_EQ(inner.resources[0], L"/new/snare.wav");
    EXPECT_EQ(patch.network->GetNumItem(), steps + 1);
    // The description is read from the item before the newest one, where the finished step keeps
    // its label.
    EXPECT_EQ(patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev()),
              Strova::Array<wchar_t>(L"Resolve Missing Files"));
    // A second tick with nothing new reported must not add an empty step.
    Tick();
    EXPECT_EQ(patch.network->GetNumItem(), steps + 1);

    patch.network->EnableAutoRefresh(false);
    // With auto refresh off the report is ignored, and the path stays as the earlier tick left it.
    Located(patch, L"/new/kick.wav", L"/elsewhere/kick.wav");
    Tick();
    EXPECT_EQ(top.resources[0], L"/new/kick.wav");
}

TEST(Network, UndoingARepairLeavesTheModulesThatNameNoneOfTheFiles)
{
    // The network's outputs hold no files, and their state does not read back: a record of
    // them would fail on undo and say so.
    struct Case
    {
        unsigned code;
        std::wstring to;
    };
    // Code 1 moves the path to a new one. Code 2 comes with an empty path, and the resource ends
    // up empty.
    for (const Case& c : {Case{1u, L"/new/kick.wav"}, Case{2u, L""}})
    {
        Patch patch;
        Device& top = patch.AddDevice();
        top.resources = {L"/old/kick.wav"};
        (new (*Strova::Detail::kStandardAllocator) Zove::ExtOut(*patch.network))->Attach(patch.network->GetRoot().GetOwnAccess());
        patch.network->EnableAutoRefresh(true);
        const int steps = patch.network->GetNumItem();
        const std::wstring from = L"/old/kick.wav";
        patch.pool->GetListeners().Notify(c.code, Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(from.data(), Strova::u32(from.size()))),
                                          Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(c.to.data(), Strova::u32(c.to.size()))));
        Tick();
        // Stops here if the repair did not happen, since undo and redo would then prove nothing.
        ASSERT_EQ(top.resources[0], c.to) << c.code;
        EXPECT_EQ(patch.network->GetNumItem(), steps + 1) << c.code;
        patch.network->Undo();
        // Reading the messages also empties the queue, so the check after Redo sees only what Redo
        // itself posted.
        EXPECT_EQ(Messages(*patch.network), std::vector<std::wstring>{}) << c.code;
        patch.network->Redo();
        EXPECT_EQ(Messages(*patch.network), std::vector<std::wstring>{}) << c.code;
    }
}

namespace
{
// A Device that carries the class key of the external input, so that the search can find it
// without the real module.
class Input : public Device
{
public:
    static const Strova::ObjectClass kObjectType;
    explicit Input(Zove::Core::Network& network) : Device(network) { m_class = &kObjectType; }
};
const Strova::ObjectClass Input::kObjectType(&Zove::Module::kObjectType, &Strova::RunTimeTypeIndex<Input>::value,
                                             "Zove::ExtIn", Strova::Key("Zove::ExtIn"));
} // namespace

TEST(Network, RetrieveModuleFindsTheExternalInputDepthFirst)
{
    Patch patch;
    EXPECT_EQ(Zove::RetrieveModule(*patch.network), nullptr);
    // The input goes inside this group, which has a plain sibling after it, so a search of the
    // root's direct children alone would miss it.
    Device& group = patch.AddDevice();
    patch.AddDevice();
    auto* input = new (*Strova::Detail::kStandardAllocator) Input(*patch.network);
    input->Attach(group.GetOwnAccess());
    EXPECT_EQ(Zove::RetrieveModule(*patch.network), input);
}
