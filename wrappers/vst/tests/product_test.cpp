// The built product plug-ins, loaded as a host loads them.
#include "platform/runloop/application.h"
#include "platform/runloop/fake.h"
#include "platform/startup/startup.h"
#include "platform/vst/vst2.h"
#include "wrappers/vst/tests/least_host.h"
#include "testing/patience.h"
#include "testing/plugins/vst2_fixture.h"
#include "testing/temp_folder.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "wrappers/au/tests/host/a4_sound.h"
#include "wrappers/au/tests/host/half_beats.h"

// The editor opens Mesa at run time, so its thread-local blocks come from malloc, and the leak
// checker may guess their bounds wrongly; without tracking them it can only report more.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

// The plug-in builds are left out with -DTESSALINE_VST=OFF, and what loads them with them.
#ifdef TESSALINE_VST_PRODUCT
namespace
{
using namespace Platform::Vst2;

constexpr auto Host = &VstTest::LeastHost;

// An environment variable set (or unset, for null) for the scope's span, given back however
// the test ends.
class VariableScope
{
public:
    VariableScope(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had) m_value = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~VariableScope()
    {
        if (m_had)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }
    VariableScope(const VariableScope&) = delete;
    VariableScope& operator=(const VariableScope&) = delete;

private:
    const char* m_name;
    std::string m_value;
    bool m_had = false;
};

// The plug-in's home, as a host's user has one: one for the process, since the product stays
// loaded and keeps writing where it first looked (a home of each test's own was written into
// again after the test had removed it). The home goes at exit after the product's own exit
// handlers, which its loading registered later.
class HomeScope
{
public:
    HomeScope() : m_home("HOME", Folder().c_str()), m_data("XDG_DATA_HOME", nullptr) {}

private:
    static const std::string& Folder()
    {
        static const Testing::TempFolder home("vst-product-home");
        return home.Path();
    }
    VariableScope m_home, m_data;
};

TEST(VstProductTest, TheBuiltPluginsAnnounceTheProductAndExportOnlyTheEntry)
{
    // The product keeps its settings in the home it finds.
    HomeScope home;
    unsetenv("DISPLAY");
    struct Case
    {
        const char* path;
        std::int32_t flags, id;
        const char* name;
    } cases[] = {
        {TESSALINE_VST_PRODUCT, 305, 0x54734C6E, "Tessaline"},
        {TESSALINE_VST_PRODUCT_FX, 49, 0x54734C6F, "TessalineFX"},
    };
    for (const Case& c : cases)
    {
        void* library = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(dlsym(library, "main"), nullptr);
        AEffect* effect = entry(Host);
        ASSERT_NE(effect, nullptr) << c.name;
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->flags, c.flags) << c.name;
        EXPECT_EQ(effect->uniqueID, c.id) << c.name;
        EXPECT_EQ(effect->numParams, 128);
        EXPECT_EQ(effect->version, 1);
        EXPECT_EQ(effect->ioRatio, 1.0f);
        char text[80] = {};
        effect->dispatcher(effect, effGetEffectName, 0, 0, text, 0.0f);
        EXPECT_STREQ(text, c.name);
        effect->dispatcher(effect, effGetVendorString, 0, 0, text, 0.0f);
        EXPECT_STREQ(text, "Morvaine");
        EXPECT_EQ(effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f), c.flags == 305 ? 2 : 1);
        EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
        // The product stays loaded: its static registrations outlive any instance, as in a host.
    }
}
// Each plug-in build is the whole product: beside the editor, the Lirrow views, the record
// database's views and the development environment's panels, whose registrations install
// them at start-up.
TEST(VstProductTest, TheBuiltPluginsHoldTheLirrowViewsTheDatabaseViewsAndTheIdePanels)
{
    for (const char* path : {TESSALINE_VST_PRODUCT, TESSALINE_VST_PRODUCT_FX})
    {
        FILE* pipe = popen((std::string("nm -C --defined-only ") + path).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::vector<std::string> wanted = {"Tessaline::Lirrow::Shop::View::", "Tessaline::Lirrow::Local::",
                                           "Nimbrel::DatabaseViewImpl::", "Strova::IDE::DebugPanel::"};
        char line[4096];
        while (std::fgets(line, sizeof line, pipe) && !wanted.empty())
            std::erase_if(wanted, [&](const std::string& name) { return std::strstr(line, name.c_str()) != nullptr; });
        pclose(pipe);
        EXPECT_TRUE(wanted.empty()) << path << " lacks " << (wanted.empty() ? "" : wanted.front());
    }
}


AEffect* OpenProduct(const char* path, decltype(Host) host = Host)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    auto entry = library ? reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain")) : nullptr;
    return entry ? entry(host) : nullptr;
}

TEST(VstProductTest, TheEditorDrawsInsideTheHostsWindowAndLeavesItOnClose)
{
    HomeScope home;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    // Mesa's driver stays loaded, so that the leak checker can name what it keeps to the end.
    for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    Testing::Xvfb server("800x600x24");
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::string error;
    // A host of ours, where the platform libraries are shared (the test builds): the host picks
    // their backends. Where the plug-in holds copies of its own (the static builds), it opens
    // its own connection to the host's display, as in any other maker's host.
    ASSERT_TRUE(Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kX11, server.GetDisplay(), error)) << error;
    const VariableScope display("DISPLAY", server.GetDisplay().c_str());

    // The host's window: white, on a connection of its own.
    ::Display* x = XOpenDisplay(server.GetDisplay().c_str());
    ASSERT_NE(x, nullptr);
    const int screen = DefaultScreen(x);
    const ::Window host = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, 400, 300, 0, 0, WhitePixel(x, screen));
    XMapWindow(x, host);
    XSync(x, False);
    auto children = [&]
    {
        ::Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        XQueryTree(x, host, &root, &parent, &list, &count);
        std::vector<::Window> out(list, list + count);
        if (list) XFree(list);
        return out;
    };
    // Pixels of the host's window (its children's included) that are not its own white.
    auto drawn = [&]
    {
        XImage* image = XGetImage(x, host, 0, 0, 256, 256, AllPlanes, ZPixmap);
        if (!image) return -1;
        int count = 0;
        for (int py = 0; py < 256; py += 4)
            for (int px = 0; px < 256; px += 4)
                if ((XGetPixel(image, px, py) & 0xffffff) != 0xffffff) ++count;
        XDestroyImage(image);
        return count;
    };
    // The server answers each connection in its turn: look again until it shows.
    auto until = [](auto done)
    { return Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, done); };
    ASSERT_TRUE(until([&] { return drawn() == 0; }));

    AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT);
    ASSERT_NE(effect, nullptr);
    auto call = [effect](std::int32_t opcode, intptr_t value = 0, void* ptr = nullptr)
    { return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f); };
    ASSERT_TRUE(effect->flags & effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_EQ(call(effEditGetRect, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(std::vector<int>({rect->top, rect->left, rect->bottom, rect->right}), std::vector<int>({0, 0, 256, 256}));

    EXPECT_EQ(call(effEditOpen, 0, reinterpret_cast<void*>(host)), 1);
    EXPECT_TRUE(until([&] { return children().size() == 1; })) << "the editor is one child of the host's window";
    // The host's idle calls run the plug-in's ticks until the editor has drawn.
    const bool shown = Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                                          [&]
                                          {
                                              EXPECT_EQ(call(effEditIdle), 0);
                                              return drawn() > 256;
                                          });
    EXPECT_TRUE(shown) << drawn() << " pixels drawn in the host's window";

    EXPECT_EQ(call(effEditClose), 0);
    EXPECT_TRUE(until([&] { return children().empty(); })) << "the editor left the host's window";
    EXPECT_TRUE(until([&] { return drawn() == 0; }));
    EXPECT_EQ(call(effClose), 1);
    XDestroyWindow(x, host);
    XCloseDisplay(x);
    Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error);
}
// A host's session: the instrument at 44.1 kHz in 512-frame blocks, each block followed by the
// UI clock's tick on the plug-in's loop (the host's fakes).
class Session
{
public:
    explicit Session(AEffect* effect) : m_effect(effect)
    {
        Call(effOpen);
        Call(effSetSampleRate, 0, nullptr, 44100.0f);
        Call(effSetBlockSize, kFrames);
        Call(effMainsChanged, 1);
        Size(kFrames);
    }
    // As hosts change the rate or the block size while the plug-in runs: processing off, the
    // new values, processing on.
    void Reconfigure(float rate, unsigned frames)
    {
        Call(effMainsChanged, 0);
        Call(effSetSampleRate, 0, nullptr, rate);
        Call(effSetBlockSize, intptr_t(frames));
        Call(effMainsChanged, 1);
        Size(frames);
    }
    intptr_t Call(std::int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return m_effect->dispatcher(m_effect, opcode, 0, value, ptr, opt);
    }
    // effSetChunk with the state; true when it answers the byte count it was given.
    bool Restore(const std::vector<std::uint8_t>& state)
    {
        return Call(effSetChunk, intptr_t(state.size()), const_cast<std::uint8_t*>(state.data())) == intptr_t(state.size());
    }
    // Blocks before the note (their loudest sample on the first pair), note 69 at the start of the
    // next one, and what the left output played from there on; each block ticks with `tick`.
    void Play(unsigned before, unsigned after, float& peakBefore, std::vector<float>& played, bool tick = true)
    {
        peakBefore = 0;
        for (unsigned block = 0; block < before + after; ++block)
        {
            if (block == before)
            {
                VstTest::NoteA4 note;
                EXPECT_EQ(Call(effProcessEvents, 0, &note.events), 1);
            }
            Process(tick);
            if (block >= before)
                played.insert(played.end(), m_outputs[0].begin(), m_outputs[0].end());
            else
                for (unsigned c = 0; c < 2; ++c)
                    for (float sample : m_outputs[c])
                        peakBefore = std::max(peakBefore, std::abs(sample));
        }
    }

