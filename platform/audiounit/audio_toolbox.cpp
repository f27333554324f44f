/*
 * Keeps two process-wide tables, one from component instance to its storage pointer and one from
 * class name to view factory, behind a single mutex, and reports changes and parameter events to
 * optional hooks.
 */
#include "platform/audiounit/audio_unit.h"

#include <map>
#include <mutex>
#include <string>

namespace
{
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}
std::map<ComponentInstance, void*>& Storage()
{
    // Allocated and not freed, so the table still works for code that runs during static
    // destruction.
    static auto* storage = new std::map<ComponentInstance, void*>;
    return *storage;
}
std::map<std::string, const TsViewFactory*>& Classes()
{
    static auto* classes = new std::map<std::string, const TsViewFactory*>;
    return *classes;
}
} // namespace

extern "C" {
TsAudioUnitHooks& TsGetAudioUnitHooks()
{
    // The hook pointers are read without the lock, so set them before other threads make calls.
    static TsAudioUnitHooks hooks;
    return hooks;
}

// No listener of our own exists on Linux: the event goes to the recording hook alone.
OSStatus AUEventListenerNotify(AUEventListenerRef, void*, const AudioUnitEvent* event)
{
    if (!event) return -50;
    if (auto hook = TsGetAudioUnitHooks().eventNotified) hook(*event);
    return 0;
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage)
{
    {
        std::lock_guard<std::mutex> hold(Lock());
        // A null pointer removes the entry, after which the getter returns null.
        if (storage)
            Storage()[instance] = storage;
        else
            Storage().erase(instance);
    }
    // Called after the lock is released: the mutex is not recursive, and a hook may call back into
    // these functions.
    if (auto hook = TsGetAudioUnitHooks().storageSet) hook(instance, storage);
}

void* GetComponentInstanceStorage(ComponentInstance instance)
{
    std::lock_guard<std::mutex> hold(Lock());
    auto found = Storage().find(instance);
    return found == Storage().end() ? nullptr : found->second;
}

void TsRegisterClass(const char* name, const TsViewFactory* factory)
{
    if (!name) return;
    {
        std::lock_guard<std::mutex> hold(Lock());
        // Registering a name again replaces its factory. The table keeps the pointer alone, so the
        // factory must outlive its entry.
        Classes()[name] = factory;
    }
    if (auto hook = TsGetAudioUnitHooks().classRegistered) hook(name, factory);
}

void TsUnregisterClass(const char* name)
{
    if (!name) return;
    std::lock_guard<std::mutex> hold(Lock());
    Classes().erase(name);
}

const TsViewFactory* TsLookupClass(const char* name)
{
    if (!name) return nullptr;
    std::lock_guard<std::mutex> hold(Lock());
    auto found = Classes().find(name);
    return found == Classes().end() ? nullptr : found->second;
}
}
