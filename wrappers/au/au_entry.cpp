// The two entries a host reaches: the factory of the Audio Component interface and the
// Component Manager's entry.
#include "strova/system/osx/osx_app.h"
#include "wrappers/au/au_kind.h"
#include "wrappers/au/audio_unit.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Strova::System
{
// Counts the AU objects configured so far. Nothing here lowers it, so the startup hook does not
// run again when an AU is made after an earlier one has gone.
u32 AU::st_configured = 0;
// An optional hook; it must be set before the first AU is made, since the constructor looks at it
// only while the count is 0.
void (*AU::st_startup)() = nullptr;

namespace
{
// The application object this process's instances share, taken by the first configuration.
bool g_appRetained = false;

// A static object, so its constructor runs while the binary loads, ahead of any call from the
// host. The function Address does nothing; it only supplies an address that lies inside this
// binary.
struct Registration
{
    Registration()
    {
        kPluginHost = {};
        TsCFBundleRegister(AUKind::kBundleIdentifier, reinterpret_cast<const void*>(&Registration::Address));
    }
    static void Address() {}
} g_registration;
} // namespace

// The order matters: the startup hook first, then the application object, then the configuration
// that both Open paths hand to each new AudioUnit. The count goes up last, when all of it is done.
AU::AU()
{
    if (st_startup && st_configured == 0) st_startup();
    OSX::App& app = OSX::App::Acquire();
    Strova::Detail::Retain<OSX::App>(&app);
    g_appRetained = true;
    defaultName = CFStringCreateWithCString(nullptr, "Default", kCFStringEncodingUTF8);
    AudioPlugin::OnConfigure(configuration);
    ++st_configured;
}

AU::~AU()
{
    CFRelease(defaultName);
    defaultName = nullptr;
    if (g_appRetained)
    {
        // Lowered before the release, so the one count taken in the constructor is given back only
        // once.
        g_appRetained = false;
        Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
    }
}

// Each instance holds one count on the shared AU. Each Open needs exactly one Close, also when the
// AudioUnit made after it turns out invalid.
AU& AU::Open()
{
    AU& au = Acquire();
    Strova::Detail::Retain<AU>(&au);
    return au;
}

void AU::Close()
{
    // Tested first, so that a Close with no AU awake does not get as far as Acquire.
    if (!IsAwake()) return;
    Strova::Detail::Release<AU>(&Acquire());
}

namespace
{
// The block a factory hands out: the interface record, then the instance built in place.
struct Block
{
    // Must stay the first member: the host is given the address of head and passes it back as
    // `self`, which the methods cast to Block.
    AudioComponentPlugInInterface head;
    // Null until Open succeeds and again after the instance is destroyed; otherwise it points into
    // storage.
    AudioUnit* unit;
    alignas(AudioUnit) unsigned char storage[sizeof(AudioUnit)];
};

// A method of a block that holds no instance (its Open failed) fails instead of reaching one.
template <class F> OSStatus With(void* self, F call)
{
    // The one place where `self` becomes an instance, used by the methods below that need one. A
    // null block and an empty one get the same error.
    auto* block = static_cast<Block*>(self);
    return block && block->unit ? call(*block->unit) : kAudioUnitErr_FailedInitialization;
}

OSStatus Open(void* self, AudioComponentInstance instance)
{
    auto* block = static_cast<Block*>(self);
    // A second Open on a block in use is refused; building over the living instance would lose it
    // and its count on AU.
    if (!block || block->unit) return kAudioUnitErr_FailedInitialization;
    AU& au = AU::Open();
    auto* unit = ::new (block->storage) AudioUnit(instance, au.configuration);
    if (!unit->IsValid())
    {
        // The instance goes before the AU whose configuration it was made from. As block->unit is
        // still null, later methods fail in With, and Close then only frees the block without a
        // second AU::Close.
        unit->~AudioUnit();
        AU::Close();
        return kAudioUnitErr_FailedInitialization;
    }
    block->unit = unit;
    return 0;
}

// Ends the block as well as the instance, so `self` is dead afterwards. A block whose Open failed
// or was never called is freed here too.
OSStatus Close(void* self)
{
    auto* block = static_cast<Block*>(self);
    if (!block) return 0;
    if (block->unit)
    {
        // Not on the heap: leaving the list frees nothing, the destructor ends it.
        block->unit->Leave();
        block->unit->~AudioUnit();
        block->unit = nullptr;
        AU::Close();
    }
    std::free(block);
    return 0;
}

// Serves both initialize and uninitialize, which have no work of their own here; the instance is
// made ready in Open.
OSStatus Nothing(void*) { return 0; }

OSStatus GetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         UInt32* size, Boolean* writable)
{
    return With(self, [&](AudioUnit& unit) { return unit.GetPropertyInfo(id, scope, element, size, writable); });
}
OSStatus GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                     UInt32* size)
{
    return With(self, [&](AudioUnit& unit) { return unit.GetProperty(id, scope, element, data, size); });
}
OSStatus SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                     const void* data, UInt32 size)
{
    return With(self, [&](AudioUnit& unit) { return unit.SetProperty(id, scope, element, data, size); });
}
// Scope and element are not passed on: a parameter is found by its id alone. SetParameter does the
// same.
OSStatus GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement,
                      AudioUnitParameterValue* value)
{
    return With(self, [&](AudioUnit& unit) { return unit.GetParameter(id, value); });
}
OSStatus SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement,
                      AudioUnitParameterValue value, UInt32 offset)
{
    return With(self, [&](AudioUnit& unit) { return unit.SetParameter(id, value, offset); });
}
OSStatus Reset(void* self, AudioUnitScope, AudioUnitElement) { return With(self, [&](AudioUnit& unit) { return unit.Reset(); }); }
OSStatus AddPropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc procedure,
                             void* userData)
{
    return With(self, [&](AudioUnit& unit) { return unit.AddPropertyListener(id, procedure, userData); });
}
// The procedure and the user data are not passed on; the id alone selects what is removed.
OSStatus RemovePropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc, void*)
{
    return With(self, [&](AudioUnit& unit) { return unit.RemovePropertyListener(id); });
}
OSStatus Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus, UInt32 frames,
                AudioBufferList* data)
{
    return With(self, [&](AudioUnit& unit) { return unit.Render(flags, time, bus, frames, data); });
}
// Serves both adding and removing, which share a signature; the callback is not kept.
OSStatus RenderNotify(void*, AURenderCallback, void*) { return 0; }
OSStatus ScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 count)
{
    return With(self, [&](AudioUnit& unit) { return unit.ScheduleParameters(events, count); });
}
OSStatus MIDIEvent(void* self, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset)
{
    return With(self, [&](AudioUnit& unit) { return unit.MIDIEvent(status, data1, data2, offset); });
}