    // Note 69's release at the start of the next block, as the player's key comes up.
    void Release()
    {
        VstTest::NoteA4 off;
        off.on.midiData[0] = char(0x80);
        EXPECT_EQ(Call(effProcessEvents, 0, &off.events), 1);
        Process();
    }

    // One block from the inputs to the outputs, then the tick (none for a host that gives no
    // UI time, as one without an open editor may).
    void Process(bool tick = true)
    {
        std::vector<float*> in, out;
        for (auto& channel : m_inputs)
            in.push_back(channel.data());
        for (auto& channel : m_outputs)
            out.push_back(channel.data());
        m_effect->processReplacing(m_effect, in.data(), out.data(), std::int32_t(m_frames));
        if (tick) Platform::Startup::GetFakes()->loop.Advance(25.0);
    }
    std::vector<std::vector<float>>& Inputs() { return m_inputs; }
    const std::vector<std::vector<float>>& Outputs() const { return m_outputs; }

    static constexpr unsigned kFrames = 512;

private:
    void Size(unsigned frames)
    {
        m_frames = frames;
        m_outputs.assign(std::size_t(std::max(m_effect->numOutputs, 0)), std::vector<float>(frames));
        m_inputs.assign(std::size_t(std::max(m_effect->numInputs, 0)), std::vector<float>(frames));
    }

    AEffect* m_effect;
    unsigned m_frames = kFrames;
    std::vector<std::vector<float>> m_inputs, m_outputs;
};

TEST(VstProductTest, TheEffectPassesABlockThroughItsPatch)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT_FX);
    ASSERT_NE(effect, nullptr);
    ASSERT_GE(effect->numInputs, 2);
    ASSERT_GE(effect->numOutputs, 2);
    Session session(effect);
    // Channel c, frame i: a ramp that differs in each block and channel.
    auto sample = [](unsigned block, unsigned channel, unsigned frame)
    { return 0.001f * float((block * Session::kFrames + frame) % 997) - 0.4f + 0.05f * float(channel); };
    for (unsigned block = 0; block < 3; ++block)
    {
        for (unsigned c = 0; c < session.Inputs().size(); ++c)
            for (unsigned i = 0; i < Session::kFrames; ++i)
                session.Inputs()[c][i] = sample(block, c, i);
        session.Process();
        unsigned wrong = 0;
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < Session::kFrames; ++i)
                wrong += session.Outputs()[c][i] != sample(block, c, i);
        EXPECT_EQ(wrong, 0u) << "block " << block << ": the output is that block's input";
    }
    EXPECT_EQ(session.Call(effClose), 1);
}

// Some hosts hand no channel array at all, for the inputs or the outputs: the block runs on
// silence or into nothing, in a block of the size set as in a larger one, and the plug-in plays on.
TEST(VstProductTest, ABlockWithoutTheHostsInputOrOutputArrayRunsAndThePluginPlaysOn)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    for (const char* path : {TESSALINE_VST_PRODUCT, TESSALINE_VST_PRODUCT_FX})
    {
        SCOPED_TRACE(path);
        AEffect* effect = OpenProduct(path);
        ASSERT_NE(effect, nullptr);
        Session session(effect);
        for (unsigned frames : {Session::kFrames, 5000u})
        {
            SCOPED_TRACE(frames);
            std::vector<std::vector<float>> outputs(std::size_t(effect->numOutputs), std::vector<float>(frames, 7.0f));
            std::vector<float*> out;
            for (auto& channel : outputs)
                out.push_back(channel.data());
            effect->processReplacing(effect, nullptr, out.data(), std::int32_t(frames));
            unsigned unwritten = 0;
            for (const auto& channel : outputs)
                unwritten += unsigned(std::count(channel.begin(), channel.end(), 7.0f));
            EXPECT_EQ(unwritten, 0u) << "the block ran on silence and wrote its outputs";
            std::vector<std::vector<float>> inputs(std::size_t(effect->numInputs), std::vector<float>(frames, 0.25f));
            std::vector<float*> in;
            for (auto& channel : inputs)
                in.push_back(channel.data());
            effect->processReplacing(effect, in.data(), nullptr, std::int32_t(frames));
            effect->processReplacing(effect, nullptr, nullptr, std::int32_t(frames));
        }
        // Still the plug-in it was: the effect passes its input, the instrument is silent.
        const bool fx = std::strcmp(path, TESSALINE_VST_PRODUCT_FX) == 0;
        for (auto& channel : session.Inputs())
            std::fill(channel.begin(), channel.end(), 0.25f);
        session.Process();
        EXPECT_EQ(session.Outputs()[0][Session::kFrames - 1], fx ? 0.25f : 0.0f);
        EXPECT_EQ(session.Call(effClose), 1);
    }
}

