/*
 * Fills the source and destination menus of a modulation connection and carries a choice to the
 * selected groups' matrices. The actions of the add, source and index-based destination menus keep
 * a pointer to the selection, and the last two an index as well, so they act on the focus and
 * selection found at the click. Source and destination edits let GetMatrixTargets pick the
 * matrices from the focus group's connection, then write through a record inside a transaction.
 * Amounts are stored scaled by the destination's range and handled as signed cube roots, so a new
 * destination means a new stored amount.
 */
#include "app/orisca/modulation.h"

#include "app/ui/control.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <cmath>

namespace SamplerV3
{
namespace RAZ = Strova::RAZ;
using Zove::Matrix::Connection;
using WText = Strova::Array<wchar_t>;

namespace
{
// The casts are unchecked: the selection's owner must be an Engine.
const Config& ConfigOf(ModSelection& selection)
{
    return static_cast<const Engine&>(selection.GetOwner()).GetSamplerClass().config;
}

// Null when the group has no such component. The static cast relies on GetComponent returning only
// an object of the class asked for.
Zove::Matrix::Component* MatrixOf(ModSelection& selection, Strova::Object& group)
{
    return static_cast<Zove::Matrix::Component*>(selection.GetComponent(group, &Zove::Matrix::Component::kObjectType));
}

// A menu item whose choice runs the action. The menus are opened by the panel that owns the
// selection and close before it goes.
void AddAction(RAZ::Menu& menu, Strova::ArrayViewOfType<const wchar_t> text, Strova::FnOfType<void()> action)
{
    RAZ::Object& entry = menu.AddItem(text, 0);
    RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown, action);
}

// Clears the menu before looking for the focus matrix, so without a focus it ends up empty instead
// of keeping old entries. Each action copies the choose function and its key, as both must outlast
// this call.
void PopulateSources(RAZ::Menu& menu, ModSelection& selection, const Strova::FnOfType<void(Strova::Key)>& choose)
{
    menu.Clear();
    const Strova::Sequence<Strova::Key> separators = Detail::GetSeparators(selection);
    Zove::Matrix::Component* matrix = GetFocusMatrix(selection);
    if (!matrix) return;
    const Zove::Matrix::Map& map = matrix->GetMap();
    for (Strova::u32 i = 0; i < map.GetNumSource(); ++i)
    {
        const Strova::Key key = map.GetSource(i).id;
        AddAction(menu, map.GetSource(i).name.GetView(), [choose, key] { choose(key); });
        // Search gives a negative result for a key that is not in the list; a found key gets the
        // separator below its entry.
        if (separators.Search(key) >= 0) menu.AddSeparator();
    }
}
} // namespace

Zove::Matrix::Component* GetFocusMatrix(ModSelection& selection)
{
    Strova::Object* focus = selection.GetFocus();
    return focus ? MatrixOf(selection, *focus) : nullptr;
}

Strova::Sequence<Strova::Key> Detail::GetSeparators(ModSelection& selection)
{
    const Config& config = ConfigOf(selection);
    Strova::Sequence<Strova::Key> keys;
    keys.Retrieve(kSrcAT);
    if (config.randomSourceCount >= 2)
        keys.Retrieve(kSrcRandom2);
    else if (config.randomSourceCount == 1)
        keys.Retrieve(kSrcRandom1);
    keys.Retrieve(kSrcXYZ[2]);
    // The count is capped at 3 and then turned into the index of the last entry: 2 gives index 1,
    // 5 gives index 2. The test for zero comes first because 0 - 1 would wrap around in unsigned
    // arithmetic.
    if (config.modEnvCount > 0) keys.Retrieve(kSrcModEnv[std::min<u32>(config.modEnvCount, 3) - 1]);
    if (config.tableCount > 0 && config.lfoCount > 0) keys.Retrieve(kSrcLfo[std::min<u32>(config.lfoCount, 3) - 1]);
    return keys;
}

// The 0.5 is a stored amount, not a normalised one: on a range of 1, GetAmount would return about
// 0.79 for it. Groups without a matrix are passed over.
void AddModulator(ModSelection& selection, Strova::Key source, Strova::Key destination)
{
    Zove::Transaction transaction(selection.GetOwner(), Strova::MakeView(L"Add Modulator"));
    for (const Strova::Reference<Strova::Object>& group : selection.GetSelection())
        if (Zove::Matrix::Component* matrix = MatrixOf(selection, *group))
            matrix->AddConnection(Connection{1, source, destination, 0.5f});
}

void PopulateAddMenu(RAZ::Menu& menu, ModSelection& selection)
{
    ModSelection* s = &selection;
    PopulateSources(menu, selection, [s](Strova::Key key) { AddModulator(*s, key, Strova::Key(0u)); });
}

