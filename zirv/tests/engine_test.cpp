/*
 * Drives a slicer engine through its public calls and checks what they leave behind: the
 * component's zones and groups, the properties stored on each group, the slice map and the label
 * of the last undo step. Each test builds its own Rig, loads a sample made in memory or a WAV
 * written by sox, makes its edits and then reads the state back, often once more after an undo.
 * GetSlices is the view of the slices that follows from the stored properties, so many tests set a
 * property and then look for its effect in the map.
 */
#include "engine/instance_services.h"
#include "quib/interface_slot.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zirv/tests/support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ZirvTest
{
namespace
{
using Zirv::Engine;
namespace P = Zirv::Property;

// A group without a stored position reads as 0 here, the same as a slice at the first frame.
s32 Position(const Sampler::Group& g) { return Zirv::ReadProperty<s32>(Zirv::SetOf(g), P::kPosition, 0); }
} // namespace

TEST(ZirvEngine, ClassRecordAndANewEngine)
{
    const Sampler::Class& c = Engine::kClass;
    EXPECT_EQ(c.product, 0xCB881u);
    EXPECT_EQ(c.classVersion, 0x02000032u);
    EXPECT_EQ(std::wstring(c.name.GetData(), c.name.GetSize()), L"Zirv");
    EXPECT_EQ(c.classID.value, 0x7C903770u);
    EXPECT_EQ(std::wstring(c.extension.GetData(), c.extension.GetSize()), L"zi");
    EXPECT_EQ(c.kind.value, 0x4AD359BDu);
    EXPECT_EQ(c.chunkVersion, 0x03000000u);
    EXPECT_EQ(c.config.maxPolyphony, 32u);
    EXPECT_EQ(c.config.defaultPolyphony, 1u);
    EXPECT_EQ(std::wstring(c.config.groupNoun.GetData(), c.config.groupNoun.GetSize()), L"Slice");
    EXPECT_EQ(c.config.randomSourceCount, 2u);
    EXPECT_EQ(c.config.modEnvCount, 2u);
    EXPECT_EQ(c.config.lfoCount, 2u);
    // Added up so that one check covers all three: any of them above zero shows in the sum.
    EXPECT_EQ(c.config.noteSourceCount + c.config.tableCount + c.config.xyPad, 0u);

    Rig rig;
    const std::wstring preset(c.GetInitPreset().GetData(), c.GetInitPreset().GetSize());
    EXPECT_EQ(preset, L"Zirv-125-01.zi");
    const Tessaline::ColourObject* colour = Tessaline::GetColour(*rig.engine);
    ASSERT_NE(colour, nullptr);
    // The colour's parts are stored from 0 to 1, so they are scaled to compare with byte values:
    // 184 is kept as about 0.7216.
    EXPECT_FLOAT_EQ(colour->GetValue().r * 255.0f, 184.0f);
    EXPECT_FLOAT_EQ(colour->GetValue().g * 255.0f, 235.0f);
    EXPECT_FLOAT_EQ(colour->GetValue().b * 255.0f, 27.0f);
    EXPECT_EQ(rig.engine->GetRootKey(), 36);
    EXPECT_FALSE(rig.engine->WhiteKeysOnly());
    EXPECT_EQ(rig.Impl().GetFocus().value, 0xFFFFFFFFu);
    EXPECT_EQ(rig.Component().zones.GetCount(), 1u);
    EXPECT_EQ(rig.Component().groups.GetCount(), 0u);
    // An empty slicer refers to the shared null sample and not to a null pointer, so callers can
    // use GetSample without a check and emptiness is tested by address.
    EXPECT_EQ(&rig.engine->GetSample(), Strova::Detail::NullInstance<DSP::Sample>::instance);
    EXPECT_TRUE(rig.engine->GetSlices().slices.Empty());
    EXPECT_EQ(rig.engine->GetLastPlayed(), nullptr);
    EXPECT_EQ(Quib::FindInterface<Tessaline::Engine::iSampler>(*rig.engine), &rig.Impl());
    EXPECT_EQ(Quib::FindInterface<Tessaline::Engine::iDrumMap>(*rig.engine), &rig.Impl());
    rig.Run(); // a slicer without slices processes silence
}

TEST(ZirvEngine, SetSampleWithoutApplyIsOneSliceOverTheTrim)
{
    Rig rig;
    Strova::Reference<DSP::Sample, false> sample(MakeSample(1000, 2, 120.0f, L"/loops/Funky Drums.wav"));
    rig.engine->SetSample(*sample, false);
    EXPECT_EQ(rig.LastStep(), L"Set Sample");
    EXPECT_EQ(&rig.engine->GetSample(), sample.Get());
    EXPECT_EQ(rig.Component().zones.GetCount(), 1u);
    ASSERT_EQ(rig.Component().groups.GetCount(), 1u);
    // The new slice counts as last played at once, though nothing has sounded yet.
    EXPECT_EQ(rig.engine->GetLastPlayed(), &rig.GroupAt(0));
    EXPECT_EQ(W(rig.engine->GetStandard().GetLabel()), L"Funky Drums");
    const Engine::SliceMap& map = rig.engine->GetSlices();
    ASSERT_EQ(map.slices.GetSize(), 1u);
    EXPECT_EQ(map.slices.GetValue(0).start, 0);
    EXPECT_EQ(map.slices.GetValue(0).length, 1000);
    EXPECT_EQ(map.sampleFrames, 1000u);
    EXPECT_EQ(map.trimLength, 1000);
    // 1000 frames at 120 bpm and 44.1 kHz.
    EXPECT_NEAR(rig.engine->GetNumBeats(), 1000.0 * 2.0 / 44100.0, 1e-9);
    EXPECT_NEAR(rig.engine->GetBPM(), 120.0, 1e-6);
    // The beats are what is stored, and the tempo follows from them and the trim: 4 beats over
    // 1000 frames at 44100 Hz is 60 x 44100 x 4 / 1000 = 10584 bpm.
    rig.engine->SetNumBeats(4.0);
    EXPECT_DOUBLE_EQ(rig.engine->GetNumBeats(), 4.0);
    EXPECT_NEAR(rig.engine->GetBPM(), 60.0 * 44100.0 * 4.0 / 1000.0, 1e-3);

    // A new sample drops the stored beats and replaces the zone.
    Strova::Reference<DSP::Sample, false> other(MakeSample(500));
    rig.engine->SetSample(*other, false);
    EXPECT_EQ(rig.Component().zones.GetCount(), 1u);
    EXPECT_EQ(rig.Component().groups.GetCount(), 1u);
    // The tempo in the sample decides again: 500 frames last about 0.01134 s, which is 0.02268
    // beats at 120 bpm. Had the 4 beats been kept, this would read 4.
    EXPECT_NEAR(rig.engine->GetNumBeats(), 500.0 * 2.0 / 44100.0, 1e-9);
    // Undo brings the old zone back (by path: this one is not on disk), and it is the sample zone.
    rig.network->Undo();
    EXPECT_EQ(rig.Component().zones.GetCount(), 1u);
    EXPECT_EQ(&rig.engine->GetSampleRef(), rig.Component().zones.GetFirst());
    EXPECT_EQ(W(rig.engine->GetSample().GetName()), L"/loops/Funky Drums.wav");
}

TEST(ZirvEngine, ASampleWithLoopPointsIsTrimmedToItsLoop)
{
    Rig rig;
    Strova::Reference<DSP::Sample, false> sample(MakeSample(1000));
    // The second number is a length and not an end, as it is in the trim: frames 100 to 499, so
    // the slice is 400 long and not 300.
    sample->OnStoreObject(DSP::Sample::Loop::AddressOf(DSP::Sample::kLoop),
                          Strova::Reference<Strova::Object>(new (Heap()) DSP::Sample::Loop(100u, 400u)));
    rig.engine->SetSample(*sample, false);
    EXPECT_EQ(rig.engine->GetSampleRef().ref.GetTrim(), (std::pair<s32, s32>{100, 400}));
    EXPECT_EQ(rig.engine->GetSlices().slices.GetValue(0).start, 100);
    EXPECT_EQ(rig.engine->GetSlices().slices.GetValue(0).length, 400);
}

TEST(ZirvEngine, BoundsFollowPositionsTheNextSliceAndTheTrim)
{
    Rig rig;
    // Slices of 300, 300 and 400 frames. Only the middle one is edited below, so its upper bound
    // stays at 600 throughout.
    rig.Load(1000, {0, 300, 600});
    struct Case
    {
        s32 position;
        s32 length; // 0: none
        s32 start, expectLength, span;
    };
    // The middle slice, with the next one at 600.
    const Case cases[] = {
        {300, 0, 300, 300, 300},  {300, 100, 300, 100, 300}, {300, 500, 300, 300, 300},
        {-5, 0, 0, 600, 600},     {599, 0, 599, 1, 1},       {5000, 0, 999, 1, -399},
    };
    // The length is the smaller of the stored one and the room up to 600: 100 stays, 500 becomes
    // 300. A position outside the sample is pulled in, so -5 gives 0 and 5000 gives 999. The
    // length never drops below 1 in these cases, but the span is the plain distance to the next
    // slice and may be negative: 600 - 999 = -399.
    Sampler::Group& middle = rig.GroupAt(1);
    for (const Case& c : cases)
    {
        middle.properties->SetIntegral<s32>(P::kPosition, c.position);
        // The group is shared by all the cases, so a length left from the one before has to be
        // removed, not just skipped.
        if (c.length)
            middle.properties->SetIntegral<s32>(P::kLength, c.length);
        else
            Zirv::RemoveProperty(Zirv::SetOf(middle), P::kLength);
        const Zirv::Bounds b = Zirv::CalculateBounds(middle);
        EXPECT_EQ(b.start, c.start) << c.position << " " << c.length;
        EXPECT_EQ(b.length, c.expectLength) << c.position << " " << c.length;
        EXPECT_EQ(b.span, c.span) << c.position << " " << c.length;
    }
    // The last slice ends at the trim's end.
    rig.engine->GetSampleRef().SetTrim(0, 900);
    EXPECT_EQ(Zirv::CalculateBounds(rig.GroupAt(2)).length, 300);
}

TEST(ZirvEngine, SetLoopFlagOnAWholeSliceLoopStartsFromItsMiddleHalf)
{
    Rig rig;
    rig.Load(1000, {0, 400});
    Sampler::Group& g = rig.GroupAt(1); // 400 .. 999, q = 150
    // Reads the property afresh at each call, so every check sees what the last setter stored.
    auto loop = [&] { return Zirv::ReadProperty<Zirv::LoopProperty>(Zirv::SetOf(g), P::kLoop, {}); };

    // No loop is stored yet, so it counts as one over the whole slice of 600 frames. A quarter is
    // 150: the loop starts at 400 + 150 = 550 and takes two quarters, 300 frames.
    rig.engine->SetLoopFlag(g, Engine::kLoopOn, true);
    EXPECT_EQ(rig.LastStep(), L"Set Loop Mode");
    EXPECT_EQ(loop().flags, 1u);
    EXPECT_EQ(loop().start, 550);
    EXPECT_EQ(loop().length, 300);
    EXPECT_FLOAT_EQ(loop().extra, 15.0f);
    EXPECT_TRUE(rig.engine->GetSlices().flags & Engine::kSliceLoops);

    // A loop over the whole slice, then the own-range bit: back to start + q, 2q.
    const Zirv::LoopProperty whole{1, 400, 600, 7.0f};
    Zirv::StoreProperty(Zirv::SetOf(g), P::kLoop, &whole, sizeof whole);
    // The range bit is 8 and joins the 1 already stored, hence flags of 9. Start and length are
    // made anew, but the stored extra of 7 is kept.
    rig.engine->SetLoopFlag(g, Engine::kLoopRange, true);
    EXPECT_EQ(loop().flags, 9u);
    EXPECT_EQ(loop().start, 550);
    EXPECT_EQ(loop().length, 300);
    EXPECT_FLOAT_EQ(loop().extra, 7.0f);

    // Out-of-range values are clamped into the slice.
    const Zirv::LoopProperty wild{0, -50, 5000, 1.0f};
    Zirv::StoreProperty(Zirv::SetOf(g), P::kLoop, &wild, sizeof wild);
    // -50 is raised to the slice's start and 5000 cut to its 600 frames. The result covers the
    // whole slice, yet the flip bit alone doesn't move it to the middle half as the two bits above
    // do.
    rig.engine->SetLoopFlag(g, Engine::kLoopFlip, true);
    EXPECT_EQ(loop().flags, 2u);
    EXPECT_EQ(loop().start, 400);
    EXPECT_EQ(loop().length, 600);
}

TEST(ZirvEngine, TheOutermostTransactionRemovesSlicesOfThreeFramesOrLess)
{
    Rig rig;
    // The second slice runs from 500 to 501, two frames, and is the one to go. The others have
    // 500, 298 and 200.
    rig.Load(1000, {0, 500, 502, 800});
    {
        // The outer transaction lives until the enclosing brace, and the inner one opens and
        // closes within it. The step's label is the outer one's.
        Strova::Reference<Engine::Transaction, false> outer(new (Heap()) Engine::Transaction(*rig.engine, Strova::MakeView(L"Edit")));
        {
            Engine::Transaction inner(*rig.engine, Strova::MakeView(L"Inner"));
            // Writes the position the slice already has: the transaction gets an edit, but no
            // slice changes its length.
            rig.GroupAt(0).properties->SetIntegral<s32>(P::kPosition, 0);
        }
        EXPECT_EQ(rig.Component().groups.GetCount(), 4u) << "an inner close keeps them";
    }
    ASSERT_EQ(rig.Component().groups.GetCount(), 3u);
    EXPECT_EQ(Position(rig.GroupAt(1)), 502);
    EXPECT_EQ(rig.engine->GetSlices().slices.GetValue(1).length, 298);
    EXPECT_EQ(rig.LastStep(), L"Edit");
    // The removal belongs to the same step as the edit, so one undo brings the short slice back.
    rig.network->Undo();
    EXPECT_EQ(rig.Component().groups.GetCount(), 4u);

    // The only slice stays, however short.
    Strova::Reference<DSP::Sample, false> tiny(MakeSample(2));
    rig.engine->SetSample(*tiny, false);
    EXPECT_EQ(rig.Component().groups.GetCount(), 1u);
}

TEST(ZirvEngine, SettersRecordTheirStepsAndRebuildTheMap)
{
    Rig rig;
    rig.Load(1000, {0, 250, 500, 750});
    // Both references stay good through the test because the calls below change properties and
    // don't add or remove groups.
    Sampler::Group& a = rig.GroupAt(0);
    Sampler::Group& b = rig.GroupAt(2);

    rig.engine->Enable(b, false);
    EXPECT_EQ(rig.LastStep(), L"Enable Slice");
    // 0 is also the default for a missing property, so 0x100 proves that a value was written. Bit
    // 0 follows the enabled state, and 0x100 is set both times.
    EXPECT_EQ(Zirv::ReadProperty<u32>(Zirv::SetOf(b), P::kProperties, 0), 0x100u);
    EXPECT_FALSE(Zirv::GetSlice(rig.engine->GetSlices(), b)->flags & Engine::kSliceEnabled);
    rig.engine->Enable(b, true);
    EXPECT_EQ(Zirv::ReadProperty<u32>(Zirv::SetOf(b), P::kProperties, 0), 0x101u);

    rig.engine->EnableTail(a, false);
    EXPECT_EQ(rig.LastStep(), L"Enable Tail");
    rig.engine->SetChokeGroup(a, 3);
    EXPECT_EQ(rig.LastStep(), L"Set Choke Group");
    EXPECT_EQ(Zirv::GetSlice(rig.engine->GetSlices(), a)->chokeGroup, 3);

    // Assigning a key another slice holds takes it from that slice in the same step.
    rig.engine->GetSlices();
    rig.engine->SetNote(a, 40);
    rig.engine->GetSlices();
    // Moving the key changes two slices. One more item in the history shows that both changes
    // share a step, and the single undo below has to restore them together.
    const u32 before = rig.network->GetNumItem();
    rig.engine->SetNote(b, 40);
    EXPECT_EQ(rig.network->GetNumItem(), before + 1);
    EXPECT_EQ(rig.LastStep(), L"Assign Key");
    EXPECT_FALSE(Zirv::HasProperty(Zirv::SetOf(a), P::kNote));
    EXPECT_EQ(Zirv::GetSlice(rig.engine->GetSlices(), b)->note, 40);
    rig.network->Undo();
    EXPECT_EQ(Zirv::ReadProperty<s32>(Zirv::SetOf(a), P::kNote, 0), 40);
    EXPECT_FALSE(Zirv::HasProperty(Zirv::SetOf(b), P::kNote));
    rig.engine->ClearNote(a);
    EXPECT_EQ(rig.LastStep(), L"Unassign Key");

    // Written straight to the property, as the test needs a slice with its own length before it
    // can clear one. The first group is the one a refers to.
    rig.Component().groups.GetFirst()->properties->SetIntegral<s32>(P::kLength, 100);
    EXPECT_TRUE(rig.engine->HasLength(a));
    rig.engine->ClearLength(a);
    EXPECT_EQ(rig.LastStep(), L"Clear Length");
    EXPECT_FALSE(rig.engine->HasLength(a));

    // Turning this on gives the 32 voices of the class's maximum, and turning it off the single
    // voice of its default. PolyEnabled has to agree with the component's count both times.
    rig.engine->EnablePoly(true);
    EXPECT_EQ(rig.LastStep(), L"Enable Cut Voices");
    EXPECT_EQ(rig.Component().GetPolyphony(), 32u);
    EXPECT_TRUE(rig.engine->PolyEnabled());
    rig.engine->EnablePoly(false);
    EXPECT_EQ(rig.LastStep(), L"Disable Cut Voices");
    EXPECT_EQ(rig.Component().GetPolyphony(), 1u);
    EXPECT_FALSE(rig.engine->PolyEnabled());

    // Settings without undo.
    const u32 count = rig.network->GetNumItem();
    // The history must not grow during these calls, and the counter moves by just one over all of
    // them together.
    const u32 state = rig.engine->GetStateCounter();
    rig.engine->SetRootKey(48);
    rig.engine->EnableWhiteKeysOnly(true);
    rig.engine->SetMode(4);
    rig.engine->StartNoteLearn(a);
    EXPECT_TRUE(rig.engine->IsNoteLearning());
    rig.engine->CancelNoteLearn();
    EXPECT_FALSE(rig.engine->IsNoteLearning());
    EXPECT_EQ(rig.network->GetNumItem(), count);
    EXPECT_EQ(rig.engine->GetRootKey(), 48);
    EXPECT_TRUE(rig.engine->WhiteKeysOnly());
    EXPECT_EQ(rig.engine->GetMode(), 4);
    EXPECT_EQ(rig.engine->GetStateCounter(), state + 1);
}

TEST(ZirvEngine, LastPlayedIsNoneOnceItsSliceHasLeft)
{
    Rig rig;
    rig.Load(1000, {0, 500});
    Sampler::Group& second = rig.GroupAt(1);
    // Set directly, so the test needs no audio run to have a slice count as played.
    rig.Impl().SetLastPlayedRt(&second);
    EXPECT_EQ(rig.engine->GetLastPlayed(), &second);
    // The stored slice must not be handed out once it is gone, or a caller would get a pointer to
    // a group outside the engine. second isn't used after this.
    rig.engine->RemoveSlice(second, true);
    EXPECT_EQ(rig.engine->GetLastPlayed(), nullptr);

    // A new loop's slices are all new groups: a loop too short for any slice point gets the one slice that
    // AddSlice makes, and that slice is the last played.
    rig.Impl().SetLastPlayedRt(&rig.GroupAt(0));
    Strova::Reference<DSP::Sample, false> other(MakeSample(100));
    rig.engine->SetSample(*other, true);
    ASSERT_EQ(rig.Component().groups.GetCount(), 1u);
    EXPECT_EQ(rig.engine->GetLastPlayed(), &rig.GroupAt(0));
}

TEST(ZirvEngine, ImportTakesLoadableFilesOnly)
{
    Testing::TempFolder folder;
    Rig rig;
    Strova::Array<wchar_t> error;
    // A file that is not there, and one no loader reads, change nothing.
    folder.Write("noise.wav", "not a wave file at all");
    // The two names fail for different reasons, one in finding the file and one in reading it, and
    // both must leave the slicer empty.
    for (const char* name : {"none.wav", "noise.wav"})
    {
        EXPECT_FALSE(rig.engine->OnImport(folder.Wide(name).GetView(), error)) << name;
        EXPECT_EQ(rig.Component().groups.GetCount(), 0u) << name;
        EXPECT_EQ(&rig.engine->GetSample(), Strova::Detail::NullInstance<DSP::Sample>::instance) << name;
    }
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    // Half a second at 44100 Hz is the 22050 frames checked below.
    ASSERT_EQ(Testing::RunProgram({"sox", "-n", "-r", "44100", "-b", "16", folder.Native("take one.wav"), "synth", "0.5",
                                   "sine", "441"})
                  .status,
              0);
    ASSERT_TRUE(rig.engine->OnImport(folder.Wide("take one.wav").GetView(), error));
    EXPECT_EQ(rig.engine->GetSample().GetFrameCount(), 22050u);
    // How many slices come out depends on the slice points found in the sound, so the test asks
    // for at least one.
    EXPECT_GE(rig.Component().groups.GetCount(), 1u);
    EXPECT_EQ(W(rig.engine->GetStandard().GetLabel()), L"take one");
}

TEST(ZirvEngine, TheContentAddressTakesASampleAndIgnoresTheNullOne)
{
    Rig rig;
    const Strova::Address content(Strova::Data::Detail::TypeIndexOf<DSP::Sample>(), Strova::Key("content"));
    rig.engine->OnStoreObject(content, Strova::Reference<Strova::Object>(Strova::Detail::NullInstance<DSP::Sample>::instance));
    EXPECT_EQ(rig.Component().groups.GetCount(), 0u);
    Strova::Reference<DSP::Sample, false> sample(MakeSample(800));
    // Storing a sample this way loads and slices it, so there may be more than one group. The
    // query below has to return the very same object, not a copy.
    rig.engine->OnStoreObject(content, Strova::Reference<Strova::Object>(sample.Get()));
    EXPECT_EQ(&rig.engine->GetSample(), sample.Get());
    EXPECT_GE(rig.Component().groups.GetCount(), 1u);
    Strova::Object* found = nullptr;
    rig.engine->OnQueryObject(content, found);
    EXPECT_EQ(found, sample.Get());
}

TEST(ZirvEngine, ADecodedStateKeepsOneZoneAndASampleZoneInIt)
{
    Rig rig;
    rig.Load(1000, {0, 500});
    Strova::Reference<DSP::Sample, false> extra(MakeSample(10));
    // The new zone joins the component's list by itself, as the count of two shows, so the
    // component now has one zone too many.
    new (Heap()) Sampler::Zone(rig.Component(), *extra);
    EXPECT_EQ(rig.Component().zones.GetCount(), 2u);

    // A stored value makes the engine purge.
    rig.engine->SetRootKey(50);
    EXPECT_EQ(rig.Component().zones.GetCount(), 1u);
    EXPECT_EQ(&rig.engine->GetSampleRef(), rig.Component().zones.GetFirst());

    // A state read back: one zone, the loop's.
    Strova::Array<u8> bytes;
    // The encoder fills bytes and the decoder below reads a view of them, so bytes has to outlive
    // both.
    Strova::Data::Encoder encoder(bytes);
    rig.engine->Encode(encoder);
    // A second rig starts empty, so the loop and both slices found in it can only come from the
    // decoded state.
    Rig other;
    Strova::Data::Decoder decoder(bytes.GetView());
    ASSERT_TRUE(other.engine->Decode(decoder));
    EXPECT_EQ(other.Component().zones.GetCount(), 1u);
    EXPECT_EQ(&other.engine->GetSampleRef(), other.Component().zones.GetFirst());
    EXPECT_EQ(other.engine->GetRootKey(), 50);
    EXPECT_EQ(other.engine->GetSlices().slices.GetSize(), 2u);

    // A reset re-selects the sample zone as well.
    other.engine->Reset();
    ASSERT_EQ(other.Component().zones.GetCount(), 1u);
    EXPECT_EQ(&other.engine->GetSampleRef(), other.Component().zones.GetFirst());
    EXPECT_EQ(other.engine->GetRootKey(), 36);
}
} // namespace ZirvTest

