/*
 * Checks what an engine keeps outside a running block and how it travels: the encoded state, undo
 * records, the regions exchanged with sampler engines, properties and resource paths. Most tests
 * set up one rig, write or convert its state, and read it back from a second rig or from the
 * produced bytes. Where the loop is concerned, values are read both before and after a one-frame
 * block, since the engine answers from its parameters while the loop fields are refreshed by the
 * block. Malformed and non-finite input is fed through the same decoders as good input.
 */
#include "engine/groups/module_type.h"
#include "ferrisk/tests/support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace FerriskTest
{
namespace
{
// The returned 1 is the version number, which Decode passes back. The bytes are copied into a
// vector so that tests can compare, cut or damage them.
std::vector<u8> Body(EngineImpl& e)
{
    Strova::Array<u8> out;
    Strova::Data::Encoder encoder(out);
    EXPECT_EQ(e.component->OnEncode(encoder), 1u);
    return std::vector<u8>(out.GetData(), out.GetData() + out.GetSize());
}
// `session` chooses between restoring a session and loading a preset; the gate mode is restored
// only for the first.
bool Decode(EngineImpl& e, const std::vector<u8>& body, bool session)
{
    Strova::Data::Decoder decoder(body.data(), u32(body.size()));
    e.component->OnDecode(1, decoder, session);
    return !decoder.HasFailed();
}
std::wstring Name(const DSP::Sample& s) { return std::wstring(s.GetName().GetData(), s.GetName().GetSize()); }
} // namespace

TEST(FerriskState, ChunkBodyRoundTripsNotesPathAndGateMode)
{
    Rig rig;
    EngineImpl& e = rig.E();
    e.ApplySample(DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(L"/a.wav"))));
    e.chord.notes[0] = {64, 0.25f};
    e.chord.notes[1] = {67, 0.75f};
    e.chord.noteCount = 2;
    e.gateMode = 0;
    const std::vector<u8> body = Body(e);
    // The path takes two bytes for each UTF-16 unit, six units for /a.wav. The gate mode is the
    // last byte.
    ASSERT_EQ(body.size(), 152u) << "140 + 2 x 6";
    EXPECT_EQ(body[151], 0u);

    Rig other;
    EngineImpl& o = other.E();
    // Set opposite to the stored 0, so that keeping and restoring give different results.
    o.gateMode = 1;
    ASSERT_TRUE(Decode(o, body, false));
    EXPECT_EQ(o.chord.noteCount, 2u);
    EXPECT_EQ(o.chord.notes[1].key, 67u);
    EXPECT_FLOAT_EQ(o.chord.notes[0].velocity, 0.25f);
    EXPECT_EQ(Name(o.GetSample()), L"/a.wav");
    EXPECT_EQ(o.gateMode, 1u) << "a preset keeps the gate mode";
    ASSERT_TRUE(Decode(o, body, true));
    EXPECT_EQ(o.gateMode, 0u) << "a session restores it";
    // Encoding the decoded engine again must give the same bytes, which also covers fields not
    // compared one by one.
    EXPECT_EQ(Body(o), body);

    // A path with a character above U+FFFF comes back whole.
    const wchar_t emoji[] = {L'/', wchar_t(0x1F600), L'.', L'w', L'a', L'v', 0};
    e.ApplySample(DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(emoji))));
    const std::vector<u8> wide = Body(e);
    // Six wide characters, but the one above U+FFFF needs a surrogate pair, so the path counts as
    // seven units and the body is 154 bytes.
    EXPECT_EQ(wide.size(), 140u + 2u * 7u);
    ASSERT_TRUE(Decode(o, wide, true));
    EXPECT_EQ(Name(o.GetSample()), std::wstring(emoji));

    // Counts beyond the arrays: at most 16 notes, keys in 0..127.
    std::vector<u8> bad = body;
    // Byte 128 holds the note count and byte 0 is part of the first note's key. Both are brought
    // into range and the decode still succeeds, unlike the cut body below.
    bad[128] = 40;
    bad[0] = 200;
    ASSERT_TRUE(Decode(o, bad, true));
    EXPECT_EQ(o.chord.noteCount, 16u);
    EXPECT_LT(o.chord.notes[0].key, 128u);
    // A short body fails without reading past it.
    EXPECT_FALSE(Decode(o, std::vector<u8>(body.begin(), body.begin() + 20), true));
}

