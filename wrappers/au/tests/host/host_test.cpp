// A host of the built plug-in libraries: it loads them as an Audio Unit host would, on the
// platform's fakes or, for the editor, on the desktop under a private X server (the plug-ins'
// platform is this process's), and drives them through their entries alone.
#include "platform/audiounit/audio_unit.h"
#include "platform/runloop/application.h"
#include "platform/runloop/fake.h"
#include "platform/startup/startup.h"
#include "platform/vst/vst2.h"
#include "testing/plugins/vst2_fixture.h"
#include "testing/temp_folder.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// After gtest: Xlib defines None, Bool and Status as macros.
#include "wrappers/au/tests/host/a4_sound.h"
#include "wrappers/au/tests/host/half_beats.h"
#include "wrappers/au/tests/host/stereo_list.h"
#include "wrappers/au/tests/x_parent.h"

// Mesa's libraries are opened at run time, so their thread-local blocks come from malloc; the
// leak checker of g++ 12 may then scan a wild range at exit (see the toolkit's Mesa fixture).
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

namespace
{
// A new instance starts from the state of the last one closed on the machine, kept in the user's
// home: each run of this host has a home of its own, so no other run's instrument plays here.
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_home = std::make_unique<Testing::TempFolder>("au-host-home");
        setenv("HOME", m_home->Path().c_str(), 1);
        unsetenv("XDG_DATA_HOME");
    }

private:
    std::unique_ptr<Testing::TempFolder> m_home;
};
[[maybe_unused]] ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new PrivateHome);

struct Plugin
{
    void* handle = nullptr;
    AudioComponentFactoryFunction factory = nullptr;
    ComponentEntry entry = nullptr;
};

// Loaded once per process and never unloaded, as hosts keep component libraries.
const Plugin& Load(const char* path)
{
    static std::vector<std::pair<std::string, Plugin>> loaded;
    for (const auto& [name, plugin] : loaded)
        if (name == path) return plugin;
    Plugin plugin;
    plugin.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(plugin.handle, nullptr) << dlerror();
    if (plugin.handle)
    {
        plugin.factory = reinterpret_cast<AudioComponentFactoryFunction>(dlsym(plugin.handle, "AudioUnitFactory"));
        plugin.entry = reinterpret_cast<ComponentEntry>(dlsym(plugin.handle, "AudioUnitEntry"));
    }
    loaded.emplace_back(path, plugin);
    return loaded.back().second;
}

struct Instance
{
    AudioComponentPlugInInterface* block = nullptr;
    AudioComponentInstance handle = nullptr;
    template <class F> F Method(SInt16 selector) const { return reinterpret_cast<F>(block->Lookup(selector)); }
    OSStatus Get(UInt32 id, UInt32 scope, UInt32 element, void* data, UInt32 size) const
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, void*, UInt32*);
        return Method<F>(kAudioUnitGetPropertySelect)(block, id, scope, element, data, &size);
    }
    // Each change of the property is appended to the list.
    OSStatus Listen(AudioUnitPropertyID id, std::vector<AudioUnitPropertyID>& heard) const
    {
        using Add = OSStatus (*)(void*, UInt32, AudioUnitPropertyListenerProc, void*);
        const AudioUnitPropertyListenerProc listen = [](void* data, AudioUnit, AudioUnitPropertyID changed,
                                                        AudioUnitScope, AudioUnitElement)
        { static_cast<std::vector<AudioUnitPropertyID>*>(data)->push_back(changed); };
        return Method<Add>(kAudioUnitAddPropertyListenerSelect)(block, id, listen, &heard);
    }
    template <class T> OSStatus Set(UInt32 id, UInt32 scope, const T& value) const
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, const void*, UInt32);
        return Method<F>(kAudioUnitSetPropertySelect)(block, id, scope, 0, &value, sizeof value);
    }
    OSStatus Render(double time, UInt32 bus, UInt32 frames, AudioBufferList* list) const
    {
        using F = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*);
        AudioTimeStamp stamp{};
        stamp.mSampleTime = time;
        AudioUnitRenderActionFlags flags = 0;
        return Method<F>(kAudioUnitRenderSelect)(block, &flags, &stamp, bus, frames, list);
    }
};

SInt32 Number(CFDictionaryRef info, const char* key)
{
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    SInt32 value = -1;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(info, k)), kCFNumberSInt32Type, &value);
    CFRelease(k);
    return value;
}

CFDataRef Data(CFDictionaryRef info)
{
    CFStringRef k = CFStringCreateWithCString(nullptr, "data", kCFStringEncodingUTF8);
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(info, k));
    CFRelease(k);
    return data;
}

// Restores a product state as a host restores a preset: class information holding it as data.
OSStatus SetClassInformation(const Instance& instance, const std::vector<UInt8>& chunk)
{
    CFMutableDictionaryRef info = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFStringRef key = CFStringCreateWithCString(nullptr, "data", kCFStringEncodingUTF8);
    CFDataRef data = CFDataCreate(nullptr, chunk.data(), CFIndex(chunk.size()));
    CFDictionarySetValue(info, key, data);
    CFRelease(data);
    CFRelease(key);
    const OSStatus status = instance.Set(kAudioUnitProperty_ClassInfo, 0, static_cast<CFDictionaryRef>(info));
    CFRelease(info);
    return status;
}

// A home of this run's own, set before the first plug-in loads: a new instance starts from the
// state of the last one closed on the machine, which the product keeps in the home.
class OwnHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char name[] = "/tmp/tessaline_au_home_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_home = name;
        setenv("HOME", name, 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CACHE_HOME");
    }
    void TearDown() override
    {
        if (!m_home.empty()) std::filesystem::remove_all(m_home);
    }

private:
    std::string m_home;
};
::testing::Environment* const g_ownHome = ::testing::AddGlobalTestEnvironment(new OwnHome);

class AuHost : public ::testing::Test
{
protected:
    void SetUp() override { m_fakes = &Platform::Startup::SelectFakes(); }

    Instance Open(const char* path)
    {
        const Plugin& plugin = Load(path);
        Instance instance;
        if (!plugin.factory) return instance;
        instance.block = plugin.factory(nullptr);
        instance.handle = reinterpret_cast<AudioComponentInstance>(++m_next);
        EXPECT_EQ(instance.block->Open(instance.block, instance.handle), 0);
        return instance;
    }
    static void Close(Instance& instance)
    {
        if (instance.block) instance.block->Close(instance.block);
        instance.block = nullptr;
    }
    // The UI clock's ticks, on the plug-ins' loop.
    void Tick(unsigned ticks = 1) { m_fakes->loop.Advance(25.0 * ticks); }

