#include "app/interface/groups.h"

#include "app/interface/edit_private.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

#include <utility>
#include <vector>

namespace Tessaline
{
using namespace EditPrivate;

namespace
{
bool IsPinOf(const Detail::PinList& pins, const Pin* pin)
{
    for (const Pin* listed : pins)
        if (listed == pin) return true;
    return false;
}
} // namespace

void Expand(iGroup& interface, Engine::Group& child)
{
    Engine::Group& group = interface.GetGroup();
    const Held keepChild(&child);
    iGroup::Transaction step(interface, Strova::ArrayViewOfType<const wchar_t>(L"Expand"));
    const Detail::PinList inputs = Detail::GetPins(child, true);
    const Detail::PinList outputs = Detail::GetPins(child, false);
    std::vector<Held> modules;
    for (CoreModule* c = child.GetFirst(); c; c = c->GetNext()) modules.emplace_back(&AsZove(*c));
    std::vector<std::pair<Pin*, Pin*>> pairs;
    for (const Held& module : modules)
    {
        for (Pin& input : module->GetInputs())
        {
            Pin* source = input.GetSource();
            if (!source) continue;
            if (!IsPinOf(inputs, source))
                pairs.emplace_back(source, &input);
            else if (source->GetSource())
                pairs.emplace_back(source->GetSource(), &input);
        }
        for (Pin& output : module->GetOutputs())
            for (Pin* destination : output.GetDestinations())
                if (IsPinOf(outputs, destination))
                    for (Pin* outside : destination->GetDestinations()) pairs.emplace_back(&output, outside);
    }
    for (const Held& module : modules)
    {
        if (!module->IsKindOf(Engine::Module::kObjectType)) continue;
        auto& moved = static_cast<Engine::Module&>(*module);
        Strova::Array<Strova::u8> state;
        {
            Strova::Data::Encoder encoder(state);
            moved.Encode(encoder);
        }
        child.RemoveModule(moved);
        {
            Strova::Data::Decoder decoder(state.GetView());
            moved.Decode(decoder);
        }
        group.AddModule(moved);
        MarkNew(moved);
        interface.Select(moved);
    }
    for (const auto& [source, destination] : pairs) group.AddDestination(*source, *destination);
    group.RemoveModule(child);
}

bool CheckIsNew(Engine::Module& module)
{
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<NewMarker>(), kNew);
    Strova::Object* found = nullptr;
    module.OnQueryObject(address, found);
    if (!found) return false;
    module.OnRemoveObject(address);
    return true;
}
} // namespace Tessaline
