/*
 * Backs the script names for networks, modules, components, transactions and samples. Tree walks
 * turn each core module into a network-layer one through AsModule, so a script gets the shared
 * null module where there is no neighbour. A for-each runs on an ItemIterator that OpBegin fills
 * and OpNext advances. For MIDI, CreateEventListener makes a MidiListener and attaches it to the
 * first external input; each message then goes through OnMidi, which pushes an Event on the
 * calling context's stack and calls the script function, until OnReleaseData detaches it.
 */
#include "engine/vm/modules.h"

#include "engine/module.h"
#include "engine/script/strova_vm.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/host_link.h"
#include "zove/event_stream.h"
#include "zove/ext_in.h"
#include "zove/network.h"
#include "zove/script_events.h"
#include "zove/stream.h"

#include <cstring>

namespace Strova::VM::Detail
{
const ObjectClass ItemIterator::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<ItemIterator>::value,
                                            "ItemIterator", Key("ItemIterator"));

// A default iterator is already at its end: next is the null module and real is 0, so the first
// OpNext answers 0. CreateIterator hands out this state.
ItemIterator::ItemIterator() : next(Strova::Detail::NullInstance<Zove::Module>::instance) { m_class = &kObjectType; }

// Delegates first, so a module without children simply keeps the end state.
ItemIterator::ItemIterator(Zove::Module& parent) : ItemIterator()
{
    if (auto* first = static_cast<Zove::Core::Module&>(parent).GetChildren().GetFirst())
    {
        next = static_cast<Zove::Module*>(first);
        real = 1;
    }
}
} // namespace Strova::VM::Detail