    Platform::Startup::Fakes* m_fakes = nullptr;
    long m_next = 0x1000;
};

TEST_F(AuHost, EachLibraryExportsOnlyItsEntries)
{
    for (const char* path : {TESSALINE_AU, TESSALINE_FXAU})
    {
        const Plugin& plugin = Load(path);
        EXPECT_NE(plugin.factory, nullptr) << path;
        EXPECT_NE(plugin.entry, nullptr) << path;
        FILE* pipe = popen((std::string("nm -D --defined-only ") + path).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::set<std::string> names;
        char line[1024];
        while (std::fgets(line, sizeof line, pipe))
        {
            std::string text(line);
            const std::size_t space = text.find_last_of(' ');
            names.insert(text.substr(space + 1, text.find_last_not_of("\r\n") - space));
        }
        pclose(pipe);
        EXPECT_EQ(names, (std::set<std::string>{"AudioUnitEntry", "AudioUnitFactory"})) << path;
    }
}

TEST_F(AuHost, InstrumentAndEffectKeepTheirOwnConfigurationsAndClassInformation)
{
    Instance instrument = Open(TESSALINE_AU);
    Instance effect = Open(TESSALINE_FXAU);
    ASSERT_TRUE(instrument.block && effect.block);
    struct Expected
    {
        const Instance* instance;
        SInt32 type, subtype;
    };
    for (const Expected& e : {Expected{&instrument, 0x61756D75, 0x7473696E}, Expected{&effect, 0x61756D66, 0x74736678}})
    {
        CFDictionaryRef info = nullptr;
        ASSERT_EQ(e.instance->Get(kAudioUnitProperty_ClassInfo, 0, 0, &info, 8), 0);
        EXPECT_EQ(Number(info, "type"), e.type);
        EXPECT_EQ(Number(info, "subtype"), e.subtype);
        EXPECT_EQ(Number(info, "manufacturer"), 0x5175625F);
        EXPECT_EQ(Number(info, "version"), 1);
        EXPECT_GT(CFDataGetLength(Data(info)), 0);
        CFRelease(info);
        // The product announces its parameters.
        UInt32 ids[256];
        EXPECT_EQ(e.instance->Get(kAudioUnitProperty_ParameterList, 0, 0, ids, 128 * 4), 0);
        EXPECT_EQ(ids[127], 127u);
        AudioUnitCocoaViewInfo view{};
        ASSERT_EQ(e.instance->Get(kAudioUnitProperty_CocoaUI, 0, 0, &view, sizeof view), 0);
        char name[64] = {};
        CFStringGetCString(view.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8);
        EXPECT_STREQ(name, e.type == 0x61756D75 ? "AudioUnittsinV2_PluginViewFactory" : "AudioUnittsfxV2_PluginViewFactory");
        CFRelease(view.mCocoaAUViewBundleLocation);
        CFRelease(view.mCocoaAUViewClass[0]);
    }
    Close(effect);
    Close(instrument);
}

TEST_F(AuHost, ClassInformationOfOneInstanceRestoresInAnother)
{
    Instance first = Open(TESSALINE_AU);
    Instance second = Open(TESSALINE_AU);
    ASSERT_TRUE(first.block && second.block);
    CFDictionaryRef info = nullptr;
    ASSERT_EQ(first.Get(kAudioUnitProperty_ClassInfo, 0, 0, &info, 8), 0);
    ASSERT_EQ(second.Set(kAudioUnitProperty_ClassInfo, 0, info), 0);
    CFDictionaryRef again = nullptr;
    ASSERT_EQ(second.Get(kAudioUnitProperty_ClassInfo, 0, 0, &again, 8), 0);
    ASSERT_EQ(CFDataGetLength(Data(again)), CFDataGetLength(Data(info)));
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(Data(again)), CFDataGetBytePtr(Data(info)), CFDataGetLength(Data(info))), 0);
    CFRelease(again);
    CFRelease(info);
    Close(second);
    Close(first);
}

TEST_F(AuHost, RendersBlocksWithNotesAndTicks)
{
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    AudioStreamBasicDescription format{};
    ASSERT_EQ(instrument.Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, sizeof format), 0);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    using Midi = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
    struct
    {
        UInt32 count = 2;
        AudioBuffer buffers[2];
    } list;
    std::vector<float> left(512), right(512);
    EXPECT_EQ(instrument.Render(0, 0, 2048, reinterpret_cast<AudioBufferList*>(&list)), 1);
    for (int block = 0; block < 8; ++block)
    {
        if (block == 1)
        {
            EXPECT_EQ(instrument.Method<Midi>(kMusicDeviceMIDIEventSelect)(instrument.block, 0x90, 69, 100, 0), 0);
        }
        list.buffers[0] = {1, 512 * 4, left.data()};
        list.buffers[1] = {1, 512 * 4, right.data()};
        ASSERT_EQ(instrument.Render(512.0 * block, 0, 512, reinterpret_cast<AudioBufferList*>(&list)), 0);
        Tick();
    }
    for (float s : left)
        EXPECT_TRUE(s == s) << "a sample is not a number";
    Close(instrument);
}
// The host's input: channel c, frame i of the block is a ramp that differs in each block.
struct Feed
{
    unsigned blocks = 0;
    static float Sample(unsigned block, unsigned channel, unsigned frame)
    {
        return 0.001f * float((block * 512 + frame) % 997) - 0.4f + 0.05f * float(channel);
    }
    static OSStatus Fill(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* list)
    {
        auto& feed = *static_cast<Feed*>(self);
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            for (UInt32 i = 0; i < frames; ++i)
                static_cast<float*>(list->mBuffers[c].mData)[i] = Sample(feed.blocks, c, i);
        ++feed.blocks;
        return 0;
    }
};