TEST(FerriskState, SampleAndGateModeEditsUndoWithoutNewRecords)
{
    Rig rig;
    EngineImpl& e = rig.E();
    Zove::Network& n = *rig.network;
    const Strova::s32 start = n.GetNumItem();
    e.SetSample(DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(L"/a.wav"))));
    ASSERT_EQ(n.GetNumItem(), start + 1);
    const Strova::Array<wchar_t> label = n.GetHistoryDescription(*n.GetNewest()->GetPrev());
    // The label takes the file name without its folder.
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"Open a.wav");
    EXPECT_EQ(e.GetParameters().GetStorage().GetChanged() & 0x02, 0x02) << "the window follows the new sample";
    n.Undo();
    // Compared by address: the library must give the same object each time for the same path.
    EXPECT_EQ(&e.GetSample(), &DSP::Sample::Retrieve(Strova::Array<wchar_t>()));
    EXPECT_EQ(n.GetNumItem(), start + 1) << "undo adds no record";
    n.Redo();
    EXPECT_EQ(Name(e.GetSample()), L"/a.wav");

    const bool before = e.GetGateMode();
    // Flipping the current mode keeps the test independent of the default.
    e.SetGateMode(!before);
    EXPECT_EQ(e.GetGateMode(), !before);
    // One record for the sample and one for the gate mode; undo and redo move between them and the
    // count stays.
    EXPECT_EQ(n.GetNumItem(), start + 2);
    n.Undo();
    EXPECT_EQ(e.GetGateMode(), before);
    EXPECT_EQ(n.GetNumItem(), start + 2);
    n.Redo();
    EXPECT_EQ(e.GetGateMode(), !before);
}

TEST(FerriskState, ResetAndRefreshSetTheLoopAndSessionGetsTheGateMode)
{
    // The callback captures nothing, so it leaves what it receives in statics. The starting 0xFF
    // differs from the 0 expected later, so a call that never came would show.
    static Strova::u8 stored = 0xFF;
    static Strova::u32 storedKey = 0;
    Ferrisk::ProductServices services;
    services.storeSessionByte = [](Tessaline::Engine::Module&, Strova::Key key, Strova::u8 value)
    {
        storedKey = key.value;
        stored = value;
    };
    // The services are shared by the whole process. The previous set is kept and put back at the
    // end, after the inner scope has destroyed the rig that used this one.
    const Ferrisk::ProductServices old = Ferrisk::InstallProductServices(services);
    {
        Rig rig;
        EngineImpl& e = rig.E();
        rig.Use(MakeSample(L"/l.wav", 1000, 1, 44100.0f, [](u32) { return 0.0f; }));
        e.component->Reset();
        // Reset opens the loop to the whole sample and leaves a single note, key 60.
        EXPECT_EQ(e.loopLength, 1000.0);
        EXPECT_EQ(e.chord.noteCount, 1u);
        EXPECT_EQ(e.chord.notes[0].key, 60u);
        rig.Set(Ferrisk::kStart, 0.5f);
        rig.Set(Ferrisk::kLength, 0.25f);

        {
            Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
            Strova::Reference<Strova::Object> processor;
            e.component->OnRefresh(process, processor);
            // This checks which routine is handed to the host; Rig::Run calls the block routine
            // directly and does not go through it.
            EXPECT_EQ(process, &Private::OnPrepare);
            rig.Run(1);
            // Start and length are fractions of the 1000 frames: 0.5 gives frame 500 and 0.25
            // gives 250 frames.
            EXPECT_EQ(e.loopStart, 500.0);
            EXPECT_EQ(e.loopLength, 250.0);
        }
        e.SetGateMode(false);
        EXPECT_EQ(storedKey, Strova::Key("GateMode").value);
        EXPECT_EQ(stored, 0u);
    }
    Ferrisk::InstallProductServices(old);
}
} // namespace FerriskTest