// The cast drops the signature, and the host calls with the one its selector prescribes. The
// compiler therefore cannot catch a parameter of the functions above that is changed or moved.
template <class F> AudioComponentMethod Method(F function) { return reinterpret_cast<AudioComponentMethod>(function); }

// Takes no block, so the answer is the same for each instance and does not depend on Open. Null
// tells the host that a selector is not supported.
AudioComponentMethod Lookup(SInt16 selector)
{
    switch (selector)
    {
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect: return Method(&Nothing);
    case kAudioUnitGetPropertyInfoSelect: return Method(&GetPropertyInfo);
    case kAudioUnitGetPropertySelect: return Method(&GetProperty);
    case kAudioUnitSetPropertySelect: return Method(&SetProperty);
    case kAudioUnitGetParameterSelect: return Method(&GetParameter);
    case kAudioUnitSetParameterSelect: return Method(&SetParameter);
    case kAudioUnitResetSelect: return Method(&Reset);
    case kAudioUnitAddPropertyListenerSelect: return Method(&AddPropertyListener);
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect: return Method(&RemovePropertyListener);
    case kAudioUnitRenderSelect: return Method(&Render);
    case kAudioUnitAddRenderNotifySelect:
    case kAudioUnitRemoveRenderNotifySelect: return Method(&RenderNotify);
    case kAudioUnitScheduleParametersSelect: return Method(&ScheduleParameters);
    case kMusicDeviceMIDIEventSelect: return Method(&MIDIEvent);
    default: return nullptr;
    }
}

// This list stands apart from the switches in Lookup and AudioUnitEntry: a selector added there is
// not announced to the host until its number is here too.
bool CanDo(long selector)
{
    switch (selector)
    {
    case -4: case -3: case -2: case -1: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10:
    case 11: case 14: case 17: case 257:
        return true;
    default:
        return false;
    }
}

// Slot 0 holds the component instance, so a call's own arguments start at 1. The C-style cast
// serves pointers and integers alike and cuts an integer to the width of T.
template <class T> T Arg(const ComponentParameters* p, int index) { return (T)(p->params[index]); }
} // namespace
} // namespace Strova::System

using namespace Strova::System;

extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface*
AudioUnitFactory(const AudioComponentDescription*)
{
    // calloc's zeroes make `unit` null, the state that Open and With test for. The instance is
    // built only when the host calls Open; the block then belongs to the host until Close frees
    // it.
    auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block)));
    if (!block) return nullptr;
    block->head = {&Strova::System::Open, &Strova::System::Close, &Lookup, nullptr};
    return &block->head;
}