TEST_F(AuHost, TheEffectPassesABlockThroughItsPatch)
{
    Instance effect = Open(TESSALINE_FXAU);
    ASSERT_NE(effect.block, nullptr);
    Feed feed;
    ASSERT_EQ(effect.Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                         AURenderCallbackStruct{&Feed::Fill, &feed}),
              0);
    struct
    {
        UInt32 count = 2;
        AudioBuffer buffers[2];
    } list;
    std::vector<float> left(512), right(512);
    for (unsigned block = 0; block < 3; ++block)
    {
        list.buffers[0] = {1, 512 * 4, left.data()};
        list.buffers[1] = {1, 512 * 4, right.data()};
        ASSERT_EQ(effect.Render(512.0 * block, 0, 512, reinterpret_cast<AudioBufferList*>(&list)), 0);
        Tick();
        EXPECT_EQ(feed.blocks, block + 1) << "one pull a block";
        unsigned wrong = 0;
        for (unsigned i = 0; i < 512; ++i)
            wrong += left[i] != Feed::Sample(block, 0, i) || right[i] != Feed::Sample(block, 1, i);
        EXPECT_EQ(wrong, 0u) << "block " << block << ": the output is that block's input";
    }
    Close(effect);
}

#ifdef TESSALINE_VST_FX
intptr_t VstHost(Platform::Vst2::AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void*, float)
{
    return opcode == Platform::Vst2::audioMasterVersion ? 2400 : 0;
}

// The two kinds of the effect restore one state and hear one input: what they play differs in
// nothing but the wrapper, so any difference is the wrapper's.
TEST_F(AuHost, TheEffectPlaysTheSameSamplesAsTheVstEffectForTheSameState)
{
    namespace Vst = Platform::Vst2;
    char name[] = "/tmp/tessaline_fx_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = name;
    const std::vector<UInt8> chunk = A4Sound::ChunkOfAHalfAmplitudeChain(folder, TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(chunk.empty()) << "see " << folder << "/fx-maker.log";

    Instance au = Open(TESSALINE_FXAU);
    ASSERT_NE(au.block, nullptr);
    ASSERT_EQ(SetClassInformation(au, chunk), 0);

    void* library = dlopen(TESSALINE_VST_FX, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<Vst::EntryProc>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    Vst::AEffect* vst = entry(&VstHost);
    ASSERT_NE(vst, nullptr);
    ASSERT_EQ(vst->numInputs, 2);
    ASSERT_GE(vst->numOutputs, 2);
    constexpr unsigned kFrames = 256, kBlocks = 6;
    auto call = [&](std::int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    { return vst->dispatcher(vst, opcode, 0, value, ptr, opt); };
    call(Vst::effOpen);
    call(Vst::effSetSampleRate, 0, nullptr, 44100.0f);
    call(Vst::effSetBlockSize, kFrames);
    call(Vst::effMainsChanged, 1);
    ASSERT_EQ(call(Vst::effSetChunk, intptr_t(chunk.size()), const_cast<UInt8*>(chunk.data())), intptr_t(chunk.size()));

    // A 1 kHz sine at 0.8 on the left, a 440 Hz one at 0.6 a quarter turn ahead on the right.
    const double pi = std::acos(-1.0);
    auto input = [&](unsigned channel, unsigned frame)
    {
        const double t = frame / 44100.0;
        return float(channel == 0 ? 0.8 * std::sin(2 * pi * 1000.0 * t) : 0.6 * std::cos(2 * pi * 440.0 * t));
    };
    struct Source
    {
        std::vector<float> channels[2];
        unsigned pulls = 0;
        static OSStatus Fill(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                             AudioBufferList* list)
        {
            auto& source = *static_cast<Source*>(self);
            for (UInt32 c = 0; c < list->mNumberBuffers && c < 2; ++c)
                std::memcpy(list->mBuffers[c].mData, source.channels[c].data(), frames * sizeof(float));
            ++source.pulls;
            return 0;
        }
    } source;
    source.channels[0].resize(kFrames);
    source.channels[1].resize(kFrames);
    ASSERT_EQ(au.Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                     AURenderCallbackStruct{&Source::Fill, &source}),
              0);

    std::vector<float> auOut[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    std::vector<std::vector<float>> vstOut(std::size_t(vst->numOutputs), std::vector<float>(kFrames));
    double worst = 0;
    unsigned different = 0;
    for (unsigned block = 0; block < kBlocks; ++block)
    {
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < kFrames; ++i)
                source.channels[c][i] = input(c, block * kFrames + i);
        struct
        {
            UInt32 count = 2;
            AudioBuffer buffers[2];
        } list;
        list.buffers[0] = {1, kFrames * 4, auOut[0].data()};
        list.buffers[1] = {1, kFrames * 4, auOut[1].data()};
        ASSERT_EQ(au.Render(double(kFrames * block), 0, kFrames, reinterpret_cast<AudioBufferList*>(&list)), 0);
        ASSERT_EQ(source.pulls, block + 1);
        // The VST host's own copy of the input: the plug-in may write its buffers.
        std::vector<float> in[2] = {source.channels[0], source.channels[1]};
        float* ins[2] = {in[0].data(), in[1].data()};
        std::vector<float*> outs;
        for (auto& channel : vstOut)
            outs.push_back(channel.data());
        vst->processReplacing(vst, ins, outs.data(), kFrames);
        Tick();
        for (unsigned c = 0; c < 2; ++c)
            for (unsigned i = 0; i < kFrames; ++i)
            {
                different += auOut[c][i] != vstOut[c][i];
                worst = std::max(worst, double(std::abs(auOut[c][i] - 0.5f * source.channels[c][i])));
            }
    }
    EXPECT_EQ(different, 0u) << "of " << 2 * kFrames * kBlocks << " samples";
    EXPECT_LT(worst, 1e-4) << "the effect halves its input";
    EXPECT_EQ(call(Vst::effClose), 1);
    Close(au);
    std::filesystem::remove_all(folder);
}
#endif

// The instrument library the pitch test loads: the build's, or a copy the environment names.
const char* InstrumentUnderTest()
{
    const char* copy = std::getenv("TESSALINE_AU_UNDER_TEST");
    return copy && *copy ? copy : TESSALINE_AU;
}

// What the instrument played of A4 at the host's rate and block size: a few silent blocks, then
// the note held long enough to measure.
struct A4Take
{
    float before = 0, loudest = 0;
    double cents = 1e9;
};

class AuHostA4 : public AuHost
{
protected:
    // Rate and block size are set before the state is restored (as a host prepares a unit),
    // after it (as a host changes them under a loaded session), or not at all (0).
    A4Take Play(double rate, UInt32 frames, bool afterRestore)
    {
        A4Take take;
        const std::string folder = A4Sound::WriteA4();
        EXPECT_FALSE(folder.empty()) << "sox made the sample (package sox)";
        if (folder.empty()) return take;
        const std::vector<UInt8> chunk = A4Sound::ChunkOfAnInstanceThatOpened(folder, TESSALINE_A4_CHUNK_MAKER);
        EXPECT_FALSE(chunk.empty()) << "see " << folder << "/maker.log";
        Instance instrument = Open(InstrumentUnderTest());
        EXPECT_NE(instrument.block, nullptr);
        if (chunk.empty() || !instrument.block) return take;
        const auto configure = [&] {
            if (rate == 0) return;
            AudioStreamBasicDescription format{};
            EXPECT_EQ(instrument.Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, sizeof format), 0);
            format.mSampleRate = rate;
            EXPECT_EQ(instrument.Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, format), 0);
            EXPECT_EQ(instrument.Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, frames), 0);
        };
        if (!afterRestore) configure();
        EXPECT_EQ(SetClassInformation(instrument, chunk), 0);
        if (afterRestore) configure();
        const double at = rate == 0 ? 44100.0 : rate;

        using Midi = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
        struct
        {
            UInt32 count = 2;
            AudioBuffer buffers[2];
        } list;
        const unsigned before = 4, after = unsigned((at / 10 + 16384) / frames) + 2;
        std::vector<float> left(frames), right(frames), played;
        for (unsigned block = 0; block < before + after; ++block)
        {
            if (block == before)
            {
                EXPECT_EQ(instrument.Method<Midi>(kMusicDeviceMIDIEventSelect)(instrument.block, 0x90, 69, 100, 0), 0);
            }
            list.buffers[0] = {1, frames * 4, left.data()};
            list.buffers[1] = {1, frames * 4, right.data()};
            EXPECT_EQ(instrument.Render(double(frames * block), 0, frames, reinterpret_cast<AudioBufferList*>(&list)), 0);
            Tick();
            if (block >= before)
                played.insert(played.end(), left.begin(), left.end());
            else
                for (unsigned i = 0; i < frames; ++i)
                    take.before = std::max({take.before, std::abs(left[i]), std::abs(right[i])});
        }
        for (float s : played)
            take.loudest = std::max(take.loudest, std::abs(s));
        take.cents = A4Sound::CentsFromA4(played, at);
        Close(instrument);
        std::filesystem::remove_all(folder);
        return take;
    }
};