namespace FerriskTest
{
TEST(FerriskState, RegionsCarryPathWindowAndParametersToAnotherEngine)
{
    Rig rig;
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/r.wav", 1000, 1, 44100.0f, [](u32) { return 0.0f; }));
    rig.Set(Ferrisk::kStart, 0.25f);
    rig.Set(Ferrisk::kGain, -6.0f);
    rig.Set(Ferrisk::kPitch, 7.0f);
    rig.Set(Ferrisk::kGlobalAttack, 0.75f);
    rig.Run(1);
    Tessaline::Engine::iSampler::Regions regions;
    e.GetRegions(regions);
    ASSERT_EQ(regions.GetSize(), 1u);

    Rig other;
    EngineImpl& o = other.E();
    // An empty set comes first: it must leave the engine able to take the real one.
    o.SetRegions(Tessaline::Engine::iSampler::Regions());
    o.SetRegions(regions);
    const Zove::Param::Allocation& p = o.GetParameters().GetStorage();
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kGain).AsFloat(), -6.0f);
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kPitch).AsFloat(), 7.0f);
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kGlobalAttack).AsFloat(), 0.75f);
    // Length was not set on the first engine, and must read as the full 1 here although the start
    // has moved.
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kLength).AsFloat(), 1.0f);
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kPan).AsFloat(), 0.0f) << "a missing value reads 0";
}
} // namespace FerriskTest

namespace FerriskTest
{
// With no device running no block updates the loop, and a conversion still takes the window.
TEST(FerriskState, RegionsTakeTheWindowBeforeAnyBlockRuns)
{
    struct Case
    {
        float start, length;
        // Start and length in frames. In the second case 0.75 + 0.5 runs past the end, so the
        // length is cut to the 250 frames that remain.
        Strova::s32 frames[2];
    };
    const Case cases[] = {{0.25f, 0.5f, {250, 500}}, {0.75f, 0.5f, {750, 250}}, {0.0f, 1.0f, {0, 1000}}};
    for (const Case& c : cases)
    {
        Rig rig;
        EngineImpl& e = rig.E();
        rig.Use(MakeSample(L"/w.wav", 1000, 1, 44100.0f, [](u32) { return 0.0f; }));
        rig.Set(Ferrisk::kStart, c.start);
        rig.Set(Ferrisk::kLength, c.length);
        // The first pass converts before any block has run, the second after one; both must give
        // the same frames.
        for (int pass = 0; pass < 2; ++pass)
        {
            Tessaline::Engine::iSampler::Regions regions;
            e.GetRegions(regions);
            ASSERT_EQ(regions.GetSize(), 1u);
            // Both entries carry the same window.
            for (const char* name : {"Trim", "Loop"})
            {
                Strova::Object* found = nullptr;
                regions[0]->OnQueryObject(
                    Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<Strova::Array<u8>>>(), Strova::Key(name)),
                    found);
                ASSERT_NE(found, nullptr) << name;
                const auto& bytes = static_cast<Strova::ObjectOf<Strova::Array<u8>>*>(found)->GetValue();
                // Two 32-bit integers, start and then length. They are copied out because a byte
                // array promises no alignment for them.
                ASSERT_EQ(bytes.GetSize(), 8u);
                Strova::s32 pair[2];
                std::memcpy(pair, bytes.GetData(), 8);
                EXPECT_EQ(pair[0], c.frames[0]) << name << " start " << c.start << " pass " << pass;
                EXPECT_EQ(pair[1], c.frames[1]) << name << " length " << c.length << " pass " << pass;
            }
            rig.Run(1); // the kernel's own loop agrees
        }
    }
}

