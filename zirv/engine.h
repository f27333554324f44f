#pragma once
#include "engine/interfaces.h"
#include "sampler/engine.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/core/state.h"
#include "strova/core/tuple.h"
#include "strova/file/resources.h"
#include "zove/network.h"
#include "zove/property_set.h"
#include "zove/transaction.h"

// The loop slicer: one loop cut into slices, each slice a group of the older sampler core whose
// settings are byte-array properties of the group. Slices play from keys, as auditions, in time
// with the host or as a phrase.
namespace Zirv
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

// The names of the stored properties: the module's (engine) and each slice group's.
namespace Property
{
inline constexpr Strova::Key kRootKey{"RootKey"};
inline constexpr Strova::Key kBeats{"Beats"};
inline constexpr Strova::Key kSliceData{"SliceData"};
inline constexpr Strova::Key kWhiteKeysOnly{u32(0xAB9FA01Au)};
inline constexpr Strova::Key kMidiListener{"MidiListener"};

inline constexpr Strova::Key kPosition{"Position"};
inline constexpr Strova::Key kLength{"Length"};
inline constexpr Strova::Key kLoop{"Loop"};
inline constexpr Strova::Key kShift{"Shift"};
inline constexpr Strova::Key kFadeOut{"FadeOut"};
inline constexpr Strova::Key kTail{"Tail"};
inline constexpr Strova::Key kTailLength{"TailLength"};
inline constexpr Strova::Key kNote{"Note"};
inline constexpr Strova::Key kChokeGroup{"ChokeGroup"};
inline constexpr Strova::Key kProperties{"Properties"};
} // namespace Property

// Bit 0 enabled; bit 8 always set by the engine.
inline constexpr u32 kSlicePropertiesDefault = 0x101;

// The class's init preset, embedded under its file name: the program's files end with the
// embedded items, so a new slicer opens it wherever no factory library is installed.
extern Strova::Resources::Item kInitPreset;

// The module's class record is built with these; the product's module factory and the
// importers make engines through Engine::Create. Main thread (or the thread that owns the
// engine's network) for everything here.
class Engine : public Sampler::Engine, public Strova::State, public Tessaline::Engine::iSampler
{
public:
    static const Strova::ObjectClass kObjectType;
    static Sampler::Class kClass;

    // Bits of a slice's loop flags.
    enum LoopFlags : u8
    {
        kLoopOn = 0,
        kLoopFlip = 1,
        kLoopRelease = 2,
        // The loop has a start and length of its own; clear: the whole slice loops.
        kLoopRange = 3,
    };

    // Slices per beat in grid mode (2^g / 16), equal parts in split mode (2^g / 4); 0 to 8.
    enum SliceGrid : u8
    {
        kGridCoarsest = 0,
        kGridDefault = 6,
        kGridFinest = 8,
    };

    // Bits of Slice::flags; SliceMap::flags is their union, with bit 0 meaning "keys are not
    // consecutive" (learned keys, or white keys only).
    enum SliceFlags : u32
    {
        kSliceHasNote = 1u << 0,
        kSliceHasChoke = 1u << 1,
        kSliceEnabled = 1u << 2,
        kSliceHasShift = 1u << 3,
        kSliceHasLength = 1u << 4,
        kSliceHasTail = 1u << 5,
        kSliceLoops = 1u << 6,
    };

    // The playback facts of one slice.
    struct Slice
    {
        using Loop = Strova::Tuple<u32, s32, s32, float>;
        static constexpr u16 kNoNote = 0xFFFF;

        Strova::Reference<Sampler::Group, false> group;
        u32 flags = 0;
        // Place of the group in the sampler's group list, from 0.
        u16 index = 0;
        u16 note = kNoNote;
        u16 chokeGroup = 0;
        s32 start = 0;
        s32 length = 0;
        s32 naturalLength = 0;
        float fadeOut = 0.0f;
        float tailLength = 0.0f;
        // Flags, start frame, length in frames, and a value carried along (15.0 by default).
        Loop loop;
        s32 shift = 0;
    };

    // Every slice in start order, with the sample's frame count and trim.
    struct SliceMap
    {
        Strova::Sequence<s32, Slice> slices;
        u32 sampleFrames = 0;
        s32 trimStart = 0;
        s32 trimLength = 0;
        u32 flags = 0;
    };

    // What GetSliceSettings answers.
    struct SliceSettingsView
    {
        u8 mode = 0;
        float sensitivity = 0.0f;
        const SliceGrid* grids = nullptr;
        u32 gridCount = 0;
        u8 grid = kGridDefault;
        bool edited = false;
    };

    // A named undoable edit of the engine. Only the outermost one's end removes the slices of
    // three frames or less (keeping the last slice), in the same undo step; that removal does not
    // mark the slicing edited.
    class Transaction : public Strova::Object
    {
    public:
        Transaction(Engine& engine, WView name);
        ~Transaction() override;
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        Engine& GetEngine() const { return m_engine; }