#ifdef TESSALINE_A4_CHUNK_MAKER
TEST(VstProductTest, TheChunkOfAChainOfOneMixerChannelAtMinus6dBHalvesTheEffectsInput)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    Testing::TempFolder folder("vst-fx-chunk");
    std::vector<std::uint8_t> chunk = A4Sound::ChunkOfAHalfAmplitudeChain(folder.Path(), TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(chunk.empty()) << "see " << folder.Path() << "/fx-maker.log";

    AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT_FX);
    ASSERT_NE(effect, nullptr);
    Session session(effect);
    EXPECT_EQ(session.Call(effSetChunk, intptr_t(chunk.size()), chunk.data()), intptr_t(chunk.size()));
    // A 1 kHz sine at 0.8 comes out at half from the first block, with no UI time given.
    const double pi = std::acos(-1.0);
    auto sine = [&](unsigned frame) { return float(0.8 * std::sin(2 * pi * 1000.0 * frame / 44100.0)); };
    double worst = 0;
    for (unsigned block = 0; block < 8; ++block)
    {
        for (auto& channel : session.Inputs())
            for (unsigned i = 0; i < Session::kFrames; ++i)
                channel[i] = sine(block * Session::kFrames + i);
        session.Process(false);
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < Session::kFrames; ++i)
                worst = std::max(worst, double(std::abs(session.Outputs()[c][i] - 0.5f * sine(block * Session::kFrames + i))));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_EQ(session.Call(effClose), 1);
}

#ifdef TESSALINE_VST2_FIXTURE
// The host's latency compensation needs the delay of what it hears: two hosted plug-ins of 480
// samples each in series are 960 late.
TEST(VstProductTest, AStateOfTwoLatentPluginsInSeriesTellsTheHostTheirSum)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    // The fixture the product opens is this library: its control block is the one set here.
    void* fixture = dlopen(TESSALINE_VST2_FIXTURE, RTLD_NOW);
    ASSERT_NE(fixture, nullptr) << dlerror();
    reinterpret_cast<void (*)()>(dlsym(fixture, "FixtureReset"))();
    auto& control = *reinterpret_cast<Testing::Vst2Fixture::ControlProc>(dlsym(fixture, "FixtureControl"))();
    control.initialDelay = 480;
    Testing::TempFolder folder("vst-latency-chunk");
    const std::vector<std::uint8_t> chunk =
        A4Sound::ChunkOfTwoPluginsInSeries(folder.Path(), TESSALINE_A4_CHUNK_MAKER, TESSALINE_VST2_FIXTURE);
    ASSERT_FALSE(chunk.empty()) << "see " << folder.Path() << "/latency-maker.log";

    static int ioChanged = 0;
    ioChanged = 0;
    auto host = [](AEffect* e, std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr, float opt) -> intptr_t
    {
        if (opcode == audioMasterIOChanged) return ++ioChanged, 1;
        return VstTest::LeastHost(e, opcode, index, value, ptr, opt);
    };
    AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT_FX, host);
    ASSERT_NE(effect, nullptr);
    {
        Session session(effect);
        ASSERT_TRUE(session.Restore(chunk));
        for (int block = 0; block < 4; ++block)
            session.Process();
        EXPECT_EQ(effect->initialDelay, 960);
        EXPECT_GT(ioChanged, 0) << "the host was told";

        // The second plug-in changes its delay while it runs, as plug-ins tell their host.
        ioChanged = 0;
        control.last->initialDelay = 100;
        control.host(control.last, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
        for (int block = 0; block < 4; ++block)
            session.Process();
        EXPECT_EQ(effect->initialDelay, 580);
        EXPECT_GT(ioChanged, 0) << "the host was told of the change";
        EXPECT_EQ(session.Call(effClose), 1);
    }
    dlclose(fixture);
}
#endif

TEST(VstProductTest, TheChunkOfAnInstanceThatOpenedAnInstrumentRestoresItAndItsNotePlaysAtPitch)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    const std::string folder = A4Sound::WriteA4();
    ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
    std::vector<std::uint8_t> chunk = A4Sound::ChunkOfAnInstanceThatOpened(folder, TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(chunk.empty()) << "see " << folder << "/maker.log";

    // The maker's chunk restores the instrument in a fresh instance, which answers its own chunk;
    // that one restores it in the next fresh instance.
    for (int generation = 0; generation < 2; ++generation)
    {
        SCOPED_TRACE(generation == 0 ? "the maker's chunk" : "the chunk the plug-in answered");
        AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT);
        ASSERT_NE(effect, nullptr);
        ASSERT_GE(effect->numOutputs, 2);
        Session session(effect);
        EXPECT_EQ(session.Call(effSetChunk, intptr_t(chunk.size()), chunk.data()), intptr_t(chunk.size()));
        float before = 1;
        std::vector<float> played;
        session.Play(4, 44, before, played);
        EXPECT_LT(before, std::pow(10.0f, -90.0f / 20.0f)) << "silence before the note";
        float loudest = 0;
        for (float sample : played)
            loudest = std::max(loudest, std::abs(sample));
        EXPECT_GT(loudest, 0.01f) << "the note sounds";
        EXPECT_LT(std::abs(A4Sound::CentsFromA4(played, 44100.0)), 2.0);

        void* data = nullptr;
        const intptr_t size = session.Call(effGetChunk, 0, &data);
        ASSERT_GT(size, 0);
        ASSERT_NE(data, nullptr);
        chunk.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        EXPECT_EQ(session.Call(effClose), 1);
    }
    std::filesystem::remove_all(folder);
}

// The instrument's state of an instance that opened a4.sfz, in a home of the test's own.
class VstA4State : public testing::Test
{
protected:
    void SetUp() override
    {
        Platform::Startup::SelectFakes();
        folder = A4Sound::WriteA4();
        ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
        chunk = A4Sound::ChunkOfAnInstanceThatOpened(folder, TESSALINE_A4_CHUNK_MAKER);
        ASSERT_FALSE(chunk.empty()) << "see " << folder << "/maker.log";
    }
    void TearDown() override
    {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    // A new instance in a session of its own, restored to the state; null after a failure.
    std::unique_ptr<Session> Restored()
    {
        AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT);
        EXPECT_NE(effect, nullptr) << "the plug-in opens";
        if (!effect) return nullptr;
        auto session = std::make_unique<Session>(effect);
        const bool restored = session->Restore(chunk);
        EXPECT_TRUE(restored) << "the state is restored";
        return restored ? std::move(session) : nullptr;
    }

    HomeScope home;
    std::string folder;
    std::vector<std::uint8_t> chunk;
};

// The first block after a restore is a block like any other: note 69 at its start plays what
// the same note plays four blocks later, shifted by those blocks, with or without UI time.
TEST_F(VstA4State, ANoteInTheFirstBlockAfterARestorePlaysAsInALaterBlock)
{
    constexpr std::size_t kSpan = 2 * 44100;
    constexpr unsigned kBlocks = kSpan / Session::kFrames + 1;
    for (bool tick : {true, false})
    {
        SCOPED_TRACE(tick ? "a tick after each block" : "no UI time");
        std::vector<float> played[2];
        for (unsigned later : {0u, 1u})
        {
            AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT);
            ASSERT_NE(effect, nullptr);
            Session session(effect);
            ASSERT_TRUE(session.Restore(chunk));
            float before = 1;
            session.Play(later ? 4 : 0, kBlocks, before, played[later], tick);
            EXPECT_EQ(before, 0.0f);
            EXPECT_EQ(session.Call(effClose), 1);
        }
        ASSERT_GE(played[0].size(), kSpan);
        ASSERT_GE(played[1].size(), kSpan);
        const A4Sound::Difference d = A4Sound::Compare(played[0], played[1], kSpan);
        EXPECT_LT(d.worst, 1e-5) << "most at frame " << d.at << " (" << double(d.at) / 44100.0 << " s)";
        // The later note sounds to the end of the sample's two seconds.
        EXPECT_GT(A4Sound::Loudest(played[1], kSpan - 4410, kSpan - 441), 0.1f) << "the note still sounds at 1.9 s";
    }
}