TEST_F(AuHostA4, TheInstrumentOfTheClassInformationPlaysItsNoteAtPitch)
{
    const A4Take take = Play(0, 512, false);
    EXPECT_EQ(take.before, 0.0f) << "silence before the note";
    ASSERT_GT(take.loudest, 0.01f) << "the note sounds";
    EXPECT_LT(std::abs(take.cents), 2.0);
}

// The note keeps its pitch at the host's rate and in the host's blocks, whether the host set
// them before or after restoring the state.
TEST_F(AuHostA4, TheNoteKeepsItsPitchAtTheHostsRateAndBlockSize)
{
    struct Case
    {
        double rate;
        UInt32 frames;
        bool afterRestore;
    };
    const Case cases[] = {{48000, 256, false}, {96000, 1024, false}, {22050, 64, false}, {48000, 128, true}, {88200, 2048, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(int(c.rate)) + " Hz, " + std::to_string(c.frames) + " frames" +
                     (c.afterRestore ? ", set after the restore" : ""));
        const A4Take take = Play(c.rate, c.frames, c.afterRestore);
        EXPECT_EQ(take.before, 0.0f) << "silence before the note";
        EXPECT_GT(take.loudest, 0.01f) << "the note sounds";
        EXPECT_LT(std::abs(take.cents), 2.0);
    }
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, n);
        pclose(pipe);
    }
    return out;
}

// Each library is the whole product: beside the editor, the Lirrow views, the record
// database's views and the development environment's panels, which install themselves at
// start-up.
TEST(AuLibraries, HoldTheLirrowViewsTheDatabaseViewsAndTheIdePanels)
{
    for (const char* path : {TESSALINE_AU, TESSALINE_FXAU})
    {
        const std::string symbols = Output(std::string("nm -C --defined-only ") + path);
        for (const char* name : {"Tessaline::Lirrow::Shop::View::", "Tessaline::Lirrow::Local::",
                                 "Nimbrel::DatabaseViewImpl::", "Strova::IDE::DebugPanel::"})
            EXPECT_NE(symbols.find(name), std::string::npos) << path << " lacks " << name;
    }
}

// The libraries name their platform libraries' folder as their own ($ORIGIN) first, so the
// files copied together into any folder load there: the loader finds the copy's Audio Unit
// declarations (and, in a static build, every platform library it shares with its host) beside
// it, and the copied instrument plays A4 in tune in a host process of its own.
TEST(AuLibraries, CopiedTogetherIntoAnyFolderTheyLoadAndPlay)
{
    namespace fs = std::filesystem;
    for (const char* path : {TESSALINE_AU, TESSALINE_FXAU})
    {
        const std::string dynamic = Output(std::string("readelf -d ") + path);
        const std::size_t at = dynamic.find("Library runpath: [");
        ASSERT_NE(at, std::string::npos) << path << ": no RUNPATH\n" << dynamic;
        const std::string runpath = dynamic.substr(at + 18, dynamic.find(']', at) - at - 18);
        EXPECT_EQ(runpath.substr(0, runpath.find(':')), "$ORIGIN") << path << ": " << runpath;
    }
    char name[] = "/tmp/tessaline_au_copy_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path fresh = name, built = fs::path(TESSALINE_AU).parent_path();
    std::vector<std::string> files = {"TessalineAU.so", "TessalineFXAU.so", "Scanlet"}, platform;
    for (const fs::directory_entry& entry : fs::directory_iterator(built))
    {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("libplatform_") && file.ends_with(".so")) platform.push_back(file);
    }
    EXPECT_NE(std::find(platform.begin(), platform.end(), "libplatform_audiounit.so"), platform.end());
    files.insert(files.end(), platform.begin(), platform.end());
    for (const std::string& file : files)
    {
        std::error_code error;
        fs::copy_file(built / file, fresh / file, error);
        ASSERT_FALSE(error) << file << ": " << error.message();
    }
    for (const char* file : {"TessalineAU.so", "TessalineFXAU.so"})
    {
        const std::string resolved = Output("ldd " + (fresh / file).string());
        for (const std::string& library : platform)
            EXPECT_NE(resolved.find(library + " => " + (fresh / library).string()), std::string::npos)
                << file << ":\n" << resolved;
    }
    const std::string run = Output("TESSALINE_AU_UNDER_TEST=" + (fresh / "TessalineAU.so").string() +
                                   " /proc/" + std::to_string(getpid()) +
                                   "/exe --gtest_filter=AuHostA4.TheInstrumentOfTheClassInformationPlaysItsNoteAtPitch 2>&1");
    EXPECT_NE(run.find("[  PASSED  ] 1 test."), std::string::npos) << run;
    fs::remove_all(fresh);
}

