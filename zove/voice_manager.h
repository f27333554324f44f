#pragma once
#include "strova/core/array.h"
#include "strova/core/list.h"

#include <array>
#include <new>
#include <utility>
#include <xmmintrin.h>

namespace Zove
{
// What every engine's voice block starts with: four voices, one per lane of its vectors.
class VoiceManagerBase
{
public:
    class AbstractVoiceBlock;
    using TrackedList = Strova::ListPolicy<false, true>;

    // One lane of one block; on the voice list while the lane plays.
    class VoiceRef : public Strova::Item<VoiceRef, TrackedList>
    {
    public:
        AbstractVoiceBlock* block = nullptr;
        Strova::u32 lane = 0;
    };
    using VoiceList = Strova::List<VoiceRef, TrackedList>;

    class AbstractVoiceBlock : public Strova::Item<AbstractVoiceBlock, TrackedList>
    {
    public:
        AbstractVoiceBlock()
        {
            for (Strova::u32 i = 0; i < 4; ++i)
            {
                voices[i].block = this;
                voices[i].lane = i;
            }
        }
        ~AbstractVoiceBlock() override = default;

        // The sign bits of the four lanes: bit i set while lane i plays.
        Strova::u32 GetMask() const { return static_cast<Strova::u32>(_mm_movemask_ps(_mm_load_ps(reinterpret_cast<const float*>(activeMask)))); }
        void SetLane(Strova::u32 lane, bool active) { activeMask[lane] = active ? 0xFFFFFFFFu : 0u; }
        bool Plays(Strova::u32 lane) const { return activeMask[lane] != 0; }

        VoiceRef voices[4];
        Strova::u32 ownerKey = 0;
        alignas(16) Strova::u32 activeMask[4] = {0, 0, 0, 0};
    };
    using BlockList = Strova::List<AbstractVoiceBlock, TrackedList>;

    // The lowest free lane of a 4-bit mask of playing lanes.
    static constexpr Strova::u8 kFree[16] = {0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4};

