#pragma once
#include "sampler_v3/config.h"
#include "strova/core/array.h"
#include "strova/core/sequence.h"
#include "strova/file/stream.h"
#include "zove/matrix.h"
#include "zove/voice_fx.h"

#include <mutex>

namespace SamplerV3
{
class GroupImpl;
class ComponentImpl;

using Properties = Strova::Reference<Zove::Param::Properties, false>;
using ConverterRef = Strova::Reference<Zove::Param::Converter, false>;
using WText = Strova::Array<wchar_t>;

// The keys of a group's parameters, matrix sources and matrix destinations (three key spaces).
inline constexpr Strova::Key kMainParamIDs[6] = {"Pitch", "Reverse", "Gain", "Pan", "Aux1", "Aux2"};
inline constexpr Strova::Key kEngineXParamIDs[3] = {Strova::Key(0x7CA1DD1Du), Strova::Key(0x7CA1DD3Eu),
                                                    Strova::Key(0x7CA1DD5Fu)};
inline constexpr Strova::Key kAmpEnvParamIDs[6] = {"AEnvAtk", "AEnvHold", "AEnvDcy", "AEnvSus", "AEnvRel", "AEnvVel"};
inline constexpr Strova::Key kXyParamIDs[3] = {"X", "Y", "Z"};
inline constexpr Strova::Key kModEnvParamIDs[3][6] = {
    {"MEnv1Atk", "MEnv1Hld", "MEnv1Dcy", "MEnv1Sus", "MEnv1Rel", "MEnv1Vel"},
    {"MEnv2Atk", "MEnv2Hld", "MEnv2Dcy", "MEnv2Sus", "MEnv2Rel", "MEnv2Vel"},
    {"MEnv3Atk", "MEnv3Hld", "MEnv3Dcy", "MEnv3Sus", "MEnv3Rel", "MEnv3Vel"}};
inline constexpr Strova::Key kLfoParamIDs[3][4] = {{"Lfo1Shp", "Lfo1Phs", "Lfo1Spd", "Lfo1Mult"},
                                                  {"Lfo2Shp", "Lfo2Phs", "Lfo2Spd", "Lfo2Mult"},
                                                  {"Lfo3Shp", "Lfo3Phs", "Lfo3Spd", "Lfo3Mult"}};
inline constexpr Strova::Key kSrcPB{"PB"}, kSrcCC1{"CC1"}, kSrcVelocity{"Velocity"}, kSrcAT{"ChannelAT"};
inline constexpr Strova::Key kSrcPoly1{"Poly1"}, kSrcPoly2{"Poly2"};
inline constexpr Strova::Key kSrcRandom1{"Rnd1"}, kSrcRandom2{"Rnd2"};
inline constexpr Strova::Key kSrcXYZ[3] = {"XyPadX", "XyPadY", "XyPadZ"};
inline constexpr Strova::Key kSrcModEnv[3] = {"Env1", "Env2", "Env3"};
inline constexpr Strova::Key kSrcLfo[3] = {"LFO1", "LFO2", "LFO3"};
inline constexpr Strova::Key kSrcTable[3] = {"Table1", "Table2", "Table3"};
inline constexpr Strova::Key kDstStart{"Start"}, kDstLoop{"Loop"}, kDstPitch{"Pitch"}, kDstAmp{"Amp"}, kDstPan{"Pan"};
inline constexpr Strova::Key kDstFX[8] = {"FX1-A", "FX1-B", "FX2-A", "FX2-B", "FX3-A", "FX3-B", "FX4-A", "FX4-B"};
inline constexpr Strova::Key kDstAmpEnvAtk{"AEnvAtk"}, kDstAmpEnvDcy{"AEnvDcy"};
inline constexpr Strova::Key kDstModEnvAtk[3] = {"MEnv1Atk", "MEnv2Atk", "MEnv3Atk"};
inline constexpr Strova::Key kDstModEnvDcy[3] = {"MEnv1Dcy", "MEnv2Dcy", "MEnv3Dcy"};
inline constexpr Strova::Key kDstLfoAmp[3] = {"LFO1Amp", "LFO2Amp", "LFO3Amp"};
inline constexpr float kDefaultTableValues[16] = {1, 0, 0.25f, 0, 0.75f, 0, 0.5f, 0, 0.5f, 0, 0.75f, 0, 0.25f, 0, 1, 0};

// Matrix values of a voice block: 20 source vectors, then 24 destination vectors. The map
// records byte offsets into them.
inline constexpr u32 kSourceSlots = 20;
inline constexpr u32 kDestSlots = 24;
constexpr u32 SourceOffset(u32 slot) { return slot * 16; }
constexpr u32 DestOffset(u32 slot) { return (kSourceSlots + slot) * 16; }

// The begin, end and undo functions of one undo record kind.
struct TransactionHandler
{
    void (*begin)(ComponentImpl& component, Strova::Data::Decoder& arguments, Strova::Data::Encoder& out);
    void (*end)(ComponentImpl& component, Strova::Data::Decoder& arguments, Strova::Data::Encoder& out);
    void (*undo)(ComponentImpl& component, Strova::Data::Decoder& record, bool redo);
};

struct MatrixInitialiser
{
    void (*function)(GroupImpl& group, u32 index);
    u32 argument;
};

struct EngineProperty
{
    Strova::Key key;
    Properties properties;
};

// The conversion pairs and the descriptions the groups of both sampler cores hold, made the
// same way; each core brings its own LFO speed texts. Main thread, once per class.
struct SharedDescriptions
{
    void MakeSharedDescriptions(Zove::Param::ToText lfoRateToText, Zove::Param::FromText lfoRateFromText,
                                Zove::Param::ToText lfoSyncToText, Zove::Param::FromText lfoSyncFromText);