// A project saved with the samples embedded opens where its files are gone, as on another
// machine: the restored instrument plays its note at pitch from the carried sample, also in an
// instance that met the same sample missing before (a project that did not carry it). Each case
// has a folder of its own: the process keeps what it loaded.
TEST(VstProductTest, AStateWithEmbeddedSamplesPlaysAfterItsFilesAreGone)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    for (bool missedBefore : {false, true})
    {
        SCOPED_TRACE(missedBefore ? "after a project that missed the sample" : "in a fresh instance");
        const std::string folder = A4Sound::WriteA4();
        ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
        const std::vector<std::uint8_t> plain = A4Sound::ChunkOfAnInstanceThatOpened(folder, TESSALINE_A4_CHUNK_MAKER);
        const std::vector<std::uint8_t> carried =
            A4Sound::ChunkOfAnInstanceThatOpened(folder, TESSALINE_A4_CHUNK_MAKER, true);
        ASSERT_FALSE(plain.empty()) << "see " << folder << "/maker.log";
        ASSERT_GT(carried.size(), plain.size() + 2u * 44100u * 3u) << "the sample travels in the state";
        std::filesystem::remove(folder + "/a4.wav");
        std::filesystem::remove(folder + "/a4.sfz");

        AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT);
        ASSERT_NE(effect, nullptr);
        Session session(effect);
        float before = 1;
        std::vector<float> played;
        if (missedBefore)
        {
            ASSERT_TRUE(session.Restore(plain));
            session.Play(0, 8, before, played);
            EXPECT_EQ(A4Sound::Loudest(played, 0, played.size()), 0.0f) << "its sample is missing";
            session.Release();
            played.clear();
        }
        ASSERT_TRUE(session.Restore(carried));
        session.Play(0, 44, before, played);
        EXPECT_GT(A4Sound::Loudest(played, 0, played.size()), 0.1f) << "the note sounds";
        EXPECT_LT(std::abs(A4Sound::CentsFromA4(played, 44100.0)), 2.0);
        EXPECT_EQ(session.Call(effClose), 1);
        std::filesystem::remove_all(folder);
    }
}

// A host that changes the rate or the block size while the instrument runs, as a user's
// session does when the audio settings change: the next note still plays at pitch at the new
// rate and block size, with nothing but finite, normal samples.
TEST_F(VstA4State, ANoteAfterTheHostChangesTheRateOrTheBlockSizePlaysAtPitch)
{
    const struct
    {
        float rate;
        unsigned frames;
    } cases[] = {{44100.0f, 64}, {44100.0f, 4096}, {48000.0f, 512}, {96000.0f, 512}, {96000.0f, 4096}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(int(c.rate)) + " Hz in blocks of " + std::to_string(c.frames));
        AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT);
        ASSERT_NE(effect, nullptr);
        Session session(effect);
        ASSERT_TRUE(session.Restore(chunk));
        float before = 1;
        std::vector<float> first, played;
        session.Play(0, 40, before, first);
        ASSERT_GT(A4Sound::Loudest(first, 0, first.size()), 0.1f) << "the note sounds before the change";
        session.Release();
        session.Reconfigure(c.rate, c.frames);
        const unsigned blocks = unsigned(0.6 * c.rate) / c.frames + 1;
        session.Play(0, blocks, before, played);
        EXPECT_GT(A4Sound::Loudest(played, 0, played.size()), 0.1f) << "the note sounds after the change";
        EXPECT_LT(std::abs(A4Sound::CentsFromA4(played, double(c.rate))), 2.0);
        std::size_t odd = 0;
        for (float sample : played)
            odd += !std::isfinite(sample) || std::fpclassify(sample) == FP_SUBNORMAL;
        EXPECT_EQ(odd, 0u) << "samples that are not finite or are subnormal";
        EXPECT_EQ(session.Call(effClose), 1);
    }
}

// Some hosts send the rate and the block size again with each resume, unchanged: a held note, the
// same key struck again while it is held, and the next note after its release play as if
// nothing had come.
TEST_F(VstA4State, AHeldNoteSoundsOnWhenTheHostSendsTheRateItAlreadyHas)
{
    std::vector<float> played[2];
    for (bool resent : {false, true})
    {
        SCOPED_TRACE(resent ? "the rate sent again" : "left alone");
        const std::unique_ptr<Session> session = Restored();
        ASSERT_TRUE(session);
        float before = 1;
        session->Play(0, 20, before, played[resent]);
        if (resent) session->Reconfigure(44100.0f, Session::kFrames);
        session->Play(0, 20, before, played[resent]);
        session->Release();
        if (resent) session->Reconfigure(44100.0f, Session::kFrames);
        session->Play(0, 20, before, played[resent]);
        EXPECT_EQ(session->Call(effClose), 1);
    }
    ASSERT_EQ(played[0].size(), played[1].size());
    ASSERT_GT(A4Sound::Loudest(played[0], 0, played[0].size()), 0.1f);
    const A4Sound::Difference d = A4Sound::Compare(played[0], played[1], played[0].size());
    EXPECT_LT(d.worst, 1e-5) << "most at frame " << d.at << " (block " << d.at / Session::kFrames << ")";
}

// A real change of rate while a key is held cuts what sounds; that key struck again (the host
// sends its note-on again, no release between) sounds at pitch at the new rate, and its
// release then ends it.
TEST_F(VstA4State, AKeyHeldThroughARateChangeSoundsWhenStruckAgain)
{
    for (float rate : {48000.0f, 22050.0f})
    {
        SCOPED_TRACE(std::to_string(int(rate)) + " Hz");
        const std::unique_ptr<Session> session = Restored();
        ASSERT_TRUE(session);
        float before = 1;
        std::vector<float> held, again, released;
        session->Play(0, 20, before, held);
        ASSERT_GT(A4Sound::Loudest(held, 0, held.size()), 0.1f);
        session->Reconfigure(rate, Session::kFrames);
        // Long enough for the pitch measure: 16384 frames from a tenth of a second on.
        const unsigned blocks = (unsigned(0.1 * rate) + 16384) / Session::kFrames + 1;
        session->Play(0, blocks, before, again);
        EXPECT_GT(A4Sound::Loudest(again, 0, again.size()), 0.1f) << "the key struck again sounds";
        EXPECT_LT(std::abs(A4Sound::CentsFromA4(again, double(rate))), 2.0);
        session->Release();
        for (unsigned block = 0; block < blocks; ++block)
        {
            session->Process();
            released.insert(released.end(), session->Outputs()[0].begin(), session->Outputs()[0].end());
        }
        EXPECT_LT(A4Sound::Loudest(released, released.size() - Session::kFrames, released.size()), 0.001f)
            << "the note still sounds after its release";
        EXPECT_EQ(session->Call(effClose), 1);
    }
}