TEST(FerriskState, ResourcesModuleTypeAndRelocation)
{
    Rig rig;
    EngineImpl& e = rig.E();
    using Text = Strova::ArrayViewOfType<const char>;
    Text type;
    // The address carries a type as well as a key, and the result is written through an untyped
    // pointer, so the type named must be that of the variable passed.
    e.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Text>::value, Tessaline::Lirrow::kModuleType), &type);
    EXPECT_EQ(std::string(type.GetData(), type.GetSize()), "Instrument");
    Strova::Sequence<Strova::u64, Strova::Key> sets;
    e.OnGetProperty2(Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<decltype(sets)>::value),
                                     Strova::Key("ParameterSets")),
                     &sets);
    Strova::u64 letters = 0;
    // The key is the eight letters themselves, packed into 64 bits without a terminator and in the
    // machine's byte order.
    std::memcpy(&letters, "ParamSet", 8);
    ASSERT_EQ(sets.GetSize(), 1u);
    EXPECT_EQ(sets.SearchValue(letters)->value, Strova::Key("ParameterSet").value);
    e.ApplySample(DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(L"/old/a.wav"))));
    Zove::Module::Resources resources;
    e.OnCollectResources(resources);
    ASSERT_EQ(resources.GetSize(), 1u);
    // A moved sample: running grains are hurried to their end and the new path is opened.
    e.triggerActive = 1;
    Private::ProcessGrainTrigger<true>(e, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.5f));
    // Taken before the relocation, so that the same grain can be looked at afterwards.
    const auto& block = static_cast<const Ferrisk::VoiceBlock&>(*e.active.GetFirst());
    Zove::Module::Relocation map;
    // The map goes from the old path to the new one.
    map.Retrieve(Strova::Array<wchar_t>(Strova::MakeView(L"/old/a.wav"))) = Strova::Array<wchar_t>(Strova::MakeView(L"/new/a.wav"));
    e.OnRelocateResources(map);
    // A step of 1/8 crosses the whole window in at most eight steps, so the grain soon ends.
    EXPECT_NEAR(block.windowStep[0], 1.0f / 8.0f, 1e-6f);
    EXPECT_EQ(Name(e.GetSample()), L"/new/a.wav");
}
} // namespace FerriskTest