// One function takes all calls, told apart by p->what. `storage` is what
// SetComponentInstanceStorage last kept for the instance, null before a successful open. The first
// switch answers what needs no AudioUnit, the second the rest.
extern "C" __attribute__((visibility("default"))) ComponentResult AudioUnitEntry(ComponentParameters* p, void* storage)
{
    if (!p) return badComponentSelector;
    auto* unit = static_cast<Strova::System::AudioUnit*>(storage);
    const auto instance = Arg<ComponentInstance>(p, 0);
    switch (p->what)
    {
    case kComponentOpenSelect:
    {
        AU& au = AU::Open();
        // Unlike the factory's instance, this one is on the heap and counted: the Retain takes the
        // count that the Release on failure or on close gives back.
        auto* made = new (*Strova::Detail::kStandardAllocator) Strova::System::AudioUnit(instance, au.configuration);
        Strova::Detail::Retain<Strova::System::AudioUnit>(made);
        if (!made->IsValid())
        {
            // The storage was not set, so a close that follows finds no unit and does not call
            // AU::Close a second time.
            made->Leave();
            Strova::Detail::Release<Strova::System::AudioUnit>(made);
            AU::Close();
            return kAudioUnitErr_FailedInitialization;
        }
        SetComponentInstanceStorage(instance, made);
        return 0;
    }
    case kComponentCloseSelect:
        if (unit)
        {
            // Cleared before the unit is released, so the host's storage does not hold a pointer
            // to an object that has gone.
            SetComponentInstanceStorage(instance, nullptr);
            unit->Leave();
            Strova::Detail::Release<Strova::System::AudioUnit>(unit);
            AU::Close();
        }
        return 0;
    // SInt16 keeps the sign, so a low half of 0xFFFF becomes -1 and matches the negative cases in
    // CanDo.
    case kComponentCanDoSelect: return CanDo(Arg<SInt16>(p, 1)) ? 1 : 0;
    case kComponentVersionSelect: return 0x10000;
    case kAudioUnitInitializeSelect:
    case kAudioUnitUninitializeSelect:
    case kAudioUnitAddRenderNotifySelect:
    case kAudioUnitRemoveRenderNotifySelect: return 0;
    default: break;
    }
    if (!unit) return badComponentSelector;
    switch (p->what)
    {
    case kAudioUnitGetPropertyInfoSelect:
        return unit->GetPropertyInfo(Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), Arg<UInt32>(p, 3), Arg<UInt32*>(p, 4),
                                     Arg<Boolean*>(p, 5));
    case kAudioUnitGetPropertySelect:
        return unit->GetProperty(Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), Arg<UInt32>(p, 3), Arg<void*>(p, 4),
                                 Arg<UInt32*>(p, 5));
    case kAudioUnitSetPropertySelect:
        return unit->SetProperty(Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), Arg<UInt32>(p, 3), Arg<const void*>(p, 4),
                                 Arg<UInt32>(p, 5));
    case kAudioUnitGetParameterSelect:
        // Slots 2 and 3 carry scope and element, which are skipped; the value pointer is in slot
        // 4.
        return unit->GetParameter(Arg<UInt32>(p, 1), Arg<AudioUnitParameterValue*>(p, 4));
    case kAudioUnitSetParameterSelect:
    {
        // A float argument travels as its bits.
        const auto bits = Arg<UInt32>(p, 4);
        // The bits are copied, not converted: 0.5 arrives as 0x3F000000, which a numeric
        // conversion would turn into 1056964608.
        float value;
        std::memcpy(&value, &bits, 4);
        return unit->SetParameter(Arg<UInt32>(p, 1), value, Arg<UInt32>(p, 5));
    }
    case kAudioUnitResetSelect: return unit->Reset();
    case kAudioUnitAddPropertyListenerSelect:
        return unit->AddPropertyListener(Arg<UInt32>(p, 1), Arg<AudioUnitPropertyListenerProc>(p, 2), Arg<void*>(p, 3));
    case kAudioUnitRemovePropertyListenerSelect:
    case kAudioUnitRemovePropertyListenerWithUserDataSelect: return unit->RemovePropertyListener(Arg<UInt32>(p, 1));
    case kAudioUnitRenderSelect:
        return unit->Render(Arg<AudioUnitRenderActionFlags*>(p, 1), Arg<const AudioTimeStamp*>(p, 2), Arg<UInt32>(p, 3),
                            Arg<UInt32>(p, 4), Arg<AudioBufferList*>(p, 5));
    case kAudioUnitScheduleParametersSelect:
        return unit->ScheduleParameters(Arg<const AudioUnitParameterEvent*>(p, 1), Arg<UInt32>(p, 2));
    case kMusicDeviceMIDIEventSelect:
        return unit->MIDIEvent(Arg<UInt32>(p, 1), Arg<UInt32>(p, 2), Arg<UInt32>(p, 3), Arg<UInt32>(p, 4));
    default:
        return badComponentSelector;
    }
}
