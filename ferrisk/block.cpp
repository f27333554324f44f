/*
 * Renders the engine's audio one block at a time and handles the events that fall inside it.
 * OnPrepare checks whether the input connection has changed and hands over to OnProcess, and both
 * end in Block. Block takes parameter changes and requests, merges the incoming events with its
 * own clock ticks and grain starts, then walks that stream, rendering up to each event before
 * calling its handler. The note handlers keep the key state and the chord memory, from which each
 * sounding grain takes its next note. Retrigger requests and replacement event streams come in
 * through atomics, taken at the start of a block.
 */
#include "strova/system/base/atomic.h"
#include "ferrisk/engine_impl.h"

#include <algorithm>
#include <cmath>

namespace Ferrisk
{
using Strova::s32;
using Strova::u32;
using Strova::u8;
using Private = EngineImpl::Private;

void Private::OnPrepare(Tessaline::Engine::iComponent::ProcessInfo& info)
{
    auto& e = static_cast<EngineImpl&>(*info.module);
    const auto& input = static_cast<const Zove::EventStream&>(*info.inputs[0]);
    if (input.GetUID() != e.inputStreamId)
    {
        // A new connection: every key counts as released.
        e.inputStreamId = input.GetUID();
        // heldCount has to match the flags in keyDown, so both are cleared together. The chord's
        // notes stay, so grains that follow still have pitches to take.
        for (u8& down : e.chord.keyDown)
            down = 0;
        e.chord.heldCount = 0;
        ++e.chord.generation;
        e.releasedFlag = 1;
    }
    info.process = &OnProcess;
    OnProcess(info);
}

void Private::OnProcess(Tessaline::Engine::iComponent::ProcessInfo& info)
{
    auto& e = static_cast<EngineImpl&>(*info.module);
    const auto& input = static_cast<const Zove::EventStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    // The smaller of the two counts keeps the writes inside the output buffers.
    Block(e, std::min(info.frames, out.frames), input, out.left, out.right);
}

void Private::Block(EngineImpl& e, u32 frames, const Zove::EventStream& input, float* left, float* right)
{
    // The changed byte names the sections whose parameters moved since the last block.
    if (const u8 changed = e.parameters->GetStorage().TakeChanged()) kUpdateParameters[changed](e);
    // A running count, not a flag: several requests between two blocks lead to one restart. The
    // acquire pairs with the release in Retrigger.
    const u32 requests = Strova::System::AtomicLoad(e.retriggerRequests, Strova::System::kAcquire);
    if (requests != e.retriggersTaken)
    {
        e.retriggersTaken = requests;
        e.RestartClock();
    }
    e.outLeft = left;
    e.outRight = right;
    // A larger stream from the last refresh, once the main thread has freed the one before.
    if (!Strova::System::AtomicLoad(e.retiredEvents, Strova::System::kAcquire))
        if (Zove::EventStream* larger = Strova::System::AtomicExchange(e.pendingEvents, nullptr, Strova::System::kAcquireRelease))
        {
            // The extra reference keeps the old stream alive when e.events lets go of it, so it
            // isn't freed on this thread; that reference passes on through retiredEvents. The one
            // that came with pendingEvents is dropped once e.events holds the new stream.
            Zove::EventStream* old = e.events.Get();
            Strova::Detail::Retain<Zove::EventStream>(old);
            e.events = larger;
            Strova::Detail::Release<Zove::EventStream>(larger);
            Strova::System::AtomicStore(e.retiredEvents, old, Strova::System::kRelease);
        }
    Zove::EventStream& own = *e.events;
    own.OnClear();
    for (u32 i = 0; i < input.GetCount(); ++i)
        own.Insert(input.Get(i));
    // Grains sound without gate mode, while a key is held, and after the last release until the
    // level falls to 0.001, or -60 dB.
    e.triggerActive = (!e.Gate() || !e.releasedFlag || e.level > 0.001f) ? 1 : 0;
    e.handlers[kEventGrain] = kProcessGrainTrigger[e.triggerActive];

    // The grain clock; until the rate is known a tick has no length and there is no clock.
    if (e.tickInterval > 0.0f)
    {
        const float n = float(frames);
        float t = e.ticksToNext;
        u32 p0 = 0;
        // grainPhase is the number of frames to the next grain, counted from the start of the
        // span. With phase 100, interval 1200 and a span of 1500, grains land at 100 and 1300 and
        // the phase carries over as 1000. The loop ends only if the interval is above zero, which
        // the lower clamp on the spacing provides for.
        auto grains = [&e, &own](u32 from, u32 span)
        {
            while (e.grainPhase < float(span))
            {
                // Event times have 16 bits, so a block has to stay below 65536 frames.
                own.Insert(Zove::ControlEvent(kEventGrain, Strova::u16(from + u32(e.grainPhase)), 0, 0, e.grainSpacing));
                e.grainPhase += e.grainInterval;
            }
            e.grainPhase -= float(span);
        };
        while (t < n)
        {
            // t keeps its fraction so that ticks don't drift: an interval of 32.5 gives frames 0,
            // 32, 65 and 97. The schedule is laid out before any event is handled, so all ticks in
            // a block read the same modulation.
            const u32 p1 = u32(t);
            const float x = e.Row(2) + e.Value(kSpace);
            // The cube gives fine control over short spacings: with the cycle at 0, x = 0 gives
            // 0.025 s, 0.5 gives about 0.147 s and 1 gives 1 s.
            float s = (0.975f * x * x * x + 0.025f) * (1.0f + 2.0f * e.CycleOut(0));
            s = Clamp(s, 0.025f, 1.0f);
            e.grainSpacing = s;
            e.grainInterval = e.sampleRate * s;
            grains(p0, p1 - p0);
            own.Insert(Zove::ControlEvent(kEventTick, Strova::u16(p1), 0, 0, 0.0f));
            t += e.tickInterval;
            p0 = p1;
        }
        grains(p0, frames - p0);
        e.ticksToNext = t - n;
    }

    // The walk needs rising times, as time - at is unsigned. Times past the block are cut to its
    // end, and events sharing a frame give spans of zero length.
    u32 at = 0;
    for (u32 i = 0; i < own.GetCount(); ++i)
    {
        const Zove::Event& event = own.Get(i);
        const u32 time = std::min<u32>(event.time, frames);
        e.sampleRoutine(e, at, time - at);
        at = time;
        // The type indexes the handler table, and the length shows that the event is large enough
        // to be read as a ControlEvent. Other events still split the rendering but call nothing.
        if (event.type < 11 && event.length >= sizeof(Zove::ControlEvent))
            e.handlers[event.type](e, static_cast<const Zove::ControlEvent&>(event));
    }
    e.sampleRoutine(e, at, frames - at);
    e.RunActivity();
}

void EngineImpl::RunActivity()
{
    for (Zove::VoiceManagerBase::AbstractVoiceBlock* block = active.GetFirst(); block;)
    {
        // Fetched before Run, which may take the block out of this list.
        Zove::VoiceManagerBase::AbstractVoiceBlock* next = block->GetNext();
        if (block->GetMask()) Manager::ProcessActivity<false>::Run(voices, *block);
        block = next;
    }
}

void EngineImpl::RestartClock()
{
    // From Block this puts a grain on the first frame. From OnNoteOn the current block's grains
    // are already laid out, so the new phase counts from the next block.
    grainPhase = 0.0f;
    grainCount = 0;
    Strova::System::AtomicStore(tickCount, 0u, Strova::System::kRelaxed);
    playOffset = 0.0;
    elapsedFrames = 0.0f;
    {
        DSP::ReferenceMT<CycleSet::Readers>::Read readers(cycleSet->GetReaders());
        cycleSet->ResetReaders(*readers.Get());
    }
    // The trigger adds one before it reads, so the next sounding grain takes the chord's first
    // note.
    chord.step = -1;
}

// The clock belongs to the audio thread: the restart happens at the start of the next block.
void EngineImpl::Retrigger() { Strova::System::AtomicFetchAdd(retriggerRequests, 1u, Strova::System::kRelease); }

void Private::OnNoteOn(EngineImpl& e, const Zove::ControlEvent& event)
{
    // Key numbers above 127 act as their low seven bits.
    const u32 key = event.number & 127u;
    KeyState& k = e.keys;
    // A key struck again is released first, which clears keyDown and keeps heldCount right when it
    // is added below. If it was the one key held, first comes out true and the chord begins anew.
    if (k.velocity[key] != 0.0f || KeyState::In(k.sustained, key)) ProcessRelease(e, key);
    KeyState::Take(k.sustained, key);
    if (k.pedal) KeyState::Put(k.sustained, key);
    KeyState::Put(k.held, key);
    k.velocity[key] = event.value;
    k.tag[key] = event.noteId;
    ++k.changes;
    ChordMemory& c = e.chord;
    // Read before the count goes up, since it decides below whether old notes are dropped and
    // whether the clock may restart.
    const bool first = c.heldCount == 0;
    if (!c.keyDown[key])
    {
        c.keyDown[key] = 1;
        ++c.heldCount;
        // The first key starts a chord of one note over whatever was remembered; later keys are
        // appended. Once the chord is full, a new key replaces the last note.
        const u32 n = std::min<u32>((first ? 0u : c.noteCount) + 1u, ChordMemory::kMaxNotes);
        c.notes[n - 1] = {key, event.value};
        c.noteCount = n;
        c.UpdateCycleLength();
        c.generation += 2;
    }
    // Further keys only change the chord unless each key is set to trigger.
    if (!first && !e.triggerEveryKey) return;
    if (e.resetOnTrigger) e.RestartClock();
    e.releasedFlag = 0;
    e.triggerActive = 1;
    // Block chose the handler at its start, so it is changed here too and grains later in this
    // block already sound.
    e.handlers[kEventGrain] = kProcessGrainTrigger[1];
}

void Private::OnNoteOff(EngineImpl& e, const Zove::ControlEvent& event)
{
    const u32 key = event.number & 127u;
    KeyState& k = e.keys;
    const float velocity = k.velocity[key];
    KeyState::Take(k.held, key);
    k.velocity[key] = 0.0f;
    ++k.changes;
    // The key's sustained bit stays set and its velocity is now 0, which is how OnController finds
    // it when the pedal lifts.
    if (k.pedal) return;
    if (velocity != 0.0f) ProcessRelease(e, key);
}

void Private::OnController(EngineImpl& e, const Zove::ControlEvent& event)
{
    if (event.number == 0)
    {
        // A value of 0.5 bends by 6 semitones. A grain reads the bend once, at its start.
        e.pitchBend = event.value * 12.0f;
        return;
    }
    if (event.number != 64) return;
    KeyState& k = e.keys;
    const u8 down = event.value > 0.5f ? 1 : 0;
    // A repeated "down" has to be ignored: copying held again would drop the keys that have been
    // let go but still ring under the pedal.
    if (down == k.pedal) return;
    k.pedal = down;
    if (down)
    {
        k.sustained[0] = k.held[0];
        k.sustained[1] = k.held[1];
        return;
    }
    for (u32 key = 0; key < 128; ++key)
    {
        if (!KeyState::In(k.sustained, key)) continue;
        KeyState::Take(k.sustained, key);
        // Keys with a velocity are still pressed and go on sounding after the pedal lifts.
        if (k.velocity[key] == 0.0f) ProcessRelease(e, key);
    }
    k.sustained[0] = k.sustained[1] = 0;
}

void Private::ProcessRelease(EngineImpl& e, u32 key)
{
    ChordMemory& c = e.chord;
    if (!c.keyDown[key]) return;
    c.keyDown[key] = 0;
    // The note stays in the chord for now; it is only marked, and each release starts the hold
    // time again.
    c.releaseCountdown = c.releaseHold;
    KeyState::Put(c.released, key);
    ++c.generation;
    if (c.heldCount) --c.heldCount;
    if (c.heldCount == 0) e.releasedFlag = 1;
}

void Private::FlushReleases(EngineImpl& e, u32 frames)
{
    ChordMemory& c = e.chord;
    if (c.releaseCountdown == 0) return;
    c.releaseCountdown -= s32(frames);
    if (c.releaseCountdown > 0) return;
    c.releaseCountdown = 0;
    // When all keys are up the chord is kept whole for the grains that still follow. Otherwise the
    // marked notes go: keys 60, 64 and 67 with 64 released become 60 and 67.
    if (c.heldCount != 0)
    {
        u32 kept = 0;
        for (u32 i = 0; i < c.noteCount; ++i)
            if (!KeyState::In(c.released, c.notes[i].key & 127u)) c.notes[kept++] = c.notes[i];
        // The trigger needs one note: when every note went, the first one stays.
        c.noteCount = kept ? kept : 1u;
        c.UpdateCycleLength();
        ++c.generation;
    }
    c.released[0] = c.released[1] = 0;
}

void Private::OnControlClock(EngineImpl& e, const Zove::ControlEvent&)
{
    const u32 s = e.tickCount;
    Strova::System::AtomicStore(e.tickCount, s + 1, Strova::System::kRelaxed);
    e.modulatorSet->Tick(s);
    const float v = Clamp(e.Value(kSpeed) * 0.5f + 0.5f + e.Row(4), 0.0f, 1.0f);
    const float f = v * 127.0f;
    // At full speed f is 127 and entry i + 1 is still read, with weight 0, so the table needs 129
    // entries.
    const u32 i = std::min(u32(f), 127u);
    e.speed = kSpeedTable[i] + (kSpeedTable[i + 1] - kSpeedTable[i]) * (f - float(i));
    // Comes after the modulators' tick so that the effects use this tick's values.
    UpdateEffects(e);
}

template <bool kActive> void Private::ProcessGrainTrigger(EngineImpl& e, const Zove::ControlEvent& event)
{
    // Ends finished grains first, so their lanes can be used again below.
    e.RunActivity();
    {
        DSP::ReferenceMT<CycleSet::Readers>::Read readers(e.cycleSet->GetReaders());
        e.cycleSet->IncrementReaders(*readers.Get());
    }
    const float H = event.value;
    // This reference has to be given back or handed on: the silent version releases it, the
    // sounding one stores it in the lane.
    SampleRef* ref = e.sample->Retain();
    const DSP::Sample& sample = *ref->sample;
    const double F = double(sample.GetFrameCount());
    const double R = double(sample.GetSampleRate());
    const double rate = e.sampleRate > 0.0f ? double(e.sampleRate) : 1.0;
    // The start frame: the travelled offset wrapped into the loop, sprayed by cycle 1.
    const double L = std::max(double(e.Row(1)) * F + e.loopLength, 1.0);
    // Output frames since the last grain become sample frames: 480 frames at 48 kHz move a 44.1
    // kHz sample on by 441.
    e.playOffset += double(e.elapsedFrames) * R / rate;
    e.elapsedFrames = 0.0f;
    if (e.playOffset < 0.0 || e.playOffset >= L)
    {
        // The floor also brings negative offsets back: -100 in a loop of 1000 becomes 900.
        e.playOffset -= std::floor(e.playOffset / L) * L;
        if (e.playOffset < 0.0) e.playOffset += L;
    }
    double start = std::nearbyint(double(e.Row(0)) * F + double(H) * 2.0 * R * double(e.CycleOut(1)) + e.playOffset +
                                  e.loopStart);
    start = std::fmod(start, F);
    if (start < 0.0) start += F;
    // Written as a negation so that NaN is caught too, which fmod gives for a sample with no
    // frames.
    if (!(start >= 0.0 && start < F)) start = 0.0;
    Strova::System::AtomicStore(e.playPosition, s32(start), Strova::System::kRelaxed);
    if constexpr (!kActive)
    {
        SampleHolder::Release(ref);
        // A silent grain still moves the play position and the count, so playback goes on
        // underneath.
        ++e.grainCount;
        return;
    }

    // A lane: a free one of the oldest block in use, else a free block, else the oldest grain's
    // block, whose four grains end at once.
    EngineImpl::Manager& m = e.voices;
    const u32 n = m.startCounter;
    // With 15 lanes sounding, the oldest grain is hurried to make room. At phase 0.5, H = 0.5 and
    // 48 kHz the new step ends it in about 0.36 s, before the next grain but one. The step is only
    // ever raised, so a grain about to end isn't slowed down.
    if (m.activeCount >= 15)
    {
        Zove::VoiceManagerBase::VoiceRef& old = *m.ring[n % m.ringSize];
        auto& b = static_cast<VoiceBlock&>(*old.block);
        const int l = int(old.lane);
        const float hurry = (1.0f - 0.95f * b.windowPhase[l]) / (0.75f * H * e.sampleRate + 8.0f);
        if (hurry > b.windowStep[l]) b.windowStep.Set(l, hurry);
    }
    m.startCounter = n + 1;
    VoiceBlock* block = nullptr;
    u32 lane = 0;
    // Filling blocks already in use keeps the number of blocks to render low. An index of 4 or
    // more means the block is full.
    for (auto* b = e.active.GetFirst(); b; b = b->GetNext())
    {
        const u32 free = Zove::VoiceManagerBase::kFree[b->GetMask()];
        if (free < 4)
        {
            block = static_cast<VoiceBlock*>(b);
            lane = free;
            break;
        }
    }
    if (!block)
    {
        if (auto* b = m.freeList.GetFirst())
            block = static_cast<VoiceBlock*>(b);
        else
        {
            block = static_cast<VoiceBlock*>(m.ring[(n + 1) % m.ringSize]->block);
            m.End(*block);
        }
        e.active.Append(*block);
        lane = 0;
    }
    block->SetLane(lane, true);
    ++m.activeCount;
    m.ring[n % m.ringSize] = &block->voices[lane];
    // The bit is set before the routine is selected, so the choice can take the new block into
    // account.
    e.voiceBlockMask = u8(e.voiceBlockMask | (1u << block->blockIndex));
    e.SelectVoiceBlockRoutine();
    const int j = int(lane);

    // Length and window.
    const float d = Clamp(e.Row(5) + e.Value(kDensity), 0.0f, 1.0f);
    // Lengths run from 2 to 16 times the spacing, so a steady clock keeps about 2 to 16 grains
    // sounding; d = 0.5 gives 5.5.
    e.grainLength = (14.0f * d * d + 2.0f) * H;
    const float a = Clamp(e.Row(6) + e.Value(kGrainAttack) + e.CycleOut(2), 0.0f, 1.0f);
    // Neither side of the window gets shorter than 12.5 ms. This also keeps the peak away from 0
    // and 1, which the divisions below need.
    const float edge = 0.0125f / e.grainLength;
    e.grainAttack = (1.0f - 2.0f * edge) * a * a * a + edge;
    block->windowStep.Set(j, 1.0f / (e.grainLength * float(rate)));
    block->windowPhase.Set(j, 0.0f);
    block->windowPeak.Set(j, e.grainAttack);
    block->windowRise.Set(j, 1.0f / e.grainAttack);
    block->windowFall.Set(j, 1.0f / (1.0f - e.grainAttack));
    block->grainLengths[lane] = e.grainLength;

    // Note, pitch and the frames it reads.
    ChordMemory& c = e.chord;
    c.step = s32((u32(c.step + 1)) % std::max(c.cycleLength, 1u));
    // The cycle can be longer than the chord, so the step wraps again: step 3 with three notes
    // takes the first one.
    const ChordMemory::Note note = c.notes[u32(c.step) % std::max(c.noteCount, 1u)];
    // Key 60 plays the sample at its own pitch. The clamp covers the pitch setting and its
    // modulation; key and bend are added outside it.
    const float semis =
        Clamp(e.Row(3) * 36.0f + e.Value(kPitch), -36.0f, 36.0f) + (float(note.key) - 60.0f) + e.pitchBend;
    const double ratio = double(Strova::Vec::Exp2Cubic(semis / 12.0f));
    // The range is grainLength seconds at the sample's own rate, whatever the pitch. At ratio 2
    // the position crosses it in half the grain.
    const double end = std::min(start + double(e.grainLength) * R, F);
    // The lane still holds the sample of its previous grain, which is let go only now that the
    // lane is reused.
    if (block->laneSampleRef[lane]) SampleHolder::Release(block->laneSampleRef[lane]);
    block->laneSampleRef[lane] = ref;
    // Grains take channels 0 and 1 in turn, so both pointers have to be there.
    block->laneData[lane] = sample.GetChannelPointers()[e.grainCount & 1u];
    block->readLow.Set(j, float(start));
    block->readHigh.Set(j, float(end));
    const double increment = ratio * R / rate;
    block->increment[lane] = e.reverse ? -increment : increment;
    block->position[lane] = e.reverse ? end : start;

    // Level and pan.
    const float p = Clamp(e.Row(8) + e.Value(kPan) + e.CycleOut(3), -1.0f, 1.0f);
    const float g = (note.velocity - 1.0f) * e.Value(kVelocity) * 0.333f + 0.333f;
    // Centre gives 3g on both sides; full left gives 4g and 0, so the centre lies 2.5 dB below a
    // hard pan.
    block->gainLeft.Set(j, (p + 3.0f) * (1.0f - p) * g);
    block->gainRight.Set(j, (p + 1.0f) * (3.0f - p) * g);

    // Drive: two saturated bands, the low one driven up to 60 dB.
    const float dr = Clamp(e.Row(9) + e.Value(kDrive) + e.CycleOut(4), 0.0f, 1.0f);
    // Drive rises quickly at first: dr = 0.5 gives x = 0.75, or 45 dB. The weight of the low band
    // falls from 1 to about 0.05 over the range to offset the gain.
    const float x = (2.0f - dr) * dr;
    const float f4 = (1.0f - x) * (1.0f - x) * (1.0f - x) * (1.0f - x);
    const float w1 = 1.0f - dr, w2 = w1 * w1, w4 = w2 * w2, w8 = w4 * w4;
    block->drive.Set(j, dr);
    block->lowDrive.Set(j, std::pow(10.0f, 3.0f * x));
    block->lowWeight.Set(j, ((f4 * f4 - f4) * 0.65f + f4) * (1.0f - 0.04999f) + 0.04999f);
    block->dryWeight.Set(j, w8);
    block->wetWeight.Set(j, 1.0f - w8);

    // Lofi: a rate from 44.1 kHz down to about 100 Hz.
    const float r = Clamp(e.Row(10) + e.Value(kFrequency) + e.CycleOut(6), 0.0f, 1.0f);
    constexpr float kLo = 88.76557f, kHi = -16.73404f;
    const float pitch = kLo + (kHi - kLo) * r;
    // Held to the host rate, so that the lofi stage takes at most one new value per frame.
    const float lofiRate = std::min(440.0f * Strova::Vec::Exp2Cubic(pitch / 12.0f - 0.75f), block->lofiHostRate[j]);
    block->lofiStep.Set(j, lofiRate * block->lofiHostRateRecip[j]);
    // Stays at 1 until r is about 0.66, then rises to about 1.91 at the lowest rate.
    block->lofiGain.Set(j, std::max(2.65f * r - 0.742f, 1.0f));
    const float mix = Clamp(e.Row(11) + e.Value(kLofiMix) + e.CycleOut(5), 0.0f, 1.0f);
    block->lofiDry.Set(j, 1.0f - mix * mix);
    block->lofiWet.Set(j, mix * mix);

    // Filter: cutoff, resonance and mix; the cycle enters as its signed square.
    float q[3];
    // One index steps through rows 12 to 14, cycles 7 to 9 and three parameters from kCutoff on,
    // so those have to stay next to each other in the order cutoff, resonance, mix.
    for (u32 i = 0; i < 3; ++i)
    {
        const float cy = e.CycleOut(7 + i);
        q[i] = Clamp(e.Row(12 + i) + e.Value(kCutoff + i) + cy * std::fabs(cy), 0.0f, 1.0f);
    }
    const float lo = EngineImpl::st_filterlow[0], hi = EngineImpl::st_filterhigh[0];
    const float cutoff = 440.0f * Strova::Vec::Exp2Cubic((lo + (hi - lo) * q[0]) / 12.0f - 0.75f);
    const float res = EngineImpl::st_filterhigh[1] * q[1];
    block->peakFreq.Set(j, cutoff);
    block->peakRes.Set(j, res);
    block->peakGainDb.Set(j, 12.0f);
    block->svfCutoff.Set(j, Clamp(cutoff, 1.0f, 21100.0f));
    block->svfRes.Set(j, res);
    block->filterMix.Set(j, q[2]);
    // Comes after the lane's filter values have been set, as the coefficients are worked out from
    // them.
    block->UpdateFilterCoefficients();
    ++e.grainCount;
}

// The template's body is in this file, so both versions are instantiated here for callers
// elsewhere.
template void Private::ProcessGrainTrigger<false>(EngineImpl&, const Zove::ControlEvent&);
template void Private::ProcessGrainTrigger<true>(EngineImpl&, const Zove::ControlEvent&);
} // namespace Ferrisk
