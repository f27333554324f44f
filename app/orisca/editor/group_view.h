#pragma once
// The group panel of the Orisca editor: the group list beside, in pad mode, the pad page.
// Group mode lists every group ("Add Group"); pad mode lists the layers of the selected pad
// ("Add Layer"), and what is added or dropped becomes a layer on the pad's key. Every edit is
// one labelled step on the engine module. Main thread only.
#include "app/orisca/editor/editor.h"
#include "dsp/sample_ref.h"
#include "strova/core/tuple.h"
#include "strova/glx/list.h"
#include "strova/glx/scroller.h"
#include "zove/transaction.h"

namespace OriscaX
{
// Where a dragged group list came from: a pad's index, or -1 for the group list.
using Idx = Strova::s32;

class Editor::GroupView : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    class List;
    class PadView;
    struct Private;

    using SampleList = DSP::SampleRefList;
    using GroupRefs = Strova::Array<Strova::Reference<SamplerV3::Group, true>>;
    using GroupList = Strova::ObjectOf<Strova::Tuple<Idx, GroupRefs>>;
    using Filter = bool (*)(Strova::Object& owner, const SamplerV3::Group& group);

    // The 64-bit label hash of "Pad NN / 01" for pads 1 to 16; the labels up to "Pad NN / 99"
    // lie in the next kPadWindow values.
    static const Strova::u64 kPadIDs[16];
    static constexpr Strova::u64 kPadWindow = 306;
    // djb2 over the UTF-32 units of the text, in 64 bits.
    static Strova::u64 HashLabel(Strova::ArrayViewOfType<const wchar_t> label);
    // The application clipboard's keys of one group's settings and of whole groups.
    static constexpr Strova::Key kClipboardTypeGroupSettings{Strova::u32(0x7E201903)};
    static constexpr Strova::Key kClipboardTypeGroups{Strova::u32(0xD9AE53C5)};

    GroupView(Editor& editor, Tessaline::HintFile& hints, Interface& interface);
    ~GroupView() override;

    void EnablePads(bool on);
    bool PadsEnabled() const;
    void Reset();
    // One 16-bit word: bit 0 pad mode, bit 2 the pad page's audition toggle.
    void Encode(Strova::Data::Encoder& encoder) const;
    void Decode(Strova::Data::Decoder& decoder, bool restoreAudition);
    void OpenSample(const DSP::Sample& sample);
    void AddListItem();
    void DropOnListItem(SamplerV3::Group& group, const SampleList& samples);
    void DropOnList(const SampleList& samples);
    void DropOnList(const GroupList& groups);
    // The clipboard onto the targets (settings or group records, round robin), or with no
    // targets its group records as new groups; one step, the pasted groups selected.
    void PasteGroups(GroupRefs* targets);
    // The zone on the one key, as its root too.
    static void SetKey(SamplerV3::Zone& zone, Strova::u8 key);

    static bool FilterPad(Strova::Object& owner, const SamplerV3::Group& group);
    template <bool kShow> static bool FilterNone(Strova::Object&, const SamplerV3::Group&) { return kShow; }

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Interface& interface;
    Editor& editor;
    Strova::SignalListener<Strova::u32> selectionListener;
    Strova::RAZ::Object footer;
    Strova::RAZ::Object column;
    Strova::Reference<List, false> list;
    // Null while no pad page is installed (see g_createpadview): pad mode then lists nothing
    // and its adds and drops use pad 0 at the stored root key.
    Strova::Reference<PadView, false> padView;
    Strova::RAZ::Button padsButton;
    Strova::RAZ::Button trackButton;
};

// What the group view asks of the pad page; the page itself is built on its own and installs
// its maker in g_createpadview.
class Editor::GroupView::PadView : public Strova::RAZ::Object
{
public:
    static constexpr Strova::Key kRootKey = Engine::kPadRootKey;
    static constexpr Strova::s8 kDefaultRoot = 36;

    explicit PadView(GroupView& owner) : owner(owner) {}

    // The selected pad 0..15, or -1.
    virtual int GetSelectedPad() const = 0;
    virtual void SetSelectedPad(int pad) = 0;
    // Replaces the focused layer of the selected pad with the samples, or adds them as layers.
    virtual void ReplaceLayer(const SampleList& samples) = 0;
    // A new group labelled as the pad's next free layer, made the focus.
    virtual SamplerV3::Group& CreateLayer(Zove::Transaction& transaction, Strova::u32 pad) = 0;
    // Relabels the group as the pad's next free layer and maps its zones to the pad's key.
    virtual void ReassignLayer(SamplerV3::Group& group, Strova::u32 pad) = 0;
    virtual void EnableAudition(bool on) = 0;
    virtual bool AuditionEnabled() const = 0;
    // Holds the audition toggle and the root editor; pad mode puts the pads button first.
    virtual Strova::RAZ::Object& GetFooter() = 0;

    // The root key in the engine's property set (36 when absent); not an undo step.
    void SetRoot(Strova::s8 root);
    Strova::s8 GetRoot() const;
    // "Pad NN / LL" of pad and layer indices, each number at least two digits.
    static Strova::Array<wchar_t> MakePadName(Strova::u32 pad, Strova::u32 layer);

    GroupView& owner;
};

using PadViewMaker = Strova::Reference<Editor::GroupView::PadView, false> (*)(Editor::GroupView& owner,
                                                                               Tessaline::HintFile& hints);
// Null until the pad page's library installs its maker.
extern PadViewMaker g_createpadview;

// The root key in the engine's property set, where its drum map reads it too; 36 when absent.
// SetPadRootKey replaces the one byte.
Strova::s8 GetPadRootKey(const Engine& engine);
void SetPadRootKey(Engine& engine, Strova::s8 root);
} // namespace OriscaX