// A note released in a block that also carries a dense bend stream (more events than a block
// holds) is released: its sound dies away, and is gone a second later.
TEST_F(VstA4State, ANoteReleasedBehindADenseBendStreamDiesAway)
{
    const std::unique_ptr<Session> session = Restored();
    ASSERT_TRUE(session);
    float before = 1;
    std::vector<float> held, after;
    session->Play(0, 8, before, held);
    ASSERT_GT(A4Sound::Loudest(held, 0, held.size()), 0.1f);

    std::vector<VstMidiEvent> events(201);
    std::vector<unsigned char> storage(offsetof(VstEvents, events) + events.size() * sizeof(VstEvent*));
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = std::int32_t(events.size());
    VstEvent** slots = list->events;
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        VstMidiEvent& m = events[i];
        m.type = kVstMidiType;
        m.byteSize = 32;
        const bool last = i + 1 == events.size();
        m.deltaFrames = std::int32_t(last ? Session::kFrames - 1 : i * 2);
        m.midiData[0] = char(last ? 0x80 : 0xE0);
        m.midiData[1] = char(last ? 69 : 0);
        m.midiData[2] = char(last ? 0 : 64);
        slots[i] = reinterpret_cast<VstEvent*>(&m);
    }
    ASSERT_EQ(session->Call(effProcessEvents, 0, list), 1);
    for (unsigned block = 0; block < 100; ++block)
    {
        session->Process();
        after.insert(after.end(), session->Outputs()[0].begin(), session->Outputs()[0].end());
    }
    EXPECT_LT(A4Sound::Loudest(after, after.size() - 4410, after.size()), 0.001f) << "the note still sounds";
    EXPECT_EQ(session->Call(effClose), 1);
}

// One MIDI message at a frame of the next block, as effProcessEvents takes it.
void SendAt(Session& session, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t frame)
{
    VstTest::NoteA4 message;
    message.on.midiData[0] = char(status);
    message.on.midiData[1] = char(data1);
    message.on.midiData[2] = char(data2);
    message.on.deltaFrames = frame;
    EXPECT_EQ(session.Call(effProcessEvents, 0, &message.events), 1);
}

// The left output of `blocks` blocks, a message sent before the block of each entry's index.
struct Timed
{
    unsigned block;
    std::uint8_t status, data1, data2;
    std::int32_t frame;
};
std::vector<float> Render(Session& session, unsigned blocks, std::initializer_list<Timed> messages)
{
    std::vector<float> played;
    for (unsigned block = 0; block < blocks; ++block)
    {
        for (const Timed& m : messages)
            if (m.block == block) SendAt(session, m.status, m.data1, m.data2, m.frame);
        session.Process();
        played.insert(played.end(), session.Outputs()[0].begin(), session.Outputs()[0].end());
    }
    return played;
}

// A note-on at any frame of a block, on any channel, sounds from that frame: what it plays is
// the note struck at the block's start, shifted by that many frames, and nothing before it.
TEST_F(VstA4State, ANoteStruckInsideABlockSoundsFromItsFrameOnAnyChannel)
{
    constexpr unsigned kBlocks = 12;
    std::vector<float> reference;
    {
        const std::unique_ptr<Session> session = Restored();
        ASSERT_TRUE(session);
        reference = Render(*session, kBlocks, {{0, 0x90, 69, 100, 0}});
        EXPECT_EQ(session->Call(effClose), 1);
    }
    ASSERT_GT(A4Sound::Loudest(reference, 0, 64), 0.0f) << "the reference sounds from its first frame";
    const struct
    {
        std::uint8_t status;
        std::int32_t frame;
    } cases[] = {{0x90, 1}, {0x90, 37}, {0x90, 511}, {0x91, 100}, {0x9F, 300}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("status " + std::to_string(c.status) + " at frame " + std::to_string(c.frame));
        const std::unique_ptr<Session> session = Restored();
        ASSERT_TRUE(session);
        const std::vector<float> played = Render(*session, kBlocks, {{0, c.status, 69, 100, c.frame}});
        EXPECT_EQ(session->Call(effClose), 1);
        const std::size_t at = std::size_t(c.frame);
        EXPECT_EQ(A4Sound::Loudest(played, 0, at), 0.0f) << "silence before its frame";
        std::vector<float> shifted(played.begin() + std::ptrdiff_t(at), played.end());
        const A4Sound::Difference d = A4Sound::Compare(reference, shifted, shifted.size());
        EXPECT_LT(d.worst, 1e-5) << "most at frame " << d.at;
    }
}

// A note-on of velocity 0 is that key's release, as a note-off at the same frame is; after
// an all-notes-off the held key falls silent as after its own release.
TEST_F(VstA4State, AVelocityZeroNoteOnAndAllNotesOffReleaseAsANoteOffDoes)
{
    constexpr unsigned kBlocks = 60;
    const auto release = [&](std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        const std::unique_ptr<Session> session = Restored();
        EXPECT_TRUE(session);
        if (!session) return std::vector<float>{};
        std::vector<float> played =
            Render(*session, kBlocks, {{0, 0x90, 69, 100, 0}, {4, status, data1, data2, 200}});
        EXPECT_EQ(session->Call(effClose), 1);
        return played;
    };
    const std::vector<float> noteOff = release(0x80, 69, 64);
    ASSERT_EQ(noteOff.size(), kBlocks * Session::kFrames);
    EXPECT_LT(A4Sound::Loudest(noteOff, noteOff.size() - 2048, noteOff.size()), 0.001f) << "the note-off ends it";
    const std::vector<float> zero = release(0x90, 69, 0);
    ASSERT_EQ(zero.size(), noteOff.size());
    const A4Sound::Difference d = A4Sound::Compare(noteOff, zero, noteOff.size());
    EXPECT_LT(d.worst, 1e-5) << "most at frame " << d.at;
    const std::vector<float> allOff = release(0xB0, 123, 0);
    ASSERT_EQ(allOff.size(), noteOff.size());
    EXPECT_GT(A4Sound::Loudest(allOff, 4 * Session::kFrames, 4 * Session::kFrames + 200), 0.1f);
    EXPECT_LT(A4Sound::Loudest(allOff, allOff.size() - 2048, allOff.size()), 0.001f) << "all notes off ends it";
}

// In blocks of 32768 frames, as some hosts render offline, a note released 20000 frames into a
// block sounds until that frame, not until 20000 - 16384.
TEST_F(VstA4State, ANoteReleasedLateInAVeryLargeBlockSoundsUntilItsRelease)
{
    const std::unique_ptr<Session> session = Restored();
    ASSERT_TRUE(session);
    session->Reconfigure(44100.0f, 32768);
    float before = 1;
    std::vector<float> held;
    session->Play(0, 1, before, held);
    VstTest::NoteA4 off;
    off.on.midiData[0] = char(0x80);
    off.on.deltaFrames = 20000;
    ASSERT_EQ(session->Call(effProcessEvents, 0, &off.events), 1);
    session->Process();
    const std::vector<float>& block = session->Outputs()[0];
    EXPECT_GT(A4Sound::Loudest(block, 18000, 19990), 0.3f) << "held until frame 20000";
    EXPECT_LT(A4Sound::Loudest(block, 32000, 32768), 0.3f) << "released after it";
    EXPECT_EQ(session->Call(effClose), 1);
}