    static void PushFront(BlockList& list, AbstractVoiceBlock& block)
    {
        list.Append(block);
        block.SetIndex(0);
    }
};

// A fixed pool of voice blocks of an engine's type T. T derives from AbstractVoiceBlock and
// gives OnEndLane(lane) (reset the lane, release what it holds) and OnLanePlays(lane).
// Allocate runs on the main thread before the audio thread can reach the manager; everything
// else belongs to the audio thread and never allocates.
template <class T> class VoiceManager : public VoiceManagerBase
{
public:
    VoiceManager() = default;
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;
    ~VoiceManager() { m_dealloc(*this); }

    // False, changing nothing, for a count of 0: a pool needs at least one block.
    bool Allocate(Strova::u16 maximum)
    {
        if (maximum == 0) return false;
        m_dealloc(*this);
        ringSize = (maximum + 3u) & ~3u;
        blockCount = ringSize / 4;
        storage = static_cast<T*>(::operator new(sizeof(T) * blockCount, std::align_val_t(alignof(T))));
        for (Strova::u32 i = 0; i < blockCount; ++i)
            PushFront(freeList, *::new (storage + i) T());
        m_dealloc = &Dealloc;
        ring.SetSize(0);
        ring.SetSize(ringSize);
        for (VoiceRef*& entry : ring)
            entry = &freeList.GetLast()->voices[0];
        activeCount = 0;
        startCounter = 0;
        return true;
    }

    // The lane to start for an owner: a free lane of one of its blocks with the key, else a
    // free block, else the block of the oldest start, whose voices all end. Null only when
    // nothing was allocated.
    VoiceRef* AcquireVoice(BlockList& owner, Strova::u32 key)
    {
        if (ringSize == 0) return nullptr;
        const Strova::u32 slot = startCounter % ringSize;
        ++startCounter;
        VoiceRef* chosen = nullptr;
        for (AbstractVoiceBlock* block = owner.GetLast(); block; block = block->GetPrev())
        {
            if (block->ownerKey != key) continue;
            const Strova::u32 lane = kFree[block->GetMask()];
            if (lane == 4) continue;
            chosen = &block->voices[lane];
            block->SetLane(lane, true);
            ++activeCount;
            break;
        }
        if (!chosen)
        {
            AbstractVoiceBlock* block = freeList.GetFirst();
            if (!block)
            {
                block = ring[startCounter % ringSize]->block;
                End(*block);
            }
            block->Leave();
            PushFront(owner, *block);
            block->ownerKey = key;
            block->SetLane(0, true);
            ++activeCount;
            chosen = &block->voices[0];
        }
        ring[slot] = chosen;
        voices.Append(*chosen);
        chosen->SetIndex(0);
        return chosen;
    }

    // Ends every playing lane of a block, which is then free of voices.
    void End(AbstractVoiceBlock& block)
    {
        for (Strova::u32 lane = 0; lane < 4; ++lane)
        {
            if (!block.Plays(lane)) continue;
            static_cast<T&>(block).OnEndLane(lane);
            block.SetLane(lane, false);
            --activeCount;
            block.voices[lane].Leave();
        }
    }

    // The activity pass of one block, specialised for the lanes that were playing.
    template <bool kListed> struct ProcessActivity
    {
        template <bool k0, bool k1, bool k2, bool k3> static Strova::u32 Call(VoiceManager& manager, AbstractVoiceBlock& block)
        {
            constexpr bool kLanes[4] = {k0, k1, k2, k3};
            Strova::u32 playing = 0;
            for (Strova::u32 lane = 0; lane < 4; ++lane)
            {
                if (!kLanes[lane]) continue;
                if (static_cast<T&>(block).OnLanePlays(lane))
                {
                    playing |= 1u << lane;
                    continue;
                }
                static_cast<T&>(block).OnEndLane(lane);
                block.SetLane(lane, false);
                --manager.activeCount;
                if constexpr (kListed) block.voices[lane].Leave();
            }
            if (playing) return playing;
            block.Leave();
            PushFront(manager.freeList, block);
            return 0;
        }

        using Function = Strova::u32 (*)(VoiceManager&, AbstractVoiceBlock&);
        template <std::size_t... I> static constexpr std::array<Function, 16> Bind(std::index_sequence<I...>)
        {
            return {&Call<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0>...};
        }
        static constexpr std::array<Function, 16> CallBinder = Bind(std::make_index_sequence<16>());

        // The mask of lanes still playing; 0 when the block went back to the pool.
        static Strova::u32 Run(VoiceManager& manager, AbstractVoiceBlock& block)
        {
            const Strova::u32 mask = block.GetMask();
            return mask ? CallBinder[mask](manager, block) : 0;
        }
    };

    static void Dealloc(VoiceManager& manager)
    {
        for (Strova::u32 i = manager.blockCount; i-- > 0;)
        {
            T& block = manager.storage[i];
            manager.End(block);
            block.Leave();
            block.~T();
        }
        ::operator delete(manager.storage, std::align_val_t(alignof(T)));
        manager.m_dealloc = &NullDealloc;
        manager.blockCount = 0;
        manager.ringSize = 0;
        manager.storage = nullptr;
        manager.startCounter = 0;
    }
    static void NullDealloc(VoiceManager&) {}

    Strova::u32 blockSize = sizeof(T);
    T* storage = nullptr;
    Strova::u32 blockCount = 0;
    Strova::u32 ringSize = 0;
    Strova::Array<VoiceRef*> ring;
    BlockList freeList;
    Strova::u32 activeCount = 0;
    Strova::u32 startCounter = 0;
    // Playing lanes, the most recent start first.
    VoiceList voices;

private:
    void (*m_dealloc)(VoiceManager&) = &NullDealloc;
};
} // namespace Zove