void PopulateSourceMenu(RAZ::Menu& menu, ModSelection& selection, unsigned index)
{
    ModSelection* s = &selection;
    PopulateSources(menu, selection, [s, index](Strova::Key key) { SetSource(*s, index, key); });
}

// The result is empty when the index lies outside the given matrix. Otherwise a group counts only
// if its connection at that same position matches in source and destination; an equal connection
// at another position does not. With index 2, a group holding two connections is left out.
Strova::Array<Zove::Matrix::Component*> GetMatrixTargets(ModSelection& selection, Zove::Matrix::Component& matrix,
                                                          unsigned index)
{
    Strova::Array<Zove::Matrix::Component*> targets;
    if (index >= matrix.GetNumConnection()) return targets;
    // A copy, so the comparison does not depend on the matrix while the loop runs.
    const Connection own = matrix.GetConnection(index);
    for (const Strova::Reference<Strova::Object>& group : selection.GetSelection())
    {
        Zove::Matrix::Component* other = MatrixOf(selection, *group);
        if (!other || other->GetNumConnection() <= index) continue;
        const Connection& c = other->GetConnection(index);
        if (c.source == own.source && c.dest == own.dest) targets.Push(other);
    }
    return targets;
}

void SetSource(ModSelection& selection, unsigned index, Strova::Key source)
{
    Zove::Matrix::Component* focus = GetFocusMatrix(selection);
    if (!focus) return;
    Zove::Transaction transaction(selection.GetOwner(), Strova::MakeView(L"Set Modulation Source"));
    // The targets are collected once, before the first write. Collected during the edits, they
    // would be compared with a focus connection that already has the new source.
    for (Zove::Matrix::Component* target : GetMatrixTargets(selection, *focus, index))
    {
        const auto record = target->Begin(index);
        Connection c = target->GetConnection(index);
        c.source = source;
        target->SetConnection(*record, c);
    }
}

void PopulateDestMenu(RAZ::Menu& menu, ModSelection& selection, unsigned index)
{
    menu.Clear();
    Zove::Matrix::Component* focus = GetFocusMatrix(selection);
    if (!focus) return;
    auto* group = dynamic_cast<Group*>(selection.GetFocus());
    if (!group) return;
    ModSelection* s = &selection;
    PopulateDestMenu(menu, *group, [s, index](Strova::Key key) {
        // The focus matrix is looked up again at the click rather than captured, since the focus
        // may have changed while the menu was open.
        Zove::Matrix::Component* matrix = GetFocusMatrix(*s);
        if (!matrix) return;
        Zove::Transaction transaction(s->GetOwner(), Strova::MakeView(L"Set Modulation Destination"));
        for (Zove::Matrix::Component* target : GetMatrixTargets(*s, *matrix, index))
            SetDestination(*target, index, key);
    });
}

void PopulateDestMenu(RAZ::Menu& menu, Group& group, const Strova::FnOfType<void(Strova::Key)>& onChoose)
{
    const Zove::Matrix::Map& map = group.matrix->GetMap();
    auto add = [&](Strova::ArrayViewOfType<const wchar_t> name, Strova::Key key) {
        AddAction(menu, name, [onChoose, key] { onChoose(key); });
    };
    // For destinations whose label comes from the matrix map; the fixed entries below bring their
    // own text.
    auto addByMap = [&](Strova::Key key) { add(map.GetDestByID(key).name.GetView(), key); };
    add(Strova::MakeView(L"Start"), kDstStart);
    add(Strova::MakeView(L"Loop"), kDstLoop);
    add(Strova::MakeView(L"Pitch"), kDstPitch);
    add(Strova::MakeView(L"Amp"), kDstAmp);
    add(Strova::MakeView(L"Pan"), kDstPan);
    menu.AddSeparator();

    bool effects = false;
    const Zove::VoiceFX::Component& fx = *group.voiceFx;
    const Zove::Param::Allocation& storage = group.parameters->GetStorage();
    // Two keys per slot and eight in all, so at most four slots are listed. Slot 1 with its second
    // parameter gives i = 3 and thus kDstFX[3], the numbering GetDestinationName takes apart
    // again.
    for (u32 s = 0; s < fx.GetNumSlot() && 2 * s < 8; ++s)
    {
        const Zove::VoiceFX::Type& type = fx.GetMap().GetTypeByID(fx.GetSlot(s).type);
        for (u32 j = 0; j < type.parameters.GetSize() && j < 2; ++j)
        {
            const u32 i = 2 * s + j;
            const u32 at = fx.GetPageBase() + i;
            // Without a page the sum in at means nothing, and past the end of the storage there
            // are no properties to read, so this test must come before GetProperties.
            if (fx.GetPageBase() == Zove::VoiceFX::Component::kNoPage || at >= storage.GetCount()) continue;
            if (storage.GetProperties(at).GetFlags() != 3) continue;
            WText name(type.name);
            name.Push(L' ');
            name.Push(type.parameters[j]->GetName().GetView());
            add(name.GetView(), kDstFX[i]);
            effects = true;
        }
    }
    // The separator closes the effects block and is left out when no effect parameter was listed,
    // so two never follow each other.
    if (effects) menu.AddSeparator();

    const Config& config = group.component.classRecord.config;
    addByMap(kDstAmpEnvAtk);
    addByMap(kDstAmpEnvDcy);
    for (u32 k = 0; k < std::min<u32>(config.modEnvCount, 3); ++k)
    {
        addByMap(kDstModEnvAtk[k]);
        addByMap(kDstModEnvDcy[k]);
    }
    menu.AddSeparator();
    for (u32 j = 0; j < std::min<u32>(config.lfoCount, 3); ++j)
        addByMap(kDstLfoAmp[j]);
}