// The host's parameter texts and values of an instance, through the dispatcher and the
// parameter functions.
struct HostParameter
{
    std::string name, label, display;
    float value;
};
HostParameter ReadParameter(AEffect* effect, std::int32_t index)
{
    char name[64] = {}, label[64] = {}, display[64] = {};
    effect->dispatcher(effect, effGetParamName, index, 0, name, 0.0f);
    effect->dispatcher(effect, effGetParamLabel, index, 0, label, 0.0f);
    effect->dispatcher(effect, effGetParamDisplay, index, 0, display, 0.0f);
    std::string shown = display;
    shown.erase(0, shown.find_first_not_of(' '));
    return {name, label, shown, effect->getParameter(effect, index)};
}

std::string Placeholder(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "{P%03d}", index);
    return text;
}

// A restored instrument whose root holds no parameter set assigns none of the 128 by default:
// each is its placeholder and keeps what the host sets.
TEST_F(VstA4State, HostParametersOfARootWithoutParameterSetsArePlaceholdersThatKeepTheHostsValues)
{
    AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT);
    ASSERT_NE(effect, nullptr);
    Session session(effect);
    ASSERT_TRUE(session.Restore(chunk));
    session.Process();
    ASSERT_EQ(effect->numParams, 128);
    for (int i = 0; i < effect->numParams; ++i)
    {
        const HostParameter p = ReadParameter(effect, i);
        EXPECT_EQ(p.name, Placeholder(i));
        EXPECT_EQ(p.label, "%");
        EXPECT_EQ(p.display, "0.0") << i;
        EXPECT_EQ(p.value, 0.0f) << i;
    }
    effect->setParameter(effect, 5, 0.25f);
    EXPECT_EQ(ReadParameter(effect, 5).value, 0.25f);
    EXPECT_EQ(ReadParameter(effect, 5).display, "25.0");
    EXPECT_EQ(ReadParameter(effect, 6).value, 0.0f);
    EXPECT_EQ(session.Call(effClose), 1);
}

// A root with a page of macros, its host parameters assigned by default: the host sees the
// macros' display names (cut to fit the host's eight bytes with the terminator) and sets and
// reads their values; the parameters past the page stay placeholders.
TEST(VstProductTest, HostParametersAssignedToTheRootsMacrosShowTheirNamesAndValues)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    Testing::TempFolder folder("vst-macro-chunk");
    const std::vector<std::uint8_t> chunk = A4Sound::ChunkOfARootWithMacros(folder.Path(), TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(chunk.empty()) << "see " << folder.Path() << "/macro-maker.log";
    AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT);
    ASSERT_NE(effect, nullptr);
    Session session(effect);
    ASSERT_TRUE(session.Restore(chunk));
    session.Process();
    const HostParameter drive = ReadParameter(effect, 0);
    EXPECT_EQ(drive.name, "Drive");
    EXPECT_EQ(drive.label, "%");
    EXPECT_EQ(drive.value, 0.0f);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(ReadParameter(effect, i).name, "Unassig") << i;
    for (int i : {8, 9, 127})
        EXPECT_EQ(ReadParameter(effect, i).name, Placeholder(i));

    // The host's value reaches the macro and reads back through its range.
    effect->setParameter(effect, 0, 0.75f);
    EXPECT_NEAR(ReadParameter(effect, 0).value, 0.75f, 1e-6);
    EXPECT_EQ(ReadParameter(effect, 0).display, "75.0");
    EXPECT_EQ(ReadParameter(effect, 1).value, 0.0f);
    EXPECT_EQ(session.Call(effClose), 1);
}

// Two instances in one host: the macro page assigned in one is not seen by the other, and its
// state carries the assignment into an instance it is restored into.
TEST(VstProductTest, AssignmentsStayWithTheirInstanceAndTravelInItsState)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    Testing::TempFolder folder("vst-macro-chunk-two");
    const std::vector<std::uint8_t> chunk = A4Sound::ChunkOfARootWithMacros(folder.Path(), TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(chunk.empty()) << "see " << folder.Path() << "/macro-maker.log";
    AEffect* first = OpenProduct(TESSALINE_VST_PRODUCT);
    AEffect* second = OpenProduct(TESSALINE_VST_PRODUCT);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    Session a(first), b(second);
    ASSERT_TRUE(a.Restore(chunk));
    a.Process();
    b.Process();
    first->setParameter(first, 0, 0.75f);
    a.Process();
    b.Process();
    EXPECT_EQ(ReadParameter(first, 0).name, "Drive");
    EXPECT_NEAR(ReadParameter(first, 0).value, 0.75f, 1e-6);
    EXPECT_EQ(ReadParameter(second, 0).name, Placeholder(0));
    EXPECT_EQ(ReadParameter(second, 0).value, 0.0f);

    void* data = nullptr;
    const intptr_t size = a.Call(effGetChunk, 0, &data);
    ASSERT_GT(size, 0);
    ASSERT_NE(data, nullptr);
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    ASSERT_TRUE(b.Restore(saved));
    b.Process();
    EXPECT_EQ(ReadParameter(second, 0).name, "Drive");
    for (int i : {8, 127})
        EXPECT_EQ(ReadParameter(second, i).name, Placeholder(i));
    EXPECT_EQ(b.Call(effClose), 1);
    EXPECT_EQ(a.Call(effClose), 1);
}

// The transport a timed host gives for its next block.
VstTimeInfo g_time{};
intptr_t TimedHost(AEffect* effect, std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr, float opt)
{
    if (opcode == audioMasterGetTime) return reinterpret_cast<intptr_t>(&g_time);
    return VstTest::LeastHost(effect, opcode, index, value, ptr, opt);
}

// The state of an instance whose event player plays the sox-made a4 on the clock; the sample's
// folder, which the state refers to, goes however the test ends.
struct ClockChunk
{
    ~ClockChunk()
    {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    void Make()
    {
        folder = A4Sound::WriteA4();
        ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
        chunk = A4Sound::ChunkOfAnEventPlayerOnTheClock(folder, TESSALINE_A4_CHUNK_MAKER);
        ASSERT_FALSE(chunk.empty()) << "see " << folder << "/clock-maker.log";
    }
    std::string folder;
    std::vector<std::uint8_t> chunk;
};

// A host looping one beat from beat 1 at 120 bpm, its 512-frame blocks running past the loop's
// end, and an event player on the clock with the note at the pattern's start and half way: every
// pass sounds both notes once, each as late after its tick as in the first pass.
TEST(VstProductTest, AnEventPlayerFollowingTheHostsLoopSoundsEachNoteOnceAPassOnItsBeat)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    ClockChunk made;
    ASSERT_NO_FATAL_FAILURE(made.Make());
    const std::vector<std::uint8_t>& chunk = made.chunk;

    AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT, &TimedHost);
    ASSERT_NE(effect, nullptr);
    {
        Session session(effect);
        ASSERT_TRUE(session.Restore(chunk));
        constexpr double kSamplesPerTick = 44100.0 / (2.0 * 384.0);
        constexpr double kStart = 384.0, kLength = 384.0; // ticks
        constexpr unsigned kPasses = 4;
        const unsigned blocks = unsigned(kPasses * kLength * kSamplesPerTick / Session::kFrames);
        double host = kStart;
        std::vector<float> played;
        std::vector<double> where; // the host's tick at each frame played
        for (unsigned block = 0; block < blocks; ++block)
        {
            g_time = VstTimeInfo{};
            g_time.sampleRate = 44100.0;
            g_time.tempo = 120.0;
            g_time.ppqPos = host / 384.0;
            g_time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
            session.Process();
            const auto& left = session.Outputs()[0];
            played.insert(played.end(), left.begin(), left.end());
            for (unsigned f = 0; f < Session::kFrames; ++f)
            {
                double at = host + f / kSamplesPerTick;
                while (at >= kStart + kLength)
                    at -= kLength;
                where.push_back(at);
            }
            host += Session::kFrames / kSamplesPerTick;
            while (host >= kStart + kLength)
                host -= kLength;
        }
        g_time = VstTimeInfo{};
        EXPECT_EQ(session.Call(effClose), 1);

        // Onsets: the first sound after 1500 frames below -40 dB (the note's tail falls under it
        // before the next one starts).
        const std::vector<std::size_t> onsets = A4Sound::Onsets(played, 0.01f);
        ASSERT_EQ(onsets.size(), 2 * kPasses) << "each note once a pass";
        // How late each sounds after its own tick, in frames: the same for every onset.
        std::vector<double> late;
        for (std::size_t i = 0; i < onsets.size(); ++i)
        {
            const double target = kStart + (i % 2 ? kLength / 2 : 0.0);
            late.push_back(std::remainder(where[onsets[i]] - target, kLength) * kSamplesPerTick);
        }
        for (std::size_t i = 1; i < late.size(); ++i)
            EXPECT_NEAR(late[i], late[0], 2.0) << "onset " << i << " at frame " << onsets[i];
        EXPECT_GE(late[0], -1.0);
        EXPECT_LT(late[0], 64.0);
    }
}

// A host that changes tempo, or its sample rate (processing off and on, as hosts do), in the
// middle of a take: an event player on the clock still sounds each note of its half-beat
// pattern as late after its beat as before the change. Cases: (tempo, tempo after, rate after).
TEST(VstProductTest, AnEventPlayerFollowingTheHostStaysOnTheBeatAcrossTempoAndRateChanges)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    ClockChunk made;
    ASSERT_NO_FATAL_FAILURE(made.Make());
    const std::vector<std::uint8_t>& chunk = made.chunk;

    struct Case
    {
        double bpm, laterBpm, laterRate;
    };
    for (const Case& c : {Case{60.0, 100.0, 44100.0}, Case{100.0, 60.0, 44100.0}, Case{120.0, 120.0, 96000.0}})
    {
        SCOPED_TRACE(testing::Message() << c.bpm << " -> " << c.laterBpm << " bpm at " << c.laterRate);
        AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT, &TimedHost);
        ASSERT_NE(effect, nullptr);
        Session session(effect);
        ASSERT_TRUE(session.Restore(chunk));
        // Off a tick, so that the part of a tick left at the change is not whole.
        double beat = 0.37 / 384.0, rate = 44100.0, bpm = c.bpm;
        std::vector<float> played;
        std::vector<double> beats, rates; // the host's beat and rate at each frame played
        const double changeAt = 4.0;      // beats
        bool changed = false;
        while (beat < 8.0)
        {
            if (!changed && beat >= changeAt)
            {
                changed = true;
                bpm = c.laterBpm;
                if (c.laterRate != rate) session.Reconfigure(float(c.laterRate), Session::kFrames);
                rate = c.laterRate;
            }
            g_time = VstTimeInfo{};
            g_time.sampleRate = rate;
            g_time.tempo = bpm;
            g_time.ppqPos = beat;
            g_time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
            session.Process();
            const auto& left = session.Outputs()[0];
            played.insert(played.end(), left.begin(), left.end());
            for (unsigned f = 0; f < Session::kFrames; ++f)
            {
                beats.push_back(beat + f * bpm / 60.0 / rate);
                rates.push_back(rate);
            }
            beat += Session::kFrames * bpm / 60.0 / rate;
        }
        g_time = VstTimeInfo{};
        EXPECT_EQ(session.Call(effClose), 1);

        // Onsets: the first sound after a quiet stretch (the note's tail falls under -40 dB
        // before the next one starts); how late each is after its half beat, in frames.
        std::vector<double> late;
        std::vector<bool> after;
        std::size_t quiet = 0;
        for (std::size_t f = 0; f < played.size(); ++f)
        {
            if (std::abs(played[f]) < 0.01f)
            {
                ++quiet;
                continue;
            }
            if (quiet >= 1500 || (late.empty() && quiet == f))
            {
                const double halfBeats = beats[f] * 2.0;
                const double framesPerBeat = rates[f] * 60.0 / (beats[f] >= changeAt ? c.laterBpm : c.bpm);
                late.push_back((halfBeats - std::floor(halfBeats)) / 2.0 * framesPerBeat);
                after.push_back(beats[f] >= changeAt);
            }
            quiet = 0;
        }
        ASSERT_GE(late.size(), 14u) << "two notes a beat";
        for (std::size_t i = 1; i < late.size(); ++i)
            EXPECT_NEAR(late[i], late[0], 2.0) << "onset " << i << (after[i] ? ", after the change" : "");
    }
}

// A host's transport through one take: it plays from beat 0 at 120 bpm into a loop of two bars,
// changes tempo in the second pass, jumps back, stops in the middle of a note, starts again
// further back and stops for good. The host hands the loop's range as its cycle and reports
// each block's start only, its blocks running past the loop's end. Each half beat the host's
// beat passes sounds once, as late after it as the first; after the stop all falls quiet.
// Cases: the loop's range in beats (one a whole number of the pattern's beats, one not).
TEST(VstProductTest, AnEventPlayerFollowsTheHostsLoopsJumpsStopsAndStarts)
{
    // The published flags of a cycle (a loop): active, and its range valid.
    HomeScope home;
    Platform::Startup::SelectFakes();
    ClockChunk made;
    ASSERT_NO_FATAL_FAILURE(made.Make());

    struct Case
    {
        double loopStart, loopEnd;
    };
    for (const Case& c : {Case{4.0, 12.0}, Case{4.0, 11.875}})
    {
        SCOPED_TRACE(testing::Message() << "loop " << c.loopStart << " to " << c.loopEnd);
        AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT, &TimedHost);
        ASSERT_NE(effect, nullptr);
        Session session(effect);
        ASSERT_TRUE(session.Restore(made.chunk));

        A4Sound::HostTransport host;
        host.looping = true;
        host.loopStart = c.loopStart;
        host.loopEnd = c.loopEnd;
        std::vector<float> played;
        unsigned pausedAt = 0, restartAt = 0, stoppedAt = 0;
        // What the host does at the start of a block, by the block's number.
        for (unsigned block = 0; block < 2000; ++block)
        {
            if (block == 1000) host.bpm = 100.0;                      // in a later pass
            if (block == 1150) host.beat = 5.3, host.looping = false; // back, and out of the loop
            const double intoHalf = host.beat * 2.0 - std::floor(host.beat * 2.0);
            if (block >= 1390 && host.playing && !restartAt && intoHalf > 0.01 && intoHalf < 0.1)
                host.playing = false, pausedAt = block, restartAt = block + 100; // a note sounding
            if (restartAt && block == restartAt) host.beat = 2.0, host.playing = true;
            if (restartAt && block == restartAt + 200) host.playing = false, stoppedAt = block;
            g_time = VstTimeInfo{};
            g_time.sampleRate = host.rate;
            g_time.tempo = host.bpm;
            g_time.ppqPos = host.beat;
            g_time.cycleStartPos = c.loopStart;
            g_time.cycleEndPos = c.loopEnd;
            g_time.flags = (host.playing ? kVstTransportPlaying : 0) | (host.looping ? kVstTransportCycleActive : 0) |
                           kVstPpqPosValid | kVstTempoValid | kVstCyclePosValid;
            session.Process();
            const auto& left = session.Outputs()[0];
            played.insert(played.end(), left.begin(), left.end());
            host.Advance(double(block) * Session::kFrames, Session::kFrames);
        }
        g_time = VstTimeInfo{};
        EXPECT_EQ(session.Call(effClose), 1);
        ASSERT_GE(host.wraps, 2u);
        ASSERT_GT(restartAt, 0u);
        ExpectEachHalfBeatOnce(played, host.due, Session::kFrames);
        // Nothing sounds on after a stop: no note holds.
        EXPECT_LT(A4Sound::Loudest(played, (pausedAt + 20) * Session::kFrames, restartAt * Session::kFrames), 0.01f);
        EXPECT_LT(A4Sound::Loudest(played, (stoppedAt + 20) * Session::kFrames, played.size()), 0.01f);
    }
}

