#pragma once
#include "dsp/integral32.h"
#include "dsp/sample.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "strova/vm/context.h"
#include "strova/vm/function_object.h"
#include "strova/vm/string.h"
#include "zove/ext_in.h"
#include "zove/module.h"
#include "zove/transaction.h"

namespace Strova::VM::Detail
{
struct ExternalFunction;

// A for-each over a module's children: the next child to hand out (the null module at the
// end) and whether it is real.
class ItemIterator : public Object
{
public:
    static const ObjectClass kObjectType;
    ItemIterator();
    explicit ItemIterator(Zove::Module& parent);

    Reference<Zove::Module, false> next;
    u8 real = 0;
};
} // namespace Strova::VM::Detail

namespace ZoveVM
{
// A script's listener of a network's incoming MIDI, called on the main thread at the UI tick
// with a new Event per message. Attached to the external input while it lives.
class MidiListener : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    MidiListener(Strova::VM::Context& context, Strova::VM::Detail::FnObject& function);

    void OnMidi(unsigned int message);
    // The teardown of the calling context: the listener goes deaf.
    bool OnReleaseData(void*) override;

    Strova::SignalListener<unsigned int> listener;
    // The calling context, not retained (a retained context would never be freed): the
    // listener may outlive it in another program's values, and its teardown unlinks this.
    Strova::VM::Detail::Circular calling;
    Strova::Reference<Strova::VM::Detail::FnObject> function;
};

// The natives behind the script's network, module, transaction and sample names. Arguments
// come as the script hands them; object results are retained by the binder.
namespace Modules
{
using Strova::VM::String;
using Zove::Module;
using Network = Zove::Core::Network;

Strova::Object* CreateNetwork(Strova::VM::Context* context, const Strova::VM::Detail::Type& type);
Strova::Object* CreateIterator(Strova::VM::Context* context, const Strova::VM::Detail::Type& type);

// The shared default stream of "Stereo" or "Event"; the null stream for other kinds and for
// a network that registered no such stream class.
Zove::Core::Stream* GetDefaultStream(Network& network, Strova::Key kind);
DSP::Integral32 GetVariable(Network& network, Strova::Key key);
// The first module below the root (depth first, pre-order) that is an external input.
Zove::ExtIn* FindExternalInput(Network& network);
Strova::Object* CreateEventListener(const Strova::VM::Detail::ExternalFunction& function, Strova::VM::Context& context,
                                    Network& network, Strova::VM::Detail::FnObject& callback);

Network* GetNetwork(Module& module);
Strova::Key GetClassID(Module& module);
// A program that came with content may open and save only below its content folder; other
// paths answer 0 and touch nothing.
Strova::u8 Open(const Strova::VM::Detail::ExternalFunction& function, Strova::VM::Context& context, Module& module,
                String& path);
Strova::u8 Save(const Strova::VM::Detail::ExternalFunction& function, Strova::VM::Context& context, Module& module,
                String& path, Strova::u8 embed);
String* GetFilename(Module& module);

Module* GetFirstChild(Module& module);
Module* GetLastChild(Module& module);
Module* GetPrev(Module& module);
Module* GetNext(Module& module);
Strova::s32 GetNumChild(Module& module);
// The null module when the index is not below the child count (compared unsigned).
Module* GetChild(Module& module, Strova::s32 index);
Strova::VM::Detail::ItemIterator* OpBegin(Module& module);
// The next child and 1, or the null module and 0.
Strova::u8 OpNext(Strova::VM::Detail::ItemIterator& iterator, Strova::Reference<Module, false>& out);

// Product modules only; the null component (and nothing done) for other modules.
Zove::Component* EnableComponent(Module& module, Strova::Key component, Strova::Key instance);
void DisableComponent(Module& module, Strova::Key component, Strova::Key instance);
// An undoable edit of the component under the label, recorded when the script lets it go.
Zove::Component::Record* CreateTransaction(Zove::Component& component, String& label);

DSP::Sample* CreateSample(String& path);
String* GetPath(DSP::Sample& sample);
} // namespace Modules
} // namespace ZoveVM
