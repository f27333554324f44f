/*
 * Renders a module's loop to one WAV and swaps an audio deck playing it into the module's place,
 * or bounces a project and its labelled snapshots to files without replacing anything.
 * LoopFreeze::Start queues a silent job and a clock job and stores a builder that later runs
 * CreateAudioTrack. Bounce builds on this: its Start calls the base first, may drop those jobs,
 * adds two jobs per labelled snapshot and finally removes the builder. The rows and the jobs read
 * the same flags from the settings, so the default passed for a flag must agree wherever it is
 * read or toggled.
 */
#include "app/folders.h"
#include "app/views/freeze/freeze_content.h"
#include "app/views/freeze/freeze_dialog.h"
#include "dsp/sample.h"
#include "engine/groups/snapshots.h"
#include "engine/players/audio_deck.h"
#include "engine/utilities.h"
#include "quib/library.h"
#include "strova/core/tuple.h"
#include "strova/data/arguments.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "zove/network.h"
#include "zove/param.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
using Strova::u32;
using Strova::u8;
using Strova::Data::Detail::Setter;

namespace
{
// Allocates a new set on each call, since callers go on to store values in what they get and jobs
// must not share them.
Strova::Reference<Strova::Data::Dynamic> NoProperties()
{
    return Strova::Reference<Strova::Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
}

// Gives null when the component is absent or of another type, as dynamic_cast passes a null
// pointer through. HasScenes and Start both rely on that.
const Engine::Snapshots* SnapshotsOf(const Engine::Module& module)
{
    return dynamic_cast<const Engine::Snapshots*>(module.QueryComponent(Engine::Snapshots::kClassID, Strova::Key("")));
}

// Stops one level below the root. In a chain of root, A and B, both A and B lead to A; a module
// without a parent is returned itself.
Zove::Module& TopModule(Zove::Module& module)
{
    Zove::Module* top = &module;
    while (Zove::Module* parent = top->GetParentModule())
    {
        if (!parent->GetParentModule()) break;
        top = parent;
    }
    return *top;
}
} // namespace

FreezeDialogImpl::LoopFreeze::LoopFreeze(iGroup& g, Engine::Module& m)
    : Content(g, m), loopOptimise(Quib::Graphics::Aquire(), Strova::Array<wchar_t>(L"Loop Optimise"))
{
    Detail::AppendRow(loopOptimise, *this);
    Strova::Array<wchar_t> folder;
    // Without a library the path starts out empty, and the project's folder name is appended to
    // that.
    if (Quib::Library* library = Quib::Library::Get()) folder = GetAudioExportFolder(library->GetProduct());
    folder = Strova::File::CorrectDirectory(folder.GetView());
    // The project's name is one folder inside the export folder, whatever strokes or dots it has.
    folder += Detail::SafeFileName(GetLabel(TopModule(m), WView()).GetView()).GetView();
    folder += Strova::File::kStroke;
    ApplySetting(kFolder, Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(folder));
}

Strova::Reference<Strova::Data::Dynamic> FreezeDialogImpl::LoopFreeze::MakeSequenceProperties(double bps) const
{
    // Track length is in ticks, 384 to the beat: 1536 ticks are 4 beats. With the optimise flag
    // on, 12 beats are rendered and the loop is marked from 4 to 8, so its start already holds
    // what rings over from the pass before.
    const double length = double(Tessaline::GetTrackLength(module)) / 384.0;
    const bool optimise = GetFlag(kLoopOptimise, false);
    Strova::Reference<Strova::Data::Dynamic> p = NoProperties();
    Setter<double>::Store(*p, Strova::Key("BPS"), bps);
    Setter<double>::Store(*p, Strova::Key("Beats"), optimise ? length * 3.0 : length);
    Setter<bool>::Store(*p, Strova::Key("Tail"), true);
    // The renderer reads the loop as its first and end beat, so the middle pass of three is
    // (L, 2L): one loop of length L starting after the first pass.
    const double start = optimise ? length : 0.0;
    Setter<Strova::Tuple<double, double>>::Store(*p, Strova::Key("Loop"), Strova::Tuple<double, double>(start, start + length));
    return p;
}

void FreezeDialogImpl::LoopFreeze::Start(Engine::OfflineRenderer& renderer, double bps, Engine::Module&)
{
    renderer.AddJob(Engine::OfflineRenderer::kJobSilent, {}, NoProperties());
    Strova::Array<wchar_t> path = GetFolder(settings);
    // IsNameTaken puts the path together the same way. The two must stay in step, or a taken name
    // would go unnoticed and its file be written over.
    path += Strova::File::CorrectExtension(GetFileStem().GetView(), DSP::kWav).GetView();
    renderer.AddJob(Engine::OfflineRenderer::kJobClock, path, MakeSequenceProperties(bps));
    StoreBuilder([this](Zove::Network& network, Zove::Transaction& transaction, const Engine::OfflineRenderer& r,
                        float gain) -> Engine::Module& { return CreateAudioTrack(network, transaction, r, gain); });
}

bool FreezeDialogImpl::LoopFreeze::IsNameTaken(WView folder, WView stem) const
{
    Strova::Array<wchar_t> path(folder);
    path += Strova::File::CorrectExtension(stem, DSP::kWav).GetView();
    return Strova::System::Exists(path.GetView());
}