// The A4 instrument's folder and the state of a product instance that opened it; the state is
// empty, and the test told why, when either could not be made.
struct A4State
{
    std::string folder;
    std::vector<UInt8> chunk;
};
A4State MakeA4State()
{
    A4State a4;
    a4.folder = A4Sound::WriteA4();
    EXPECT_FALSE(a4.folder.empty()) << "sox made the sample (package sox)";
    if (a4.folder.empty()) return a4;
    a4.chunk = A4Sound::ChunkOfAnInstanceThatOpened(a4.folder, TESSALINE_A4_CHUNK_MAKER);
    EXPECT_FALSE(a4.chunk.empty()) << "see " << a4.folder << "/maker.log";
    return a4;
}

// The first render after a restore is a block like any other: note 69 at its start plays what
// the same note plays four blocks later, shifted by those blocks.
TEST_F(AuHost, ANoteInTheFirstBlockAfterARestorePlaysAsInALaterBlock)
{
    const A4State a4 = MakeA4State();
    ASSERT_FALSE(a4.chunk.empty());
    const std::string& folder = a4.folder;
    const std::vector<UInt8>& chunk = a4.chunk;
    using Midi = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
    constexpr unsigned kFrames = 512;
    constexpr std::size_t kSpan = 2 * 44100;
    std::vector<float> played[2];
    for (unsigned later : {0u, 1u})
    {
        Instance instrument = Open(TESSALINE_AU);
        ASSERT_NE(instrument.block, nullptr);
        ASSERT_EQ(SetClassInformation(instrument, chunk), 0);
        const unsigned before = later ? 4 : 0;
        std::vector<float> left(kFrames), right(kFrames);
        for (unsigned block = 0; played[later].size() < kSpan; ++block)
        {
            if (block == before)
            {
                ASSERT_EQ(instrument.Method<Midi>(kMusicDeviceMIDIEventSelect)(instrument.block, 0x90, 69, 100, 0), 0);
            }
            AuHostTest::StereoList list(left.data(), right.data(), kFrames);
            ASSERT_EQ(instrument.Render(double(kFrames * block), 0, kFrames, list.List()), 0);
            Tick();
            if (block >= before) played[later].insert(played[later].end(), left.begin(), left.end());
        }
        Close(instrument);
    }
    const A4Sound::Difference d = A4Sound::Compare(played[0], played[1], kSpan);
    EXPECT_LT(d.worst, 1e-5) << "most at frame " << d.at << " (" << double(d.at) / 44100.0 << " s)";
    // The later note sounds to the end of the sample's two seconds.
    EXPECT_GT(A4Sound::Loudest(played[1], kSpan - 4410, kSpan - 441), 0.1f) << "the note still sounds at 1.9 s";
    std::filesystem::remove_all(folder);
}