namespace ZirvTest
{
TEST(ZirvEngine, AfterAnOlderStateTheBeatsComeFromItsSettingsOrTheTempoOnce)
{
    Rig rig;
    rig.Load(44100); // 120 bpm: 2 beats
    // Half of the one-second sample is left. At 120 bpm that makes 1 beat, so the beats must come
    // from the trim and not from the whole sample.
    rig.engine->GetSampleRef().SetTrim(0, 22050);
    Zirv::EngineImpl::Importer::Attach(rig.Impl());
    rig.engine->SetRootKey(40); // the first notification
    EXPECT_NEAR(rig.engine->GetNumBeats(), 1.0, 1e-6);
    // The listener lets go of itself after the first change. It would otherwise overwrite beats
    // set later.
    EXPECT_TRUE(rig.Impl().importListener.IsNull());

    // Older settings carry the beats in bytes 9 to 12.
    Strova::u8 settings[14] = {};
    const float beats = 8.0f;
    // Copied with memcpy because offset 9 isn't aligned for a float.
    std::memcpy(settings + 9, &beats, 4);
    Zirv::StoreProperty(rig.engine->GetPropertySet().GetSet(), Zirv::Property::kSliceData, settings, 14);
    // The first listener has fired and gone, so another is needed to read these settings.
    Zirv::EngineImpl::Importer::Attach(rig.Impl());
    rig.engine->SetRootKey(41);
    EXPECT_DOUBLE_EQ(rig.engine->GetNumBeats(), 8.0);
    rig.engine->SetNumBeats(3.0);
    // A further change with the settings still stored: a listener still in place would bring the 8
    // beats back here.
    rig.engine->SetRootKey(42);
    EXPECT_DOUBLE_EQ(rig.engine->GetNumBeats(), 3.0) << "it fires once";
}
} // namespace ZirvTest