namespace FerriskTest
{
TEST(FerriskState, StoredCyclesAndVelocitiesOutsideTheirRangesReadIntoThemAndPlayFiniteSamples)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float speed, amount, readSpeed, readAmount;
    };
    // Out of range: the setters' clamp; not finite: the default 0.
    const Case cases[10] = {{100.0f, 1.0f, 1.0f, 1.0f},    {-100.0f, 1.0f, 0.0f, 1.0f}, {nan, 1.0f, 0.0f, 1.0f},
                            {inf, 1.0f, 0.0f, 1.0f},       {-inf, -1.0f, 0.0f, -1.0f}, {0.5f, nan, 0.5f, 0.0f},
                            {100.0f, -7.0f, 1.0f, -1.0f},  {1.0f, inf, 1.0f, 0.0f},    {nan, 3.0f, 0.0f, 1.0f},
                            {0.25f, -0.5f, 0.25f, -0.5f}};
    // The stored session as a file may hold it: fields written past the setters.
    Rig writer;
    EngineImpl& w = writer.E();
    for (u32 i = 0; i < 10; ++i)
    {
        // Written straight into the array, since the setters would clamp the values before they
        // could be stored.
        Ferrisk::Cycle& c = w.GetCycleSet().cycles[i];
        c.enabled = true;
        c.shape = i % 6;
        c.speed = cases[i].speed;
        c.amount = cases[i].amount;
    }
    w.chord.notes[0] = {60, nan};
    w.chord.notes[1] = {64, inf};
    w.chord.notes[2] = {67, 40.0f};
    w.chord.notes[3] = {72, -3.0f};
    w.chord.noteCount = 4;
    Strova::Array<u8> cycles, state;
    // The cycles and the component's state are separate streams, each with its own encoder and
    // decoder.
    Strova::Data::Encoder cycleEncoder(cycles), stateEncoder(state);
    w.GetCycleSet().OnEncode(cycleEncoder);
    w.component->OnEncode(stateEncoder);

    Rig rig;
    EngineImpl& e = rig.E();
    Strova::Data::Decoder cycleDecoder(cycles.GetData(), cycles.GetSize()), stateDecoder(state.GetData(), state.GetSize());
    e.GetCycleSet().OnDecode(1, cycleDecoder, true);
    e.component->OnDecode(1, stateDecoder, true);
    // Bad numbers are repaired on reading and do not make the decode fail.
    ASSERT_FALSE(cycleDecoder.HasFailed() || stateDecoder.HasFailed());
    for (u32 i = 0; i < 10; ++i)
    {
        const Ferrisk::Cycle& c = e.GetCycleSet().Get(i);
        // Exact equality also rules out a surviving NaN, which equals nothing.
        EXPECT_EQ(c.speed, cases[i].readSpeed) << "cycle " << i;
        EXPECT_EQ(c.amount, cases[i].readAmount) << "cycle " << i;
        EXPECT_EQ(c.shape, i % 6) << "the shape as stored";
    }
    // Velocities that are not finite read 0.5; 40 and -3 are clamped to 1 and 0.
    const float velocities[4] = {0.5f, 0.5f, 1.0f, 0.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(e.chord.notes[i].velocity, velocities[i]) << "note " << i;

    // Follows the decode because the state carries a sample path too and would replace this
    // sample.
    rig.Use(MakeSample(L"/s.wav", 44100, 2, 44100.0f, [](u32 i) { return std::sin(0.05f * float(i)) * 0.5f; }));
    rig.Key(Zove::kEventNoteOn, 0, 60);
    float peak = 0.0f;
    // 200 blocks of 256 frames are about 1.16 seconds at 44100 Hz, which gives the repaired cycles
    // time to act on many grains.
    for (int block = 0; block < 200; ++block)
    {
        rig.Run(256);
        for (u32 i = 0; i < 256; ++i)
        {
            ASSERT_TRUE(std::isfinite(rig.left[i]) && std::isfinite(rig.right[i])) << "block " << block << " frame " << i;
            peak = std::max({peak, std::fabs(rig.left[i]), std::fabs(rig.right[i])});
        }
    }
    // Silence is finite too, so the grain count and the peak show that the loop above tested real
    // output.
    EXPECT_GT(e.grainCount, 4u);
    EXPECT_GT(peak, 0.01f) << "the grains sound";
}
} // namespace FerriskTest

namespace FerriskTest
{
namespace
{
using Bytes = Strova::ObjectOf<Strova::Array<u8>>;
Strova::Address BytesKey(const char* name)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Bytes>(), Strova::Key(name));
}
Strova::Address SetKey(const char* name)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), Strova::Key(name));
}
// Region values are stored as the raw four bytes of a float inside a byte-array object, and the
// set takes a reference to that object.
void PutFloat(Strova::Data::Dynamic& set, const char* name, float v)
{
    Strova::Array<u8> bytes(Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&v), 4));
    set.OnStoreObject(BytesKey(name), Strova::Reference<Strova::Object>(new (Heap()) Bytes(std::move(bytes))));
}
// A missing entry marks the test as failed and reads 0, so the caller can go on.
float GetFloat(const Strova::Data::Dynamic& set, const char* name)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(BytesKey(name), found);
    EXPECT_NE(found, nullptr) << name;
    float v = 0.0f;
    if (found) std::memcpy(&v, static_cast<Bytes*>(found)->GetValue().GetData(), 4);
    return v;
}
// The sample engines' envelope times: 10000 x v^4 ms.
float SamplerMs(float v) { return 10000.0f * v * v * v * v; }
} // namespace