// A host's transport through one take, as its procedures tell each render's start: from beat 0
// at 120 bpm into a loop from beat 4 to 11.875 (not a whole number of the pattern's beats), a
// tempo change in a later pass, a jump back out of the loop, a stop and a start further back.
// The event player on its clock sounds each half beat the host's beat passes once, as late
// after it as the first, and nothing sounds on after the stop.
TEST_F(AuHost, AnEventPlayerFollowsTheHostsLoopsJumpsStopsAndStarts)
{
    const std::string folder = A4Sound::WriteA4();
    ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
    const std::vector<UInt8> chunk = A4Sound::ChunkOfAnEventPlayerOnTheClock(folder, TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(chunk.empty()) << "see " << folder << "/clock-maker.log";
    static A4Sound::HostTransport host;
    host = A4Sound::HostTransport{};
    host.looping = true;
    host.loopStart = 4.0;
    host.loopEnd = 11.875;
    struct Procedures
    {
        static OSStatus Beat(void*, Float64* beat, Float64* tempo)
        {
            *beat = host.beat;
            *tempo = host.bpm;
            return 0;
        }
        static OSStatus Transport(void*, Boolean* playing, Boolean*, Float64*, Boolean* cycling, Float64* start,
                                  Float64* end)
        {
            *playing = host.playing;
            *cycling = host.looping;
            *start = host.loopStart;
            *end = host.loopEnd;
            return 0;
        }
    };
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    ASSERT_EQ(SetClassInformation(instrument, chunk), 0);
    ASSERT_EQ(instrument.Set(kAudioUnitProperty_HostCallbacks, 0,
                             HostCallbackInfo{nullptr, &Procedures::Beat, nullptr, &Procedures::Transport}),
              0);
    constexpr unsigned kFrames = 512;
    std::vector<float> left(kFrames), right(kFrames), played;
    const unsigned stoppedAt = 1500;
    for (unsigned block = 0; block < 1700; ++block)
    {
        if (block == 1000) host.bpm = 100.0;
        if (block == 1150) host.beat = 5.3, host.looping = false;
        if (block == 1300) host.playing = false;
        if (block == 1350) host.beat = 2.0, host.playing = true;
        if (block == stoppedAt) host.playing = false;
        AuHostTest::StereoList list(left.data(), right.data(), kFrames);
        ASSERT_EQ(instrument.Render(double(kFrames) * block, 0, kFrames, list.List()), 0);
        Tick();
        played.insert(played.end(), left.begin(), left.end());
        host.Advance(double(kFrames) * block, kFrames);
    }
    Close(instrument);
    EXPECT_GE(host.wraps, 2u);
    ExpectEachHalfBeatOnce(played, host.due, kFrames);
    EXPECT_LT(A4Sound::Loudest(played, (stoppedAt + 20) * kFrames, played.size()), 0.01f);
    std::filesystem::remove_all(folder);
}

// A host sends a dense bend stream (a controller dragged, a recorded bend) and the note's end
// behind it in one block: the note ends there, it does not sound on to the sample's end.
TEST_F(AuHost, ANoteEndsBehindADenseBendStreamInItsBlock)
{
    const A4State a4 = MakeA4State();
    ASSERT_FALSE(a4.chunk.empty());
    const std::string& folder = a4.folder;
    const std::vector<UInt8>& chunk = a4.chunk;
    using Midi = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
    constexpr unsigned kFrames = 512, kEnd = 20;
    // The note's own end, and all notes off.
    const UInt32 ends[][2] = {{0x80, 69}, {0xB0, 123}};
    for (const auto& end : ends)
    {
        SCOPED_TRACE("ended by " + std::to_string(end[0]) + "/" + std::to_string(end[1]));
        Instance instrument = Open(TESSALINE_AU);
        ASSERT_NE(instrument.block, nullptr);
        ASSERT_EQ(SetClassInformation(instrument, chunk), 0);
        const auto midi = instrument.Method<Midi>(kMusicDeviceMIDIEventSelect);
        std::vector<float> left(kFrames), right(kFrames), played;
        for (unsigned block = 0; block < 100; ++block)
        {
            if (block == 0)
            {
                ASSERT_EQ(midi(instrument.block, 0x90, 69, 100, 0), 0);
            }
            if (block == kEnd)
            {
                // Bends at the centre: the pitch stays, only the stream is dense.
                for (UInt32 i = 0; i < 300; ++i)
                    ASSERT_EQ(midi(instrument.block, 0xE0, 0, 64, i % kFrames), 0);
                ASSERT_EQ(midi(instrument.block, end[0], end[1], 0, 100), 0);
            }
            AuHostTest::StereoList list(left.data(), right.data(), kFrames);
            ASSERT_EQ(instrument.Render(double(kFrames * block), 0, kFrames, list.List()), 0);
            Tick();
            played.insert(played.end(), left.begin(), left.end());
        }
        Close(instrument);
        EXPECT_GT(A4Sound::Loudest(played, 0, kEnd * kFrames), 0.1f) << "the note sounds while held";
        EXPECT_LT(A4Sound::Loudest(played, (kEnd + 20) * kFrames, played.size()), 1e-4f) << "silent after its end";
    }
    std::filesystem::remove_all(folder);
}

// A host rendering in slices longer than an event's offset reaches (an offline bounce): a note
// late in a slice starts where its offset says, not a reach earlier.
TEST_F(AuHost, ANoteLateInALongSliceStartsAtItsOffset)
{
    const A4State a4 = MakeA4State();
    ASSERT_FALSE(a4.chunk.empty());
    using Midi = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
    constexpr UInt32 kFrames = 32768;
    for (const UInt32 offset : {100u, 20000u, 32767u})
    {
        SCOPED_TRACE("offset " + std::to_string(offset));
        Instance instrument = Open(TESSALINE_AU);
        ASSERT_NE(instrument.block, nullptr);
        ASSERT_EQ(instrument.Set<UInt32>(kAudioUnitProperty_MaximumFramesPerSlice, 0, kFrames), 0);
        ASSERT_EQ(SetClassInformation(instrument, a4.chunk), 0);
        const auto midi = instrument.Method<Midi>(kMusicDeviceMIDIEventSelect);
        std::vector<float> left(kFrames), right(kFrames), played;
        for (unsigned block = 0; block < 3; ++block)
        {
            if (block == 1)
            {
                ASSERT_EQ(midi(instrument.block, 0x90, 69, 100, offset), 0);
            }
            AuHostTest::StereoList list(left.data(), right.data(), kFrames);
            ASSERT_EQ(instrument.Render(double(kFrames) * block, 0, kFrames, list.List()), 0);
            Tick();
            played.insert(played.end(), left.begin(), left.end());
        }
        Close(instrument);
        const auto first = std::find_if(played.begin(), played.end(), [](float s) { return s != 0; }) - played.begin();
        EXPECT_EQ(first, kFrames + offset);
        EXPECT_GT(A4Sound::Loudest(played, kFrames + offset, played.size()), 0.1f) << "the note sounds";
    }
    std::filesystem::remove_all(a4.folder);
}

// The host's parameters follow the macros of a restored state: the restore renames them at once,
// and the assignments it publishes report the change again on a tick of the clock, which the
// host's own loop runs (a plug-in with a loop of its own would never tell the host).
TEST_F(AuHost, AfterARestoreOfMacrosTheHostsLoopRunsTheDeferredParameterRefresh)
{
    Testing::TempFolder folder("tessaline_au_macros");
    const std::vector<std::uint8_t> state = A4Sound::ChunkOfARootWithMacros(folder.Path(), TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(state.empty()) << "see " << folder.Path() << "/macro-maker.log";
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    std::vector<AudioUnitPropertyID> heard;
    ASSERT_EQ(instrument.Listen(kAudioUnitProperty_ParameterList, heard), 0);
    ASSERT_EQ(SetClassInformation(instrument, std::vector<UInt8>(state.begin(), state.end())), 0);
    AudioUnitParameterInfo info{};
    EXPECT_EQ(instrument.Get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, &info, sizeof info), 0);
    EXPECT_STREQ(info.name, "Drive");
    EXPECT_EQ(heard, std::vector<AudioUnitPropertyID>{kAudioUnitProperty_ParameterList}) << "the restore's own refresh";
    heard.clear();
    for (int tick = 0; tick < 8 && heard.empty(); ++tick)
        Tick();
    EXPECT_EQ(heard, std::vector<AudioUnitPropertyID>{kAudioUnitProperty_ParameterList}) << "the deferred refresh";
    Close(instrument);
}

#ifdef TESSALINE_VST2_FIXTURE
// The latency a host compensates is that of what it hears: two hosted plug-ins of 480 samples
// each in series are 960 late.
TEST_F(AuHost, AStateOfTwoLatentPluginsInSeriesReportsTheirSumAsTheLatency)
{
    // The fixture the product opens is this library: its control block is the one set here.
    void* fixture = dlopen(TESSALINE_VST2_FIXTURE, RTLD_NOW);
    ASSERT_NE(fixture, nullptr) << dlerror();
    reinterpret_cast<void (*)()>(dlsym(fixture, "FixtureReset"))();
    reinterpret_cast<Testing::Vst2Fixture::ControlProc>(dlsym(fixture, "FixtureControl"))()->initialDelay = 480;
    Testing::TempFolder folder("tessaline_au_latency");
    const std::vector<std::uint8_t> state =
        A4Sound::ChunkOfTwoPluginsInSeries(folder.Path(), TESSALINE_A4_CHUNK_MAKER, TESSALINE_VST2_FIXTURE);
    ASSERT_FALSE(state.empty()) << "see " << folder.Path() << "/latency-maker.log";
    Instance effect = Open(TESSALINE_FXAU);
    ASSERT_NE(effect.block, nullptr);
    std::vector<AudioUnitPropertyID> heard;
    ASSERT_EQ(effect.Listen(kAudioUnitProperty_Latency, heard), 0);
    ASSERT_EQ(SetClassInformation(effect, std::vector<UInt8>(state.begin(), state.end())), 0);
    Tick(4);
    EXPECT_FALSE(heard.empty()) << "the host was told";
    Float64 rate = 0, latency = 0;
    ASSERT_EQ(effect.Get(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, sizeof rate), 0);
    ASSERT_EQ(effect.Get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, sizeof latency), 0);
    EXPECT_NEAR(latency * rate, 960.0, 1e-6);
    Close(effect);
    dlclose(fixture);
}
#endif