// A slicer's loop player on the host's clock, its one slice looping: the host plays into the
// slice and stops in its middle, and the slice falls quiet, whether the host runs the plug-in's
// UI clock or, as one with the editor closed or rendering offline, never does.
TEST(VstProductTest, ALoopingSliceFallsQuietWhenTheHostStopsWithOrWithoutTheUIClock)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    const std::string folder = A4Sound::WriteA4();
    ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
    struct Gone
    {
        ~Gone() { std::filesystem::remove_all(path); }
        std::string path;
    } gone{folder};
    const std::vector<std::uint8_t> chunk = A4Sound::ChunkOfALoopingSlicer(folder, TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(chunk.empty()) << "see " << folder << "/slicer-maker.log";

    for (const bool tick : {true, false})
    {
        SCOPED_TRACE(tick ? "with the UI clock" : "without the UI clock");
        AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT, &TimedHost);
        ASSERT_NE(effect, nullptr);
        Session session(effect);
        ASSERT_TRUE(session.Restore(chunk));
        // The slice lasts 2 s (172 blocks): the host stops at block 100, in its middle.
        constexpr unsigned kStop = 100, kBlocks = 300;
        std::vector<float> played;
        double beat = 0.0;
        for (unsigned block = 0; block < kBlocks; ++block)
        {
            g_time = VstTimeInfo{};
            g_time.sampleRate = 44100.0;
            g_time.tempo = 120.0;
            g_time.ppqPos = beat;
            g_time.flags = (block < kStop ? kVstTransportPlaying : 0) | kVstPpqPosValid | kVstTempoValid;
            session.Process(tick);
            const auto& left = session.Outputs()[0];
            played.insert(played.end(), left.begin(), left.end());
            if (block < kStop) beat += Session::kFrames * 2.0 / 44100.0;
        }
        g_time = VstTimeInfo{};
        EXPECT_EQ(session.Call(effClose), 1);
        EXPECT_GT(A4Sound::Loudest(played, 20 * Session::kFrames, kStop * Session::kFrames), 0.1f) << "the slice sounds";
        EXPECT_LT(A4Sound::Loudest(played, (kStop + 20) * Session::kFrames, played.size()), 0.01f)
            << "nothing sounds on after the stop";
    }
}

// The notes an event player on the host's clock sends out reach the host at their frames: at
// 120 bpm and 44100 Hz a tick lasts 44100 / 768 frames, so the pattern's note-ons (ticks 0 and
// 192 of each beat) fall on the first frame at or after their tick, counted over the whole
// take (a frame early where the tick's time sums to a hair below a whole frame). A note's length is counted in whole samples per tick from the clock event before its
// own, so its note-off comes up to a tick and a frame a tick early, never after its tick.
std::vector<std::pair<long, std::array<std::uint8_t, 3>>> g_sent;
long g_blockStart = 0;
intptr_t SendingHost(AEffect* effect, std::int32_t opcode, std::int32_t index, intptr_t value, void* ptr, float opt)
{
    if (opcode == audioMasterProcessEvents && ptr)
    {
        const auto* list = static_cast<const VstEvents*>(ptr);
        for (std::int32_t i = 0; i < list->numEvents; ++i)
        {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(list->events[i]);
            if (m->type != kVstMidiType) continue;
            g_sent.push_back({g_blockStart + m->deltaFrames,
                              {std::uint8_t(m->midiData[0]), std::uint8_t(m->midiData[1]), std::uint8_t(m->midiData[2])}});
        }
        return 1;
    }
    return TimedHost(effect, opcode, index, value, ptr, opt);
}

TEST(VstProductTest, AnEventPlayersNotesReachTheHostAtTheirFrames)
{
    HomeScope home;
    Platform::Startup::SelectFakes();
    const std::string folder = A4Sound::WriteA4();
    ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
    const std::vector<std::uint8_t> chunk = A4Sound::ChunkOfAnEventPlayerToTheHost(folder, TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(chunk.empty()) << "see " << folder << "/midi-out-maker.log";
    AEffect* effect = OpenProduct(TESSALINE_VST_PRODUCT, &SendingHost);
    ASSERT_NE(effect, nullptr);
    g_sent.clear();
    constexpr unsigned kBlocks = 4 * 44100 / 2 / Session::kFrames; // four beats
    {
        Session session(effect);
        ASSERT_TRUE(session.Restore(chunk));
        for (unsigned block = 0; block < kBlocks; ++block)
        {
            g_blockStart = long(block) * Session::kFrames;
            g_time = VstTimeInfo{};
            g_time.sampleRate = 44100.0;
            g_time.tempo = 120.0;
            g_time.ppqPos = double(g_blockStart) * 2.0 / 44100.0;
            g_time.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
            session.Process();
        }
        g_time = VstTimeInfo{};
        EXPECT_EQ(session.Call(effClose), 1);
    }
    std::filesystem::remove_all(folder);

    std::vector<std::pair<long, std::array<std::uint8_t, 3>>> due;
    const long last = long(kBlocks) * Session::kFrames;
    for (long tick = 0;; tick += 192)
    {
        const long on = long(std::ceil(double(tick) * 44100.0 / 768.0));
        const long off = long(std::ceil(double(tick + 24) * 44100.0 / 768.0));
        if (on >= last) break;
        due.push_back({on, {0x90, 69, std::uint8_t(0.8f * 127.0f)}});
        if (off < last) due.push_back({off, {0x80, 69, 0}});
    }
    ASSERT_EQ(g_sent.size(), due.size());
    constexpr double kTick = 44100.0 / 768.0;
    for (std::size_t i = 0; i < due.size(); ++i)
    {
        EXPECT_EQ(g_sent[i].second, due[i].second) << "event " << i;
        if (due[i].second[0] == 0x90)
            EXPECT_NEAR(double(g_sent[i].first), double(due[i].first), 1.0) << "note-on " << i;
        else
        {
            EXPECT_LE(g_sent[i].first, due[i].first) << "note-off " << i;
            EXPECT_GE(double(g_sent[i].first), double(due[i].first) - 2.0 * kTick) << "note-off " << i;
        }
    }
}
#endif
} // namespace
#endif