    private:
        Strova::Reference<Zove::Module::Transaction, false> m_transaction;
        Engine& m_engine;
    };
    class SliceTransaction;
    class TrimTransaction;

    // A new engine module in the network; the caller takes the reference.
    static Engine& Create(Zove::Network& network);

    // Playback mode: bit 0 play, bit 1 pause, bit 2 phrase, bit 3 phrase letting the sounding
    // slice ring on keys outside the map. No undo record.
    virtual void SetMode(u8 mode) = 0;
    virtual u8 GetMode() const = 0;
    virtual void SetRootKey(u8 key) = 0;
    virtual u8 GetRootKey() const = 0;
    // Replaces the loop ("Set Sample"); with apply the stored slicing settings re-slice it,
    // without it the whole loop becomes one slice.
    virtual void SetSample(const DSP::Sample& sample, bool apply) = 0;
    using Tessaline::Engine::iSampler::SetSample;
    virtual Sampler::Zone& GetSampleRef() const = 0;
    // 2 for a REX loop (played from its half-tempo decode), else 1.
    virtual float GetResolution() const = 0;
    virtual void SetNumBeats(double beats) = 0;
    virtual double GetNumBeats() const = 0;
    virtual double GetBPM() const = 0;
    // 32 voices on, 1 off ("Enable Cut Voices", "Disable Cut Voices").
    virtual void EnablePoly(bool on) = 0;
    virtual bool PolyEnabled() const = 0;
    virtual void Detect(float sensitivity) = 0;
    virtual void Split(SliceGrid grid, bool equal) = 0;
    virtual void Manual() = 0;
    virtual SliceSettingsView GetSliceSettings() const = 0;
    virtual Sampler::Group& AddSlice(u32 frame, bool copy) = 0;
    virtual void RemoveSlice(Sampler::Group& group, bool choke) = 0;
    // The slice map, rebuilt first when the sampler's groups changed since the last build.
    virtual const SliceMap& GetSlices() const = 0;
    virtual void Enable(Sampler::Group& group, bool on) = 0;
    virtual bool HasLength(const Sampler::Group& group) const = 0;
    virtual void ClearLength(Sampler::Group& group) = 0;
    virtual void SetLoopFlag(Sampler::Group& group, LoopFlags bit, bool value) = 0;
    virtual void EnableTail(Sampler::Group& group, bool on) = 0;
    virtual void SetChokeGroup(Sampler::Group& group, u8 choke) = 0;
    virtual void EnableWhiteKeysOnly(bool on) = 0;
    virtual bool WhiteKeysOnly() const = 0;
    virtual void ClearNote(Sampler::Group& group) = 0;
    // The slice that had the key loses it, in the same "Assign Key" step.
    virtual void SetNote(Sampler::Group& group, u16 key) = 0;
    // While learning, notes play nothing; the group is not used.
    virtual void StartNoteLearn(Sampler::Group& group) = 0;
    virtual void CancelNoteLearn() = 0;
    virtual bool IsNoteLearning() const = 0;
    // The slice started last (written by the note maps on the audio thread), or null once
    // that slice has left the engine.
    virtual Sampler::Group* GetLastPlayed() const = 0;

    // The module's own stored values (the engine properties above).
    Zove::PropertySet& GetPropertySet() const { return *m_propertySet; }

protected:
    explicit Engine(Zove::Core::Network& network);
    ~Engine() override;

    // Open engine transactions.
    u32 transactionDepth = 0;

private:
    friend class Transaction;
    // The end of the outermost transaction.
    virtual void OnEndTransaction() = 0;

    Strova::Reference<Zove::PropertySet, false> m_propertySet;
};

extern const Strova::ObjectClass* const kObjectType;

// A slice's bounds in the engine's sample: (start, length, span to the next slice or the trim
// end). A start at or past the sample's end is its last frame; a negative one is 0.
struct Bounds
{
    s32 start;
    s32 length;
    s32 span;
};
Bounds CalculateBounds(const Sampler::Group& group);
// The map's record of the group, or null.
const Engine::Slice* GetSlice(const Engine::SliceMap& map, const Sampler::Group& group);
// The beats of the zone's trimmed length at its sample's own tempo.
double GetNumBeats(const Sampler::Zone& zone);
// A loop's count of beats or ticks that misses the next whole one by less than one of its
// frames (a file cut a frame short of its beats at its tempo) has that whole one; any other
// count stays as it is.
double WholeWithinAFrame(double count, double frames);
// Notified with the drum map's new focus key after each change of it.
Strova::Signal<Strova::Key>& GetDrumMapFocusSignal(Engine& engine);

// What the product tells the engine at start-up; the defaults stand for the full product.
struct ProductServices
{
    // The full product keeps its transport elsewhere: only the standalone program without it
    // gives each slicer a transport of its own.
    bool isTessaline = true;
};
// Returns the services it replaces.
ProductServices InstallProductServices(const ProductServices& services);
} // namespace Zirv