TEST_F(AuHost, TheClassTableServesEachLibrarysViewFactory)
{
    Instance instrument = Open(TESSALINE_AU);
    Instance effect = Open(TESSALINE_FXAU);
    ASSERT_TRUE(instrument.block && effect.block);
    const TsViewFactory* tsin = TsLookupClass("AudioUnittsinV2_PluginViewFactory");
    const TsViewFactory* tsfx = TsLookupClass("AudioUnittsfxV2_PluginViewFactory");
    ASSERT_TRUE(tsin && tsfx);
    EXPECT_NE(tsin, tsfx);
    EXPECT_STREQ(tsin->description(), "Default View");
    EXPECT_EQ(tsin->interfaceVersion(), 0u);
    // A factory knows only the instances of its own library.
    EXPECT_EQ(tsfx->viewForAudioUnit(reinterpret_cast<AudioUnit>(0x1001), 100, 100), nullptr);
    Close(effect);
    Close(instrument);
}

// The instrument library's view factory, through which a host makes and lets go views.
const TsViewFactory& InstrumentViews()
{
    static const TsViewFactory none{};
    const TsViewFactory* factory = TsLookupClass("AudioUnittsinV2_PluginViewFactory");
    EXPECT_NE(factory, nullptr);
    return factory ? *factory : none;
}

TEST_F(AuHost, TheEditorOpensInAHostViewAndOutlivesNothing)
{
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    const TsViewFactory& views = InstrumentViews();
    ASSERT_NE(views.viewForAudioUnit, nullptr);
    void* view = views.viewForAudioUnit(instrument.handle, 800, 600);
    ASSERT_NE(view, nullptr);
    // The product's editor window is what the view shows.
    EXPECT_NE(views.windowOf(view), 0u);
    Tick(4);
    // The instance goes first; the host lets the view go later (ASan: no use after free).
    Close(instrument);
    Tick();
    views.releaseView(view);
}

// A host that makes a new view while the older one still lives (its window reopened before it
// let the old view go) shows the new one: the editor moves there, and the old view going later
// leaves it open.
TEST_F(AuHost, ANewerViewOfAnInstanceTakesTheEditorFromALivingOlderOne)
{
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    // The library registers its factory as it loads.
    const TsViewFactory& views = InstrumentViews();
    ASSERT_NE(views.viewForAudioUnit, nullptr);
    const auto view = [&] { return views.viewForAudioUnit(instrument.handle, 800, 600); };
    const auto window = [&](void* of) { return views.windowOf(of); };
    void* older = view();
    ASSERT_NE(window(older), 0u);
    Tick(4);
    void* newer = view();
    const std::uintptr_t shown = window(newer);
    EXPECT_NE(shown, 0u) << "the newer view shows the editor";
    EXPECT_EQ(window(older), 0u) << "the older view holds it no more";
    Tick(4);
    views.releaseView(older);
    Tick(4);
    EXPECT_EQ(window(newer), shown);
    // One more view takes the editor over again; the one it left, let go, closes nothing.
    void* third = view();
    EXPECT_NE(window(third), 0u);
    EXPECT_EQ(window(newer), 0u);
    views.releaseView(newer);
    EXPECT_NE(window(third), 0u) << "the view let go held no editor";
    Close(instrument);
    Tick();
    views.releaseView(third);
}

