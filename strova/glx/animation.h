#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"

namespace Strova::RAZ
{
class Object;

// The global switch: while it is 0 every scene that starts completes at once. Code that must
// not animate holds a scope with false; the scope restores the saved value when it ends.
class AnimationScope
{
public:
    explicit AnimationScope(bool enabled) : m_saved(st_enabled) { st_enabled = enabled ? 1 : 0; }
    ~AnimationScope() { st_enabled = m_saved; }
    AnimationScope(const AnimationScope&) = delete;
    AnimationScope& operator=(const AnimationScope&) = delete;

    static u8 st_enabled;

private:
    u8 m_saved;
};

// A scene: advanced once per desktop clock tick by the global player until its process step
// answers false. Main thread only.
class Animation : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    static constexpr bool kCountsPlainly = true;

    using Step = bool (Animation::*)(float dt);

    Animation();

    virtual void OnBegin() {}
    // One step of the running scene; false once it has finished.
    virtual bool OnClock(float dt) = 0;
    // Brings the scene to its end state at once.
    virtual void OnSkip() = 0;
    virtual void OnBegin(RAZ::Object&) {}
    virtual bool OnClock(RAZ::Object&, float) { return false; }
    virtual void OnSkip(RAZ::Object&) {}

    // The first step: picks the step by the switch, starts the scene and runs that step.
    bool Begin(float dt);
    // Restarts the scene now with one step of dt 0.
    void Reset();
    template <bool kFirst> bool Skip(float dt);
    // Hands the scene to the global player and starts it.
    void Play();

    bool Process(float dt) { return (this->*process)(dt); }

    static u32& GetNumActive();

    // By the enabled switch: 0 skips, 1 clocks.
    static const Step kOnProcess[2];

    Step process;
    // The player's tick in which the scene was last started.
    u32 tick = 0;
};

// The appendable list of scenes shared by the two containers and the player.
class AbstractSceneContainer
{
public:
    virtual ~AbstractSceneContainer() = default;
    virtual void OnClear() {}
    virtual void OnAddScene(Animation& scene) = 0;

    void AddScene(Animation& scene);
    void Clear();
    u32 GetNumScenes() const { return scenes.GetSize(); }

    Array<Reference<Animation>> scenes;
    // Kept up to date on every append; nothing reads it.
    Animation* first = nullptr;
};

// Plays its scenes one after the other, optionally in a loop.
class PlayList : public Animation, public AbstractSceneContainer
{
public:
    static const ObjectClass kObjectType;

    PlayList();

    void EnableLoop(bool enable) { loop = enable; }
    void OnClear() override;
    void OnAddScene(Animation&) override {}
    void OnBegin() override;
    bool OnClock(float dt) override;
    void OnSkip() override;

    Reference<Animation> current;
    bool loop = false;

private:
    s32 Find(const Animation& scene) const;
};

// Plays its scenes side by side; finished when all have finished.
class Multi : public Animation, public AbstractSceneContainer
{
public:
    static const ObjectClass kObjectType;

    Multi();

    void OnAddScene(Animation&) override {}
    void OnBegin() override;
    bool OnClock(float dt) override;
    void OnSkip() override;
};

// Stores the scene on the object under (type of Animation, key), releasing what was there, and
// plays it.
void Play(RAZ::Object& object, Key key, Animation& scene);
// Removes the object's scene under the key; calls nothing on the scene.
void Stop(RAZ::Object& object, Key key);
Address SceneAddress(Key key);

namespace Detail
{
// Answers finished at once and skips to nothing: stands for "no scene".
class NullScene : public Animation
{
public:
    bool OnClock(float) override { return false; }
    void OnSkip() override {}
    void OnDelete() const override {}
};

// The one player, owned by the library: steps the active scenes on the desktop clock and
// listens to the clock only while it has some.
class GlobalPlayer : public AbstractSceneContainer
{
public:
    GlobalPlayer();
    ~GlobalPlayer() override;
    GlobalPlayer(const GlobalPlayer&) = delete;
    GlobalPlayer& operator=(const GlobalPlayer&) = delete;

    void OnAddScene(Animation&) override {}
    void Activate(Animation& scene);
    void Tick(float dt);
    // Releases every active scene and leaves the clock.
    void Shutdown();

    Sequence<Animation*, Reference<Animation>, StandardCompare, false> active;
    SignalListener<float> listener;
    u32 tickCount = 0;
    bool ticking = false;

    static u32 st_nactive;
};
} // namespace Detail
} // namespace Strova::RAZ
