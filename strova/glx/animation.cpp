/*
 * Runs scenes from the desktop clock through a member-function pointer that serves as each scene's
 * state. Playing a scene files it with the global player and restarts it; from then on Tick calls
 * its current step and drops the scene once that step answers false. Starting a scene picks either
 * the clocked step or the skipping one, and the skipping one replaces itself with a step that just
 * answers false. PlayList and Multi are scenes too, and drive their children through the same
 * Reset and Process calls.
 */
#include "strova/glx/animation.h"

#include "strova/glx/desktop.h"
#include "strova/glx/library.h"

namespace Strova::RAZ
{
u8 AnimationScope::st_enabled = 1;
u32 Detail::GlobalPlayer::st_nactive = 0;

const ObjectClass Animation::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Animation>::value,
                                         "RAZ::Animation", Key("RAZ::Animation"));
const ObjectClass PlayList::kObjectType(&Animation::kObjectType, &RunTimeTypeIndex<PlayList>::value, "PlayList",
                                        Key("PlayList"));
const ObjectClass Multi::kObjectType(&Animation::kObjectType, &RunTimeTypeIndex<Multi>::value, "Multi", Key("Multi"));


namespace
{
// Keeps a scene alive for the length of a call that may drop the last outside holder.
struct Hold
{
    explicit Hold(Animation& s) : scene(s) { Strova::Detail::Retain<Animation>(&scene); }
    ~Hold() { Strova::Detail::Release<Animation>(&scene); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Animation& scene;
};

Animation& NullScene() { return *Strova::Detail::NullInstance<Animation>::instance; }
} // namespace

Animation::Animation() : process(&Animation::Begin) { m_class = &kObjectType; }

bool Animation::Begin(float dt)
{
    Hold hold(*this);
    // The switch is read here and in Reset, not per step, so changing it leaves a running scene's
    // step alone until the scene is restarted.
    process = kOnProcess[AnimationScope::st_enabled ? 1 : 0];
    OnBegin();
    return (this->*process)(dt);
}

// The step's answer is dropped: a scene that finishes during the restart is noticed by its owner
// at the next Process.
void Animation::Reset()
{
    Hold hold(*this);
    process = kOnProcess[AnimationScope::st_enabled ? 1 : 0];
    OnBegin();
    (this->*process)(0.0f);
}

template <> bool Animation::Skip<false>(float) { return false; }

template <> bool Animation::Skip<true>(float)
{
    Hold hold(*this);
    OnSkip();
    process = &Animation::Skip<false>;
    return false;
}


// The cast picks the one-argument OnClock among the overloads; calls through the pointer still
// dispatch virtually.
const Animation::Step Animation::kOnProcess[2] = {&Animation::Skip<true>,
                                                  static_cast<Step>(&Animation::OnClock)};

void Animation::Play()
{
    // Activated first, so the player already holds the scene while its hooks run.
    library->player.Activate(*this);
    Reset();
}

// Tick refreshes the count at its end, so a scene just played is not in it yet.
u32& Animation::GetNumActive() { return Detail::GlobalPlayer::st_nactive; }

void AbstractSceneContainer::AddScene(Animation& scene)
{
    scenes.Push(Reference<Animation>(&scene));
    first = scenes[0].Get();
    OnAddScene(scene);
}

void AbstractSceneContainer::Clear()
{
    for (u32 i = scenes.GetSize(); i-- > 0;)
        scenes.Remove(i);
    first = nullptr;
    OnClear();
}

// The null scene stands in for "none", so current can be processed without a null test.
PlayList::PlayList() : current(&NullScene()) { m_class = &kObjectType; }

void PlayList::OnClear() { current = &NullScene(); }

s32 PlayList::Find(const Animation& scene) const
{
    for (u32 i = 0; i < scenes.GetSize(); ++i)
        if (scenes[i].Get() == &scene) return static_cast<s32>(i);
    return -1;
}

void PlayList::OnBegin()
{
    if (scenes.GetSize() == 0) return;
    current = scenes[0];
    current->Reset();
}

bool PlayList::OnClock(float dt)
{
    if (current->Process(dt)) return true;
    const s32 at = Find(*current);
    u32 next;
    // Reached when current is not in the list, for instance after a hook cleared it during
    // Process.
    if (at < 0)
    {
        current = &NullScene();
        return false;
    }
    // With three scenes, finishing index 0 moves on to 1; finishing index 2 gives 2 + 1 == 3,
    // which ends the list or wraps to 0. The next scene starts with a step of 0, not with this
    // tick's dt.
    if (static_cast<u32>(at) + 1 == scenes.GetSize())
    {
        if (!loop)
        {
            current = &NullScene();
            return false;
        }
        next = 0;
    }
    else
        next = static_cast<u32>(at) + 1;
    current = scenes[next];
    current->Reset();
    return true;
}

void PlayList::OnSkip()
{
    // With the switch at 0, each Reset below skips its scene to the end. OnBegin has already done
    // so for scene 0, so of three scenes the loop handles 1 and 2; it ignores the loop flag and
    // therefore ends.
    AnimationScope still(false);
    for (s32 at = Find(*current); at >= 0 && static_cast<u32>(at) + 1 < scenes.GetSize(); at = Find(*current))
    {
        current = scenes[static_cast<u32>(at) + 1];
        current->Reset();
    }
    current = &NullScene();
}

Multi::Multi() { m_class = &kObjectType; }

void Multi::OnBegin()
{
    for (u32 i = 0; i < scenes.GetSize(); ++i)
        scenes[i]->Reset();
}

bool Multi::OnClock(float dt)
{
    bool running = false;
    // Process stands left of the ||, so every child is stepped even when an earlier one is still
    // running. A child that has finished keeps being called until all have.
    for (u32 i = 0; i < scenes.GetSize(); ++i)
        running = scenes[i]->Process(dt) || running;
    return running;
}

void Multi::OnSkip()
{
    for (u32 i = 0; i < scenes.GetSize(); ++i)
        scenes[i]->Process(1.0f);
}

Address SceneAddress(Key key) { return Address(RunTimeTypeIndex<Animation>::value, key); }

void Play(RAZ::Object& object, Key key, Animation& scene)
{
    // The store's temporary hold is the one count of a scene taken atomically.
    scene.RetainAtomic();
    Reference<Strova::Object> stored(&scene);
    scene.ReleaseAtomic();
    // Stored before playing: Tick drops a scene that has fewer than two holders, and this is the
    // one besides the player.
    object.OnStoreObject(SceneAddress(key), std::move(stored));
    scene.Play();
}

// If nobody else holds the scene, the player finds itself the last holder at its next tick and
// lets go.
void Stop(RAZ::Object& object, Key key) { object.OnRemoveObject(SceneAddress(key)); }

namespace Detail
{
GlobalPlayer::GlobalPlayer()
{
    // Built idle: the listener joins the desktop clock on the first Play.
    listener = [this](float dt) { Tick(dt); };
}

GlobalPlayer::~GlobalPlayer() { Shutdown(); }

void GlobalPlayer::Shutdown()
{
    // GetList is null while the listener is not attached, so a shutdown when idle skips this.
    if (auto* signal = listener.GetList()) signal->Detach(listener);
    for (u32 i = active.GetSize(); i-- > 0;)
        active.Remove(i);
    Clear();
}

void GlobalPlayer::Activate(Animation& scene)
{
    // Always moved to the front, so that scenes step before later clock listeners.
    Core::desktop->clockSignal.Prepend(listener);
    active.Retrieve(&scene) = Reference<Animation>(&scene);
    // Started inside a tick: stepped from the next tick on.
    scene.tick = ticking ? tickCount : tickCount - 1;
}

void GlobalPlayer::Tick(float dt)
{
    ++tickCount;
    ticking = true;
    // Walked by identity, from the highest: hooks may start scenes, which moves the entries.
    u32 next = active.GetSize();
    while (next-- > 0)
    {
        Animation* scene = active.GetKey(next);
        // A scene started during tick 8 carries 8 and waits for tick 9; one started between ticks
        // 7 and 8 carries 6 and is stepped in 8.
        if (scene->tick != tickCount)
        {
            // Only the player holds it: nobody wants it any more.
            if (scene->GetRetainCount() < 2 || !scene->Process(dt))
            {
                // Searched again, because Process may have shifted or removed the entry.
                const s32 at = active.Search(scene);
                if (at >= 0) active.Remove(static_cast<u32>(at));
            }
        }
        // Continues below this scene's key whether or not its entry is still there: after the
        // highest of three, the bound is 2 and the next index 1. The pointer serves only as a key
        // here, since the scene may be gone.
        next = active.LowerBound(scene);
    }
    ticking = false;
    st_nactive = active.GetSize();
    if (active.GetSize() == 0)
        if (auto* signal = listener.GetList()) signal->Detach(listener);
}
} // namespace Detail
} // namespace Strova::RAZ