// The editor on the desktop backends under a private X server, drawn by Mesa: the host embeds
// the view's window in a window of its own and reads back what the server shows there.
class AuHostX11 : public AuHost
{
protected:
    static void SetUpTestSuite()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        for (const char* library : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(library, RTLD_NOW | RTLD_NODELETE);
        s_server = new Testing::Xvfb("1280x1024x24");
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_server->IsRunning()) << s_server->GetError();
        setenv(Platform::Startup::kDisplayVariable, s_server->GetDisplay().c_str(), 1);
        std::string error;
        ASSERT_TRUE(Platform::Startup::SelectBackends(Platform::Startup::Backends::kDesktop, error)) << error;
        m_own = XOpenDisplay(s_server->GetDisplay().c_str());
        ASSERT_NE(m_own, nullptr);
    }
    void TearDown() override
    {
        if (m_own) XCloseDisplay(m_own);
        std::string error;
        Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
        unsetenv(Platform::Startup::kDisplayVariable);
    }
    // Runs the plug-ins' loop until `done` holds, looking every 20 ms, for at most `seconds`.
    template <class F> bool RunUntil(F&& done, double seconds = 60)
    {
        Platform::Runloop::Loop& loop = Platform::Runloop::GetMainLoop();
        struct Context
        {
            Platform::Runloop::Loop& loop;
            F& done;
            double until;
            bool met = false;
        } context{loop, done, loop.Now() + seconds * 1000};
        const Platform::Runloop::TimerId timer = loop.AddTimer(
            loop.Now(), 20,
            [](Platform::Runloop::TimerId, void* data)
            {
                auto& c = *static_cast<Context*>(data);
                c.met = c.done();
                if (c.met || c.loop.Now() > c.until) c.loop.Stop();
            },
            &context);
        loop.Run();
        loop.RemoveTimer(timer);
        return context.met;
    }
    // The window's pixels as the server shows them, 0xRRGGBB a pixel, row by row.
    std::vector<unsigned long> Pixels(::Window window, int width, int height)
    {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(m_own, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    // The instance's view, its window made a child of a host window at (0, 0) with a margin of
    // 40 pixels right and below; the window's size in `width`, `height`.
    struct Embedded
    {
        void* view = nullptr;
        ::Window editor = 0, host = 0;
        int width = 0, height = 0;
    };
    Embedded Embed(const Instance& instance)
    {
        Embedded e;
        const TsViewFactory* factory = TsLookupClass("AudioUnittsinV2_PluginViewFactory");
        EXPECT_NE(factory, nullptr);
        EXPECT_EQ(instance.Get(kAudioUnitProperty_FirstPrivate, kAudioUnitScope_Global, 0, &e.view, sizeof e.view), 0);
        if (!factory || !e.view) return e;
        e.editor = factory->windowOf(e.view);
        XWindowAttributes shown{};
        if (!e.editor || !XGetWindowAttributes(m_own, e.editor, &shown)) return e;
        e.width = shown.width;
        e.height = shown.height;
        e.host = XCreateSimpleWindow(m_own, DefaultRootWindow(m_own), 0, 0, unsigned(e.width) + 40,
                                     unsigned(e.height) + 40, 0, 0, 0x102030);
        XSelectInput(m_own, e.host, KeyPressMask);
        XMapWindow(m_own, e.host);
        XReparentWindow(m_own, e.editor, e.host, 0, 0);
        XMapWindow(m_own, e.editor);
        XSync(m_own, False);
        return e;
    }
    ::Window ParentOf(::Window window) { return AuTest::ParentOf(m_own, window); }
    static inline Testing::Xvfb* s_server = nullptr;
    ::Display* m_own = nullptr;
};

TEST_F(AuHostX11, TheHostEmbedsTheViewAndShowsTheEditorsPixels)
{
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    const TsViewFactory* factory = TsLookupClass("AudioUnittsinV2_PluginViewFactory");
    const Embedded e = Embed(instrument);
    ASSERT_NE(e.host, 0u) << "the editor's window is on the server";
    const ::Window editor = e.editor, host = e.host;
    const int width = e.width, height = e.height;
    void* view = e.view;
    EXPECT_EQ(ParentOf(editor), host);
    // The editor draws: more than a few colours, and what the host's window shows where the
    // view is is the view's own picture; the host's margin keeps its own colour.
    std::vector<unsigned long> inHost, own;
    std::size_t colours = 0;
    const bool drawn = RunUntil(
        [&]
        {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_own, editor, &a) || a.map_state != IsViewable) return false;
            inHost = Pixels(host, width, height);
            own = Pixels(editor, width, height);
            colours = std::set<unsigned long>(own.begin(), own.end()).size();
            return colours > 8 && inHost == own;
        });
    EXPECT_TRUE(drawn) << colours << " colours; the host shows the view's pixels: " << (inHost == own);
    EXPECT_EQ(Pixels(host, width + 40, height + 40).back(), 0x102030u);

    // The instance goes while its view lives; the host lets the view go later (ASan: no use
    // after free), and the server has the view's window no more.
    Close(instrument);
    RunUntil([] { return true; });
    factory->releaseView(view);
    XSync(m_own, False);
    EXPECT_TRUE(RunUntil([&] { return AuTest::ChildCount(m_own, host) == 0; }))
        << "the view's window went with the view";
    XDestroyWindow(m_own, host);
}

TEST_F(AuHostX11, AnArrowTheEditorLeavesReachesTheHostsWindow)
{
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    const Embedded e = Embed(instrument);
    ASSERT_NE(e.host, 0u);
    ASSERT_TRUE(RunUntil([&] { return ParentOf(e.editor) == e.host; }));
    // The user's press in the editor, as the server gives it to the editor's window.
    XEvent event{};
    XKeyEvent& press = event.xkey;
    press.type = KeyPress;
    press.display = m_own;
    press.window = e.editor;
    press.root = DefaultRootWindow(m_own);
    press.time = CurrentTime;
    press.same_screen = True;
    press.x = press.y = 10;
    press.keycode = XKeysymToKeycode(m_own, XK_Up);
    XSendEvent(m_own, e.editor, False, KeyPressMask, &event);
    XSync(m_own, False);
    XEvent got{};
    const bool arrived = RunUntil([&] { return XCheckTypedWindowEvent(m_own, e.host, KeyPress, &got) != 0; });
    EXPECT_TRUE(arrived) << "the arrow went up to the host";
    // An event never received names no display to look the key up in.
    if (arrived)
    {
        EXPECT_EQ(XLookupKeysym(&got.xkey, 0), static_cast<KeySym>(XK_Up));
    }
    Close(instrument);
    TsLookupClass("AudioUnittsinV2_PluginViewFactory")->releaseView(e.view);
    XDestroyWindow(m_own, e.host);
}
// A screen of twice the density (Xft.dpi 192), set before the plug-ins' connection opens as it
// is before a host starts.
class AuHostX11Dense : public AuHostX11
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_server->IsRunning()) << s_server->GetError();
        ::Display* display = XOpenDisplay(s_server->GetDisplay().c_str());
        ASSERT_NE(display, nullptr);
        const std::string resources = "Xft.dpi:\t192\n";
        XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
        XCloseDisplay(display);
        AuHostX11::SetUp();
    }
    void TearDown() override
    {
        if (m_own) XDeleteProperty(m_own, DefaultRootWindow(m_own), XA_RESOURCE_MANAGER);
        AuHostX11::TearDown();
    }
};

// The host measures the view's window in its pixels: twice the 1152 x 720 points of the
// product's sheet.
TEST_F(AuHostX11Dense, TheViewsWindowCountsTheHostsPixels)
{
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    const Embedded e = Embed(instrument);
    ASSERT_NE(e.view, nullptr);
    EXPECT_EQ(e.width, 2304);
    EXPECT_EQ(e.height, 1440);
    Close(instrument);
    TsLookupClass("AudioUnittsinV2_PluginViewFactory")->releaseView(e.view);
    if (e.host) XDestroyWindow(m_own, e.host);
}
} // namespace