Engine::Module& FreezeDialogImpl::LoopFreeze::CreateAudioTrack(Zove::Network& network, Zove::Transaction&,
                                                              const Engine::OfflineRenderer& renderer, float gain)
{
    Engine::AudioDeck& deck = *Engine::AudioDeck::Create(network);
    deck.Reset();
    renderer.EnumerateJobs(
        [&deck](Engine::OfflineRenderer::JobType type, const Strova::Array<wchar_t>& path, const Strova::Data::Dynamic&)
        {
            // The silent job has no file to load, so the sample comes from the clock job, of which
            // LoopFreeze::Start queues one.
            if (type == Engine::OfflineRenderer::kJobClock) Engine::SetSample(deck, DSP::Sample::Retrieve(path));
        });
    // The gain goes to the first parameter component found, and the loop stops there so that no
    // later one is changed. It undoes the scaling of the render, converted from an amplitude to
    // the parameter's normalised range.
    for (Zove::Component& component : deck.GetComponents())
        if (auto* parameters = dynamic_cast<Zove::Param::Component*>(&component))
        {
            parameters->GetStorage().SetValueMT(1, DSP::Integral32(Engine::AmplitudeToNormal(gain)));
            break;
        }
    return deck;
}

void FreezeDialogImpl::LoopFreeze::OnUpdate()
{
    Content::OnUpdate();
    Strova::RAZ::Select(loopOptimise, GetFlag(kLoopOptimise, false));
}

bool FreezeDialogImpl::LoopFreeze::OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message)
{
    if (&source == &loopOptimise && Detail::IsLeftPress(message))
    {
        // The second argument is the value a missing setting stands for, so the first press on a
        // fresh dialog turns the option on.
        Toggle(kLoopOptimise, false);
        Update();
        return true;
    }
    return Content::OnMessage(source, message);
}

FreezeDialogImpl::Bounce::Bounce(iGroup& g, Engine::Module& m)
    : LoopFreeze(g, m), currentState(Quib::Graphics::Aquire(), Strova::Array<wchar_t>(L"Current State")),
      scenes(Quib::Graphics::Aquire(), Strova::Array<wchar_t>(L"Scenes"))
{
    // The base constructor has already added the "Loop Optimise" row, so these two land behind it
    // until that row is given its parent again below.
    Detail::AppendRow(currentState, *this);
    Detail::AppendRow(scenes, *this);
    // The rows read "Current State", "Scenes", "Loop Optimise".
    loopOptimise.SetParent(*body);
    // Without a snapshots component the row is disabled, though its flag still reads as on by
    // default; Start therefore tests for the component as well.
    Strova::RAZ::Enable(scenes, HasScenes());
}

void FreezeDialogImpl::Bounce::OnUpdate()
{
    LoopFreeze::OnUpdate();
    Strova::RAZ::Select(currentState, GetFlag(kCurrentState, true));
    Strova::RAZ::Select(scenes, GetFlag(kScenes, true));
}

bool FreezeDialogImpl::Bounce::OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message)
{
    const bool current = &source == &currentState;
    if ((current || &source == &scenes) && Detail::IsLeftPress(message))
    {
        Toggle(current ? kCurrentState : kScenes, true);
        Update();
        return true;
    }
    // Presses on "Loop Optimise" are handled in the base, so they have to be passed on.
    return LoopFreeze::OnMessage(source, message);
}

bool FreezeDialogImpl::Bounce::HasScenes() const { return SnapshotsOf(module) != nullptr; }

// Scenes are recalled into the copy, so the project's own module keeps its state. The copy is left
// in the last scene recalled.
void FreezeDialogImpl::Bounce::Start(Engine::OfflineRenderer& renderer, double bps, Engine::Module& copy)
{
    LoopFreeze::Start(renderer, bps, copy);
    Strova::Array<wchar_t> scenes = GetFolder(settings);
    scenes += WView(L"Scenes");
    scenes += Strova::File::kStroke;
    // Drops both jobs the base has just queued, so this must run before the scenes are added, or
    // it would drop those too.
    if (GetSetting(kCurrentState) && !GetFlag(kCurrentState, true)) renderer.ClearJobs();
    const Engine::Snapshots* snapshots = SnapshotsOf(module);
    if (GetFlag(kScenes, true) && snapshots)
    {
        Zove::Network& network = renderer.GetNetwork();
        for (const Engine::Snapshots::Snapshot& snapshot : snapshots->Get())
        {
            // An empty label would leave a file name made of nothing but the extension.
            if (snapshot.label.GetSize() == 0) continue;
            // The order matters: recall the scene, refresh the network, then encode. The bytes are
            // taken within the pass because the next recall changes the same copy.
            Engine::Snapshots::Recall(snapshot, copy);
            network.Refresh();
            Bytes state;
            Strova::Data::Encoder encoder(state);
            copy.Encode(encoder);
            Strova::Reference<Strova::Data::Dynamic> chunk = NoProperties();
            Setter<Bytes>::Store(*chunk, Strova::Key("Chunk"), state);
            // The scene's state travels in a silent job placed right before the clock job it
            // belongs to, so the two must be queued in this order.
            renderer.AddJob(Engine::OfflineRenderer::kJobSilent, {}, chunk);
            Strova::Array<wchar_t> path = scenes;
            path += Detail::SafeFileName(snapshot.label.GetView()).GetView();
            path += Strova::File::kDot;
            path += DSP::kWav;
            renderer.AddJob(Engine::OfflineRenderer::kJobClock, path, MakeSequenceProperties(bps));
            Strova::File::FileSystem::Lock lock(network.GetFileSystem());
            network.GetResourcePool().Flush(lock);
        }
    }
    // The base stored a builder for an audio deck. Removing it is what makes a bounce leave the
    // project in place, and it has to follow the base's Start.
    RemoveBuilder();
}
} // namespace Tessaline