namespace ZoveVM
{
using Strova::s32;
using Strova::u32;
using Strova::u8;
namespace VM = Strova::VM;

const Strova::ObjectClass MidiListener::kObjectType(&Strova::Object::kObjectType,
                                                    &Strova::RunTimeTypeIndex<MidiListener>::value, "MidiListener",
                                                    Strova::Key("MidiListener"));

namespace
{
using Strova::Detail::Heap;
// One shared instance, so Open and Save can recognise it by comparing addresses.
Zove::Module& NullModule() { return *Strova::Detail::NullInstance<Zove::Module>::instance; }

// Children of a module are modules of the network layer; anything else reads as none.
Zove::Module* AsModule(Zove::Core::Module* module)
{
    // A nullptr and a module of another class end alike, as the null module; the kind check is
    // what makes the downcast valid.
    return module && module->IsKindOf(Zove::Module::kObjectType) ? static_cast<Zove::Module*>(module) : &NullModule();
}
Zove::Core::Module& Tree(Zove::Module& module) { return module; }

// Must be true before a module is cast to Tessaline::Engine::Module, as EnableComponent and
// DisableComponent do.
bool IsProduct(const Zove::Module& module) { return module.IsKindOf(Tessaline::Engine::Module::kObjectType); }

VM::String* NewString(Strova::ArrayViewOfType<const wchar_t> text) { return new (Heap()) VM::String(text); }

// Whether the calling program may read or write the file: content programs only below
// their content folder.
bool Allowed(VM::Context& context, const VM::String& path)
{
    // The write rule decides for reading as well, since both Open and Save ask here.
    return VM::Detail::MayWriteFile(&context, path.GetText().GetView());
}
} // namespace

MidiListener::MidiListener(VM::Context& context, VM::Detail::FnObject& callback)
    : listener(), calling(&context, *this), function(&callback)
{
    m_class = &kObjectType;
    // The lambda keeps a bare this, which holds because the listener is a member and goes with the
    // object. It is set before CreateEventListener attaches the listener, so no message finds it
    // empty.
    listener = [this](unsigned int message) { OnMidi(message); };
}

// Leaves the signal before dropping the function. A call already running has its own reference to
// the function, and a later OnMidi returns at its null check.
bool MidiListener::OnReleaseData(void*)
{
    listener.Leave();
    function = Strova::Reference<VM::Detail::FnObject>();
    return true;
}

// Unpacks a short MIDI message: status in the low byte, then two data bytes of 7 bits each. For
// 0x643C90 the status is 0x90, d1 is 60 and d2 is 100, which gives a note-on with ivalue 60 and
// fvalue 100 / 127, about 0.79.
void MidiListener::OnMidi(unsigned int message)
{
    VM::Context* held = calling.GetContext();
    if (!held || function.IsNull()) return;
    // Held while the call runs: the script may let the listener go from inside it, or replace
    // its program (a preset opened into its own module).
    Strova::Reference<VM::Context> keep(held);
    Strova::Reference<VM::Detail::FnObject> callback(function);
    Strova::Reference<Event> event(new (Heap()) Event());
    const u32 status = message & 0xFF;
    const s32 d1 = static_cast<s32>((message >> 8) & 0x7F);
    const s32 d2 = static_cast<s32>((message >> 16) & 0x7F);
    // The high nibble picks the kind; the low one, the channel, is not passed on to the script.
    switch (status >> 4)
    {
    // The release velocity in d2 is dropped, so fvalue keeps what the Event constructor gave it.
    case 0x8:
        event->type = Zove::kEventNoteOff;
        event->ivalue = d1;
        break;
    case 0x9:
        event->type = Zove::kEventNoteOn;
        event->ivalue = d1;
        event->fvalue = static_cast<float>(d2) / 127.0f;
        break;
    case 0xB:
        event->type = Zove::kEventController;
        event->ivalue = d1;
        event->fvalue = static_cast<float>(d2) / 127.0f;
        break;
    // Other messages still reach the script, as an Event with its type left as constructed.
    default:
        break;
    }
    Strova::Array<u8>& stack = held->GetStack();
    Strova::Object* argument = event.Get();
    // The stack slot holds a raw pointer, so it needs a count of its own; the one held by event
    // ends with this function.
    argument->RetainAtomic();
    const u32 at = stack.GetSize();
    stack.SetSizeForOverwrite(at + 8);
    // The data address is read after the resize, because growing the stack may move its block.
    std::memcpy(stack.GetData() + at, &argument, 8);
    callback->Call(*held);
}

namespace Modules
{
Strova::Object* CreateNetwork(VM::Context*, const VM::Detail::Type&) { return new (Heap()) Zove::Core::Network(); }
Strova::Object* CreateIterator(VM::Context*, const VM::Detail::Type&) { return new (Heap()) VM::Detail::ItemIterator(); }

Zove::Core::Stream* GetDefaultStream(Network& network, Strova::Key kind)
{
    const Strova::ObjectClass* record = nullptr;
    if (kind == Strova::Key("Stereo"))
        record = &Zove::StereoStream::kObjectType;
    else if (kind == Strova::Key("Event"))
        record = &Zove::EventStream::kObjectType;
    Zove::Core::StreamClass* found = record ? network.FindStreamClass(*record) : nullptr;
    // Three cases end here: a kind that is neither name, a class the network does not have, and a
    // class without a default stream.
    if (!found || found->defaultStream.IsNull()) return Strova::Detail::NullInstance<Zove::Core::Stream>::instance;
    return found->defaultStream.Get();
}

DSP::Integral32 GetVariable(Network& network, Strova::Key key) { return network.GetVariable(key, DSP::Integral32(0u)); }

Zove::ExtIn* FindExternalInput(Network& network)
{
    // A plain core network, such as CreateNetwork makes, fails this cast and so has no external
    // input to find.
    auto* top = dynamic_cast<Zove::Network*>(&network);
    if (!top) return nullptr;
    for (Strova::NodeBranchIterator<Zove::Core::Module> walk(top->GetRoot()); walk; ++walk)
        if (walk->IsKindOf(Zove::ExtIn::kObjectType)) return static_cast<Zove::ExtIn*>(walk.GetCurrent());
    return nullptr;
}

Strova::Object* CreateEventListener(const VM::Detail::ExternalFunction&, VM::Context& context, Network& network,
                                    VM::Detail::FnObject& callback)
{
    auto* made = new (Heap()) MidiListener(context, callback);
    // Without an external input the listener is never attached, so it never fires.
    if (Zove::ExtIn* input = FindExternalInput(network)) input->AttachMidiListener(made->listener);
    // The object is returned whether or not it was attached, so the script gets a listener in both
    // cases.
    return made;
}

Network* GetNetwork(Module& module) { return &module.GetNetwork(); }
Strova::Key GetClassID(Module& module) { return module.OnGetClassID(); }

// Refusals come first, before the pool is locked or flushed. A network that is not a Zove::Network
// has no pool to reach here, so its module opens the file directly.
u8 Open(const VM::Detail::ExternalFunction&, VM::Context& context, Module& module, String& path)
{
    // The shared null module belongs to no patch of its own: it opens and saves nothing.
    if (&module == &NullModule() || !Allowed(context, path)) return 0;
    auto* top = dynamic_cast<Zove::Network*>(&module.GetNetwork());
    if (!top) return module.Open(path.GetText().GetView()) ? 1 : 0;
    Strova::File::ResourcePool& pool = top->GetResourcePool();
    // Lives until the return, so the flush and the open that follows happen under one lock.
    Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
    // Files only the pool still holds are read afresh.
    pool.Flush(lock);
    return module.Open(path.GetText().GetView()) ? 1 : 0;
}

u8 Save(const VM::Detail::ExternalFunction&, VM::Context& context, Module& module, String& path, u8 embed)
{
    if (&module == &NullModule() || !Allowed(context, path)) return 0;
    return module.Save(path.GetText().GetView(), embed != 0) ? 1 : 0;
}

String* GetFilename(Module& module) { return NewString(module.GetFileName().GetView()); }

Module* GetFirstChild(Module& module) { return AsModule(Tree(module).GetChildren().GetFirst()); }
Module* GetLastChild(Module& module) { return AsModule(Tree(module).GetChildren().GetLast()); }
Module* GetPrev(Module& module) { return AsModule(Tree(module).GetPrev()); }
Module* GetNext(Module& module) { return AsModule(Tree(module).GetNext()); }
s32 GetNumChild(Module& module) { return static_cast<s32>(Tree(module).GetChildren().GetCount()); }

Module* GetChild(Module& module, s32 index)
{
    // An index of -1 becomes 4294967295 and is refused by the same test as one past the end.
    if (static_cast<u32>(index) >= Tree(module).GetChildren().GetCount()) return &NullModule();
    Zove::Core::Module* child = Tree(module).GetChildren().GetFirst();
    // Children are linked, not indexed: index 2 takes two steps from the first. Visiting all of
    // them by index therefore costs quadratic time, which OpBegin and OpNext avoid.
    for (s32 i = 0; i < index && child; ++i)
        child = child->GetNext();
    return AsModule(child);
}

VM::Detail::ItemIterator* OpBegin(Module& module) { return new (Heap()) VM::Detail::ItemIterator(module); }

// With children A and B the calls give A and 1, B and 1, then the null module and 0. The returned
// flag is the one read before the iterator advances, so it belongs to the child in out.
u8 OpNext(VM::Detail::ItemIterator& iterator, Strova::Reference<Module, false>& out)
{
    out = iterator.next;
    const u8 real = iterator.real;
    // The successor is looked up before the loop body sees the current child, so what the body
    // does to that child's own links no longer matters to this step.
    Zove::Core::Module* next = real ? Tree(*iterator.next).GetNext() : nullptr;
    iterator.next = AsModule(next);
    iterator.real = next ? 1 : 0;
    return real;
}

Zove::Component* EnableComponent(Module& module, Strova::Key component, Strova::Key instance)
{
    Zove::Component* null = Strova::Detail::NullInstance<Zove::Component>::instance;
    if (!IsProduct(module)) return null;
    Zove::Component* made = static_cast<Tessaline::Engine::Module&>(module).EnableComponent2(component, instance);
    // A nullptr from the module becomes the null component, the same answer as for a module that
    // is not a product.
    return made ? made : null;
}

void DisableComponent(Module& module, Strova::Key component, Strova::Key instance)
{
    if (IsProduct(module)) static_cast<Tessaline::Engine::Module&>(module).DisableComponent2(component, instance);
}

Zove::Component::Record* CreateTransaction(Zove::Component& component, String& label)
{
    return new (Heap()) Zove::Component::Record(component, label.GetText().GetView());
}

// Looks the sample up by its path instead of allocating one as the other Create functions do.
// Retrieve gives a const sample and the cast only drops that from the type.
DSP::Sample* CreateSample(String& path) { return const_cast<DSP::Sample*>(&DSP::Sample::Retrieve(path.GetText())); }
String* GetPath(DSP::Sample& sample) { return NewString(sample.GetName().GetView()); }
} // namespace Modules
} // namespace ZoveVM