    ConverterRef envelopeTimeText;
    ConverterRef lfoRateText;
    ConverterRef lfoSyncText;
    Properties pitch, reverse, gain, pan, send1, send2, padX, padY, padZ, ampAttack, modAttack, hold, holdNoSustain,
        decay, ampSustain, release, velocity, modSustain, lfoShape, lfoPhase, lfoSpeed, lfoSyncSpeed, lfoMult;
};

// A description of a real value from 0 to 1 shown through the pair.
Properties RealDescription(const wchar_t* name, float def, Zove::Param::Converter& pair, Strova::u8 flags = 3);

// Everything about a group that is the same for every group of one sampler class. Built by
// the class's first engine, immutable afterwards, shared by reference (see AcquireShared).
class Global : public Strova::Object, public SharedDescriptions
{
public:
    explicit Global(const Class& record);
    ~Global() override;

    static void EnvTimeToString(DSP::Integral32 value, WText& out);
    static DSP::Integral32 StringToEnvTime(const WText& text);
    template <bool kSynced> static void DisplayLfoSpeed(DSP::Integral32 value, WText& out);
    template <bool kSynced> static DSP::Integral32 SetLfoSpeed(const WText& text);

    Properties engineA, engineB, engineC;
    const Class& classRecord;
    const Config& config;
    Strova::Sequence<u64, Strova::Key> legacyTableKeys;
    Strova::Sequence<u64, Strova::Key> legacyParamKeys;
    Zove::VoiceFX::Map voiceFxMap;
    Strova::Reference<Strova::File::ByteArray, false> defaultTable;
    Zove::Matrix::Map matrixMap;
    Strova::Sequence<Strova::Key, MatrixInitialiser> sourceInitialisers;
    Strova::Sequence<Strova::Key, MatrixInitialiser> destInitialisers;
    Strova::Sequence<Strova::Key, TransactionHandler> undoHandlers;
    Strova::Array<EngineProperty> granularProperties;
    Strova::Array<EngineProperty> drennProperties;
    Strova::Sequence<Strova::Key, DSP::Integral32> drennAnalysisSettings;
    Strova::Sequence<Strova::Key, DSP::Integral32> drennPlayerSettings;
};

namespace Detail
{
std::mutex& SharedTablesLock();
} // namespace Detail

// The class's shared tables, built when none live. Engines of one class come and go on more
// threads than the main one (a batch import's, content preparation's), so the class's slot is
// read and written under one lock, and tables whose last holder is ending them are replaced,
// never taken.
template <class T, class Record> Strova::Reference<T, false> AcquireShared(T*& slot, Record& record)
{
    const std::lock_guard<std::mutex> lock(Detail::SharedTablesLock());
    if (T* live = slot; live && live->RetainAtomicIfLive())
    {
        Strova::Reference<T, false> held(live);
        live->ReleaseAtomic();
        return held;
    }
    slot = new (Strova::Detail::Heap()) T(record);
    return Strova::Reference<T, false>(slot);
}

// Called by the ending tables: the slot forgets them unless newer ones took their place.
template <class T> void ForgetShared(T*& slot, const T* ending)
{
    const std::lock_guard<std::mutex> lock(Detail::SharedTablesLock());
    if (slot == ending) slot = nullptr;
}

// Up to eight letters packed little-endian, zero-filled: the keys of the older chunks.
constexpr u64 PackLetters(const char* text)
{
    u64 key = 0;
    for (u32 i = 0; i < 8 && text[i]; ++i)
        key |= u64(static_cast<u8>(text[i])) << (8 * i);
    return key;
}
} // namespace SamplerV3
