#pragma once
#include "sampler/config.h"
#include "sampler_v3/global.h"
#include "sampler_v3/registrations.h"

namespace Sampler
{
using Properties = SamplerV3::Properties;
using ConverterRef = SamplerV3::ConverterRef;
using WText = SamplerV3::WText;

// Page, source and destination keys are those of the current sampler; only the main page
// differs: the two engine values follow the sends.
inline constexpr Strova::Key kMainParamIDs[8] = {
    SamplerV3::kMainParamIDs[0], SamplerV3::kMainParamIDs[1],    SamplerV3::kMainParamIDs[2],
    SamplerV3::kMainParamIDs[3], SamplerV3::kMainParamIDs[4],    SamplerV3::kMainParamIDs[5],
    SamplerV3::kEngineXParamIDs[0], SamplerV3::kEngineXParamIDs[1]};
using SamplerV3::kAmpEnvParamIDs;
using SamplerV3::kLfoParamIDs;
using SamplerV3::kModEnvParamIDs;
using SamplerV3::kXyParamIDs;
using SamplerV3::kGroupLabel;

class ComponentImpl;
class GroupImpl;

// A matrix slot's initialiser: the group feature a routed source or destination switches on.
struct MatrixInitialiser
{
    void (*function)(GroupImpl& group, u32 instance);
    u32 instance;
};

// The three functions of one undo record kind: its before state, its after state, its undo.
struct TransactionHandler
{
    void (*begin)(ComponentImpl& component, Strova::Data::Decoder& arguments, Strova::Data::Encoder& out);
    void (*end)(ComponentImpl& component, Strova::Data::Decoder& arguments, Strova::Data::Encoder& out);
    void (*undo)(ComponentImpl& component, Strova::Data::Decoder& record, bool redo);
};

// Everything about a group that is the same for every group of one class. Built by the
// class's first engine, read-only afterwards, shared by reference.
class Global : public Strova::Object, public SamplerV3::SharedDescriptions
{
public:
    explicit Global(Class& record);
    ~Global() override;

    template <bool kSynced> static void DisplayLfoSpeed(DSP::Integral32 value, WText& out);
    template <bool kSynced> static DSP::Integral32 SetLfoSpeed(const WText& text);

    Properties engineX, engineY;
    Class& classRecord;
    const Config& config;
    Strova::Sequence<u64, Strova::Key> legacyNumbered;
    Strova::Sequence<u64, Strova::Key> legacyRenames;
    Zove::VoiceFX::Map voiceFxMap;
    Zove::Matrix::Map matrixMap;
    Strova::Sequence<Strova::Key, MatrixInitialiser> sourceInitialisers;
    Strova::Sequence<Strova::Key, MatrixInitialiser> destInitialisers;
    Strova::Sequence<Strova::Key, TransactionHandler> undoHandlers;

    // The class's tables: the first engine builds them, later ones share them.
    static Strova::Reference<Global, false> Acquire(Class& record);

private:
    void AddInitialisers();
};
} // namespace Sampler