// Scales the stored amount by the ratio of the ranges. Going from range 12 to 48, 1.5 becomes 6,
// and both normalise to 0.5. An old range of zero has no ratio, so the stored amount is then kept
// as it is.
Connection SetDestination(const Zove::Matrix::Map& map, const Connection& connection, Strova::Key destination)
{
    Connection c = connection;
    const float from = map.GetDestByID(connection.dest).range;
    const float to = map.GetDestByID(destination).range;
    c.dest = destination;
    c.amount = from != 0.0f ? connection.amount * (to / from) : connection.amount;
    return c;
}

void SetDestination(Zove::Matrix::Component& matrix, unsigned index, Strova::Key destination)
{
    if (index >= matrix.GetNumConnection()) return;
    // Opened here too, so that a direct call forms a transaction of its own; from the selection's
    // menu it runs inside the one already opened there.
    Zove::Transaction transaction(matrix.GetModule(), Strova::MakeView(L"Set Modulation Destination"));
    const auto record = matrix.Begin(index);
    matrix.SetConnection(*record, SetDestination(matrix.GetMap(), matrix.GetConnection(index), destination));
}

// The cube root keeps the sign: -1.5 on a range of 12 is -0.125 and gives -0.5, which StoredAmount
// turns back into -1.5. A zero range gives 0 instead of a division by zero.
float NormaliseAmount(float amount, float range)
{
    if (range == 0.0f) return 0.0f;
    return std::cbrt(amount / range);
}

float StoredAmount(float normalised, float range) { return normalised * normalised * normalised * range; }

void SetAmount(Zove::Matrix::Component& matrix, Zove::Component::Record& record, float normalised)
{
    // The connection index is read from the record's own arguments: one byte is skipped, then 16
    // bits are taken. The record must therefore come from Begin on a connection. If decoding fails
    // or the index is no longer in range, nothing is written.
    Strova::Data::Decoder arguments(record.GetRecord().arguments.GetView());
    arguments.Read<u8>();
    const u32 index = arguments.Read<u16>();
    if (arguments.HasFailed() || index >= matrix.GetNumConnection()) return;
    Connection c = matrix.GetConnection(index);
    // The range belongs to the destination the connection has now, so a change of destination
    // during a drag is taken into account.
    c.amount = StoredAmount(normalised, matrix.GetMap().GetDestByID(c.dest).range);
    matrix.SetConnection(record, c);
}

float GetAmount(const Zove::Matrix::Component& matrix, unsigned index)
{
    if (index >= matrix.GetNumConnection()) return 0.0f;
    const Connection& c = matrix.GetConnection(index);
    return NormaliseAmount(c.amount, matrix.GetMap().GetDestByID(c.dest).range);
}

WText GetDestinationName(const Group& group, const Strova::Key& destination)
{
    for (u32 i = 0; i < 8; ++i)
    {
        if (destination != kDstFX[i]) continue;
        const Zove::VoiceFX::Component& fx = *group.voiceFx;
        // Key i belongs to slot i / 2, so i = 5 means slot 2. A slot the component lacks takes the
        // null type, which still provides a name.
        const Zove::VoiceFX::Type& type =
            i / 2 < fx.GetNumSlot() ? fx.GetMap().GetTypeByID(fx.GetSlot(i / 2).type) : fx.GetMap().GetNullType();
        WText name(type.name);
        // A type without parameters is named alone.
        if (type.parameters.GetSize() == 0) return name;
        name.Push(L' ');
        name.Push(type.parameters[i % type.parameters.GetSize()]->GetName().GetView());
        return name;
    }
    // Reached by keys outside kDstFX, which take their name from the map.
    return group.matrix->GetMap().GetDestByID(destination).name;
}

void StartModulationDrag(Group& group, Strova::Key source, RAZ::Object& origin)
{
    Strova::Reference<Tessaline::Control::DragSource> payload(
        new (Strova::Detail::Heap()) Tessaline::Control::DragSource(*group.parameters, source));
    RAZ::StartDrag(origin, payload, 0, 0);
}
} // namespace SamplerV3
