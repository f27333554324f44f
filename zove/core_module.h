#pragma once
#include "dsp/integral32.h"
#include "strova/core/array.h"
#include "strova/core/flags.h"
#include "strova/core/list.h"
#include "strova/core/reference.h"
#include "strova/data/dynamic.h"
#include "zove/stream.h"

namespace Zove::Core
{
class Module;
class Network;
class Pin;

// The permission to change one module's pins, attachments and stream identities: whoever
// holds some module's access may act on the module it names.
struct Access
{
    Module* module = nullptr;
};

// A stream class as a network knows it: its record, how to make one, and the stream every
// pin of the class shares until it gets one of its own.
struct StreamClass
{
    const Strova::ObjectClass* record = nullptr;
    Stream* (*create)() = nullptr;
    Strova::Reference<Stream> defaultStream;
};

// A module's place in one of its network's module lists.
template <class T> class Token : public Strova::Item<Token<T>, Strova::ListPolicy<false, true>>
{
public:
    explicit Token(T& owner) : module(&owner) {}
    T* module;
};

// A typed connection point. An input takes its stream from its source; an output hands its
// stream to its destinations. Main thread only.
class Pin : public Strova::Item<Pin, Strova::ListPolicy<true, true>>
{
    using ItemType = Strova::Item<Pin, Strova::ListPolicy<true, true>>;

public:
    using PinList = Strova::List<Pin, Strova::ListPolicy<true, true>>;

    // Joins the end of the access module's input or output list; the class must be registered
    // with the module's network.
    Pin(Access& access, const Strova::ObjectClass& streamClass, bool isInput);
    ~Pin() override;

    void RemoveSource(Access& access);
    void RemoveDestinations(Access& access);
    void Disconnect(Access& access);
    // False, changing nothing, when the two pins carry different stream classes.
    bool AddDestination(Access& access, Pin& destination);
    void SetIndex(Access& access, Strova::u32 index);
    Network& Update();

    Module& GetModule() const { return *m_module; }
    const StreamClass& GetStreamClass() const { return *m_entry; }
    bool IsInput() const { return m_isInput; }
    Pin* GetSource() const { return m_source; }
    const Strova::Array<Pin*>& GetDestinations() const { return m_destinations; }
    Stream& GetStream() const { return *m_stream; }
    bool HasDefaultStream() const { return m_stream.GetObject() == m_entry->defaultStream.GetObject(); }
    void SetStream(Stream& stream) { m_stream = &stream; }

private:
    void RemoveFromDestinations(Pin& pin);

    Module* m_module;
    StreamClass* m_entry;
    bool m_isInput;
    Pin* m_source = nullptr;
    Strova::Array<Pin*> m_destinations;
    Strova::Reference<Stream, false> m_stream;
};

template <class T> class PinOf : public Pin
{
public:
    PinOf(Access& access, bool isInput) : Pin(access, T::kObjectType, isInput) {}
};

// A node of the module graph and of the module tree, with the state that ordering and
// compilation keep on it.
class Module : public Strova::Node<Module, Strova::Data::Dynamic>
{
public:
    template <bool kConnecting> struct TProcessInfo;
    using ProcessFunction = void (*)(unsigned int frames, TProcessInfo<false>& info);

    // One module's part of a compiled processor. OnConnect gets it as TProcessInfo<true> and
    // may replace the process data and function; the audio thread passes TProcessInfo<false>.
    template <bool kConnecting> struct TProcessInfo
    {
        Module* module;
        Stream** inputs;
        Strova::u64 numInputs;
        Stream** outputs;
        Strova::u64 numOutputs;
        Strova::Object* processData;
        ProcessFunction processFunction;
    };

    explicit Module(Network& network);
    ~Module() override;

    Access& GetAccess(Access&) { return m_access; }
    // For the module's own parts (its pins and components).
    Access& GetOwnAccess() { return m_access; }
    void Attach(Access& parent);
    void Detach(Access& access);
    void ForceActive(bool active);
    void SetProcessData(Strova::Object& data);
    // The process data compilation settles on, without a mark.
    void SetProcessDataQuietly(Strova::Object& data) { m_processData = &data; }

    virtual void OnSetVariable(Strova::Key key, DSP::Integral32 value);
    virtual void OnConnect(Strova::Flags<Strova::u8> flags, TProcessInfo<true>& info);
    virtual void OnSetMainThread() = 0;

    void MarkReparse();
    void MarkRecompile();

    Network& GetNetwork() const { return *m_network; }
    Module* GetParent() const { return static_cast<Module*>(GetList()); }
    Pin::PinList& GetInputs() { return m_inputs; }
    Pin::PinList& GetOutputs() { return m_outputs; }
    const Pin::PinList& GetInputs() const { return m_inputs; }
    const Pin::PinList& GetOutputs() const { return m_outputs; }
    bool IsForceActive() const { return m_forceActive; }
    Strova::Object& GetProcessData() const { return *m_processData; }

    Strova::u8 changeFlags = 0;
    bool visited = false;
    Strova::s16 depth = 0;
    Strova::u64 streamHash = 0;
    ProcessFunction processFunction = nullptr;

private:
    friend class Network;
    friend struct NetworkPrivate;

    Network* m_network;
    Access m_access;
    Token<Module> m_token;
    bool m_forceActive = false;
    Strova::Reference<Strova::Object, false> m_processData;
    Pin::PinList m_inputs;
    Pin::PinList m_outputs;
};

void ClearInputs(Access& access);
void ClearOutputs(Access& access);
} // namespace Zove::Core

namespace Zove
{
using Core::ClearInputs;
using Core::ClearOutputs;
template <class T> using PinOf = Core::PinOf<T>;
} // namespace Zove
