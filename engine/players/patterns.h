#pragma once
#include "strova/core/object.h"

namespace Tessaline::Engine
{
// The pattern list of a player (the event player, the audio deck), declared in its object
// store (Quib::DeclareInterface). Lengths are in ticks. Main thread.
class iPatterns
{
public:
    virtual Strova::u32 GetNumItem() const = 0;
    virtual const Strova::Object& operator[](Strova::u32 index) const = 0;
    virtual void Add() = 0;
    virtual void Remove(Strova::u32 index) = 0;
    virtual void Reorder(Strova::u32 from, Strova::u32 to) = 0;
    virtual void EnableSongMode(bool enable) = 0;
    virtual bool SongModeEnabled() const = 0;
    virtual void SetCurrent(Strova::u32 index) = 0;
    virtual Strova::u32 GetCurrent() const = 0;
    virtual Strova::u32 GetLength(Strova::u32 index) const = 0;

protected:
    ~iPatterns() = default;
};
} // namespace Tessaline::Engine