namespace ZirvTest
{
TEST(ZirvEngine, OnlyTheStandaloneProgramWithoutTheFullProductGivesASlicerItsTransport)
{
    const Strova::Address transport(Strova::RunTimeTypeIndex<Tessaline::Engine::Transport>::value, Strova::Key(""));
    for (bool full : {true, false})
    {
        // Installed before the rig is built and put back after it has gone, hence the inner
        // braces. The services are global, so later tests would otherwise run with these. The
        // check inside is an EXPECT, which doesn't return before they are restored.
        const Zirv::ProductServices old = Zirv::InstallProductServices(Zirv::ProductServices{full});
        {
            Rig rig;
            Strova::Object* found = nullptr;
            rig.engine->OnQueryObject(transport, found);
            EXPECT_EQ(found != nullptr, !full) << full;
        }
        Zirv::InstallProductServices(old);
    }
}
} // namespace ZirvTest

namespace ZirvTest
{
TEST(ZirvEngine, RelocationKeepsASampleZone)
{
    Testing::TempFolder folder;
    Rig rig;
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    // Both files must exist, as the zone is loaded again from b.wav after the move.
    for (const char* name : {"a.wav", "b.wav"})
        ASSERT_EQ(Testing::RunProgram({"sox", "-n", "-r", "44100", "-b", "16", folder.Native(name), "synth", "0.1", "sine", "441"})
                      .status,
                  0);
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(rig.engine->OnImport(folder.Wide("a.wav").GetView(), error));

    // Moved: the zone is re-made on the new path and stays the sample zone.
    Zove::Module::Relocation moves;
    // Each entry leads from an old path to a new one. An empty new path, as in the second map
    // below, means that the file is gone.
    moves.Insert(folder.Wide("a.wav"), folder.Wide("b.wav"));
    rig.engine->OnRelocateResources(moves);
    ASSERT_EQ(rig.Component().zones.GetCount(), 1u);
    EXPECT_EQ(&rig.engine->GetSampleRef(), rig.Component().zones.GetFirst());
    EXPECT_EQ(W(rig.engine->GetSample().GetName()), W(folder.Wide("b.wav")));

    // Removed: a zone on the null sample takes its place.
    Zove::Module::Relocation removal;
    removal.Insert(folder.Wide("b.wav"), Strova::Array<wchar_t>());
    rig.engine->OnRelocateResources(removal);
    ASSERT_EQ(rig.Component().zones.GetCount(), 1u);
    EXPECT_EQ(&rig.engine->GetSample(), Strova::Detail::NullInstance<DSP::Sample>::instance);
    EXPECT_EQ(rig.Impl().tailDefault, 1u);
}
// The factory makes a slicer and opens its class's init preset through the network's files,
// as the program does, whose files end with the embedded items: it opens without a notice and
// leaves a slicer as a new one is, waiting for a loop.
TEST(ZirvEngine, ANewSlicerOpensItsInitPresetFromTheEmbeddedItems)
{
    Rig rig;
    {
        // The lock is needed to attach the locator and is given up at the brace, before the preset
        // is opened through the same files.
        Strova::File::FileSystem::Lock lock(*rig.files);
        Strova::File::CreateResourceLocator()->Attach(lock, false);
    }
    // The lookup by name has to give the preset object itself, so the file opened below is the
    // embedded one.
    EXPECT_EQ(Strova::Resources::Item::Retrieve(Strova::Key("Zirv-125-01.zi")), &Zirv::kInitPreset);
    Strova::Reference<Engine, false> fresh(&Engine::Create(*rig.network));
    fresh->Initalise(Tessaline::Engine::GetInitPreset(*fresh));
    // The network queues a message when something goes wrong, so an empty one means the preset
    // opened quietly. The last error is printed if it didn't.
    EXPECT_EQ(W(rig.network->GetNextMessage()), L"") << W(rig.network->lastError);
    EXPECT_TRUE(fresh->IsInitialised());
    EXPECT_EQ(W(fresh->GetFileName()), L"Zirv-125-01.zi");
    // Paired with the Detach at the end, which has to come before the engine and the network are
    // released.
    fresh->Attach(rig.network->GetRoot().GetOwnAccess());
    EXPECT_EQ(fresh->GetComponent().zones.GetCount(), 1u);
    EXPECT_EQ(fresh->GetComponent().groups.GetCount(), 0u);
    EXPECT_EQ(&fresh->GetSample(), Strova::Detail::NullInstance<DSP::Sample>::instance);
    EXPECT_EQ(fresh->GetRootKey(), 36);
    // Everything else as a slicer reset to its defaults holds it.
    Strova::Array<u8> opened, defaults;
    Strova::Data::Encoder a(opened), b(defaults);
    // Both the returned versions and the bytes must match. The rig's own engine has not been
    // changed by this test, so it supplies the defaults.
    EXPECT_EQ(fresh->OnEncodeChunk(a), rig.engine->OnEncodeChunk(b));
    EXPECT_TRUE(opened == defaults) << "the defaults moved: save a reset slicer (Module::Save) over zirv/resources/Zirv-125-01.zi";
    Strova::Reference<DSP::Sample, false> sample(MakeSample(1000, 2, 120.0f, L"/loops/Beat.wav"));
    // The opened preset must not get in the way of a first loop: it gives one slice, as in a
    // slicer that never opened a file.
    fresh->SetSample(*sample, false);
    EXPECT_EQ(fresh->GetSlices().slices.GetSize(), 1u);
    fresh->Detach(rig.network->GetRoot().GetOwnAccess());
}

} // namespace ZirvTest
