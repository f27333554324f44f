/*
 * Edits the graph of modules and pins and leaves marks for the network to act on later. A
 * connection is stored at both ends, as a source pointer and a destination entry, and the methods
 * here change both together. Edits end in MarkReparse or MarkRecompile, which flag the module and
 * its network; the rebuild itself happens when the network updates. Destructors undo the links,
 * because pins and networks refer to each other by bare pointers.
 */
#include "zove/core_module.h"

#include "zove/core_network.h"

namespace Zove::Core
{
Pin::Pin(Access& access, const Strova::ObjectClass& streamClass, bool isInput)
    : m_module(access.module), m_entry(access.module->GetNetwork().FindStreamClass(streamClass)),
      m_isInput(isInput), m_stream(m_entry->defaultStream.Get())
{
    (isInput ? m_module->GetInputs() : m_module->GetOutputs()).Append(*this);
    m_module->MarkReparse();
    ++m_module->GetNetwork().changeCounter;
}

// Clears the bare pointers other pins hold to this one. It goes through m_module, so the pin must
// die before its module.
Pin::~Pin() { Disconnect(m_module->GetOwnAccess()); }

void Pin::RemoveFromDestinations(Pin& pin)
{
    // Runs backwards so that a removal does not shift entries still to be checked.
    for (Strova::u32 i = m_destinations.GetSize(); i-- > 0;)
        if (m_destinations[i] == &pin) m_destinations.Remove(i);
}

void Pin::RemoveSource(Access&)
{
    Pin* source = m_source;
    if (!source) return;
    source->m_module->MarkReparse();
    source->RemoveFromDestinations(*this);
    m_source = nullptr;
    m_module->MarkReparse();
}

void Pin::RemoveDestinations(Access&)
{
    for (Pin* destination : m_destinations)
    {
        destination->m_module->MarkReparse();
        // Cleared directly, because RemoveSource on the destination would remove entries from the
        // array being walked.
        destination->m_source = nullptr;
    }
    m_destinations.SetSize(0);
    m_module->MarkReparse();
}

void Pin::Disconnect(Access& access)
{
    RemoveSource(access);
    RemoveDestinations(access);
}

bool Pin::AddDestination(Access&, Pin& destination)
{
    if (destination.m_entry->record != m_entry->record) return false;
    // An input has one source at most, so the old link goes first. Connecting the same pair again
    // moves the entry to the end instead of duplicating it.
    if (Pin* old = destination.m_source)
    {
        old->m_module->MarkReparse();
        old->RemoveFromDestinations(destination);
        destination.m_source = nullptr;
        destination.m_module->MarkReparse();
    }
    m_destinations.Push(&destination);
    destination.m_source = this;
    m_module->MarkReparse();
    destination.m_module->MarkReparse();
    return true;
}

void Pin::SetIndex(Access&, Strova::u32 index)
{
    ItemType::SetIndex(index);
    m_module->MarkReparse();
}

Network& Pin::Update()
{
    m_module->MarkReparse();
    return m_module->GetNetwork();
}

Module::Module(Network& network)
    : m_network(&network), m_token(*this), m_processData(&Strova::Detail::gNullObject)
{
    m_access.module = this;
    // The token waits in incoming until Reparse hands the module its variables. A virtual call
    // from this constructor would not reach the derived class.
    network.incoming.Append(m_token);
    MarkReparse();
}

namespace
{
void RemoveEvery(Strova::Array<Module*>& list, Module* module)
{
    for (Strova::u32 i = list.GetSize(); i-- > 0;)
        if (list[i] == module) list.Remove(i);
}

void ReleasePins(Pin::PinList& pins)
{
    // Ends because Leave takes the pin out of the list; GetLast then finds the one before it.
    while (Pin* pin = pins.GetLast())
        pin->Leave();
}
} // namespace

Module::~Module()
{
    m_processData = &Strova::Detail::gNullObject;
    if (m_forceActive)
    {
        m_forceActive = false;
        RemoveEvery(m_network->forceActive, this);
        streamHash = 0;
        MarkReparse();
    }
    ++m_network->changeCounter;
    // Pins go in the destructor's body, while the members that their Disconnect calls use still
    // exist.
    ReleasePins(m_outputs);
    ReleasePins(m_inputs);
    if (Network::Modules* list = m_token.GetList()) list->Detach(m_token);
    // The children, and this module's place among its siblings, go with the node's parts.
}

void Module::Attach(Access& parent)
{
    // Holds the module during Append, so a reference dropped while it changes lists cannot free it
    // midway.
    Strova::Reference<Module, false> self(this);
    parent.module->GetChildren().Append(*this);
}

void Module::Detach(Access& access)
{
    if (m_forceActive)
    {
        m_forceActive = false;
        RemoveEvery(m_network->forceActive, this);
        streamHash = 0;
        MarkReparse();
    }
    for (Pin& pin : m_inputs)
        pin.Disconnect(access);
    for (Pin& pin : m_outputs)
        pin.Disconnect(access);
    // Last, since the module may be freed here if the list held its final reference.
    Leave();
}

void Module::ForceActive(bool active)
{
    if (active == m_forceActive) return;
    m_forceActive = active;
    if (active)
        m_network->forceActive.Push(this);
    else
        RemoveEvery(m_network->forceActive, this);
    // Zero makes the next compile see changed streams, in addition to the mark below.
    streamHash = 0;
    MarkReparse();
}

void Module::SetProcessData(Strova::Object& data)
{
    m_processData = &data;
    MarkRecompile();
}

void Module::OnSetVariable(Strova::Key, DSP::Integral32) {}
void Module::OnConnect(Strova::Flags<Strova::u8>, TProcessInfo<true>&) {}

void Module::MarkReparse()
{
    // Bit 0 asks for a new order and a new processor, bit 1 for a new processor in the existing
    // order. The module's own flags stay set until it is compiled, even if it is unreachable until
    // then.
    changeFlags |= 1;
    m_network->updateFlags |= 1;
    ++m_network->changeCounter;
}

void Module::MarkRecompile()
{
    changeFlags |= 2;
    m_network->updateFlags |= 2;
    ++m_network->changeCounter;
}

void ClearInputs(Access& access) { ReleasePins(access.module->GetInputs()); }
void ClearOutputs(Access& access) { ReleasePins(access.module->GetOutputs()); }
} // namespace Zove::Core