// The sampler engines write envelope times on their own scale; a converted instrument keeps
// its attack and release in milliseconds, both ways.
TEST(FerriskState, RegionsCarryAttackAndReleaseTimesFromAndToTheSamplerScale)
{
    // On the sampler scale 0.5 is 10000 x 0.0625 = 625 ms, 0.75 is about 3164 ms, and the ends 0
    // and 1 are 0 and 10000 ms.
    const float cases[][2] = {{0.5f, 0.75f}, {0.25f, 1.0f}, {0.0f, 0.33f}};
    for (const auto& c : cases)
    {
        Rig rig;
        EngineImpl& e = rig.E();
        rig.Use(MakeSample(L"/t.wav", 1000, 1, 44100.0f, [](u32) { return 0.0f; }));
        Strova::Reference<Strova::Data::Dynamic> record(new (Heap()) Strova::Data::Dynamic());
        // The bare pointer stays usable for filling the set because the record stored on the next
        // line holds the reference that owns it.
        auto* set = new (Heap()) Strova::Data::Dynamic();
        record->OnStoreObject(SetKey("Parameters"), Strova::Reference<Strova::Object>(set));
        PutFloat(*set, "Attack", c[0]);
        PutFloat(*set, "Release", c[1]);
        Tessaline::Engine::iSampler::Regions in;
        in.Push(std::move(record));
        e.SetRegions(in);
        rig.Run(1);
        // Half a millisecond plus one part in ten thousand: 625 ms may be off by 0.5625 ms.
        EXPECT_NEAR(e.attackMs, SamplerMs(c[0]), 0.5f + SamplerMs(c[0]) * 1e-4f) << c[0];
        EXPECT_NEAR(e.releaseMs, SamplerMs(c[1]), 0.5f + SamplerMs(c[1]) * 1e-4f) << c[1];

        Tessaline::Engine::iSampler::Regions out;
        e.GetRegions(out);
        ASSERT_EQ(out.GetSize(), 1u);
        Strova::Object* found = nullptr;
        out[0]->OnQueryObject(SetKey("Parameters"), found);
        ASSERT_NE(found, nullptr);
        const auto& back = *static_cast<Strova::Data::Dynamic*>(found);
        // Compared in milliseconds because the fourth power is very flat near 0: half a
        // millisecond there is already about 0.084 on the sampler scale.
        EXPECT_NEAR(SamplerMs(GetFloat(back, "Attack")), e.attackMs, 0.5f + e.attackMs * 1e-4f) << c[0];
        EXPECT_NEAR(SamplerMs(GetFloat(back, "Release")), e.releaseMs, 0.5f + e.releaseMs * 1e-4f) << c[1];
    }
}
} // namespace FerriskTest

namespace FerriskTest
{
// The editor draws its range strip from GetLoop; with no device running no block refreshes the loop.
TEST(FerriskState, LoopFollowsStartLengthAndSampleBeforeAnyBlockRuns)
{
    Rig rig;
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/a.wav", 1000, 1, 44100.0f, [](u32) { return 0.0f; }));
    rig.Set(Ferrisk::kStart, 0.25f);
    rig.Set(Ferrisk::kLength, 0.5f);
    EXPECT_DOUBLE_EQ(e.GetLoop().start, 250.0);
    EXPECT_DOUBLE_EQ(e.GetLoop().length, 500.0);
    rig.Set(Ferrisk::kStart, 0.75f);
    // 750 + 500 would pass frame 1000, so 250 frames remain.
    EXPECT_DOUBLE_EQ(e.GetLoop().start, 750.0);
    EXPECT_DOUBLE_EQ(e.GetLoop().length, 250.0) << "the window ends at the sample's end";
    // The parameters are fractions and stay as they were, so the same 0.75 and 0.5 now mean frame
    // 1500 and the 500 frames left of 2000.
    rig.Use(MakeSample(L"/b.wav", 2000, 1, 44100.0f, [](u32) { return 0.0f; }));
    EXPECT_DOUBLE_EQ(e.GetLoop().start, 1500.0);
    EXPECT_DOUBLE_EQ(e.GetLoop().length, 500.0);
    rig.Run(1); // the kernel's own loop agrees
    EXPECT_DOUBLE_EQ(e.loopStart, 1500.0);
    EXPECT_DOUBLE_EQ(e.loopLength, 500.0);
}
} // namespace FerriskTest
