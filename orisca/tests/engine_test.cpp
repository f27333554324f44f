/*
 * Checks the engine's class record and defaults, and how its handlers turn note, pedal,
 * controller, panic and clock events into calls on the key map. Most tests use HandlerRig, which
 * replaces the engine's map and processor with its own and sends events straight to the dispatcher
 * on the test's thread. The maps' two callbacks append to one list, Calls(), and the tests compare
 * that list with the calls they expect, in order. The list is shared by all rigs and emptied when
 * a HandlerRig is made, so only one such rig may be in use at a time.
 */
#include "orisca/tests/support.h"
#include "quib/interface_slot.h"
#include "testing/allocation_guard.h"

#include <gtest/gtest.h>

namespace OriscaTest
{
namespace
{
// A key map that records the calls the engine's handlers make, with the processor given.
struct Call
{
    // '+' for a call to the map's noteOn and '-' for one to its noteOff. The type tells the
    // endings apart: 4 when a note-off or the raised pedal ends the note, 5 when a new strike of
    // the key or a panic does.
    char kind;
    u8 type;
    u16 note;
    u16 key;
    const SamplerV3::Processor* processor;
    const EngineImpl::Map* map;
    // Compares every field, the two pointers by address, so an expected call also fixes which map
    // and which processor were used.
    bool operator==(const Call&) const = default;
};
// The callbacks are plain function pointers and cannot carry a rig with them, so the record has to
// be reachable without one.
std::vector<Call>& Calls()
{
    static std::vector<Call> calls;
    return calls;
}
void RecordOn(SamplerV3::Processor& p, const EngineImpl::Map& m, const Zove::ControlEvent& e)
{
    Calls().push_back(Call{'+', e.type, e.noteId, e.number, &p, &m});
}
void RecordOff(SamplerV3::Processor& p, const EngineImpl::Map& m, const Zove::ControlEvent& e)
{
    Calls().push_back(Call{'-', e.type, e.noteId, e.number, &p, &m});
}

struct HandlerRig : Rig
{
    HandlerRig()
    {
        Calls().clear();
        // Room for 1024 calls is reserved up front, so recording does not allocate.
        // HandlersAllocateNothing depends on this: it records 256 calls under its allocation
        // guard.
        Calls().reserve(1024);
        Run();
        for (auto* map : {&first, &second})
        {
            map->noteOn = &RecordOn;
            map->noteOff = &RecordOff;
        }
        // The maps are members of the rig and not heap objects of their own, so they are marked as
        // such before the engine gets to see them.
        second.SetOnStack();
        first.SetOnStack();
        // A second processor on the same component, so that a test can change the current
        // processor while a note is held.
        other = new (Heap()) SamplerV3::ProcessorImpl(&Component());
        Use(first, Processor());
    }
    // The second processor is built on the rig's component, so it has to be released before the
    // base class takes the component down.
    ~HandlerRig() { other = nullptr; }
    // Changes the pair that new notes will use. Notes already held keep the map and processor they
    // were started with.
    void Use(EngineImpl::Map& map, SamplerV3::Processor& processor)
    {
        Impl().currentMap = &map;
        Impl().currentProcessor = &processor;
    }
    // The argument order differs from the event's own: key and id come first here and the time
    // last, so that most calls can leave the tail out. For a controller event, key is the
    // controller's number.
    void Event(u8 type, u16 key, u16 id = 0, float value = 1.0f, u16 time = 0)
    {
        Impl().DispatchRt(Zove::ControlEvent(type, time, id, key, value));
    }
    EngineImpl::Map first{Impl()}, second{Impl()};
    Strova::Reference<SamplerV3::ProcessorImpl, false> other;
};
} // namespace

TEST(OriscaEngine, ClassRecordAndConfiguration)
{
    Rig rig;
    const SamplerV3::Class& record = OriscaX::Engine::kClass;
    EXPECT_EQ(std::wstring(record.name.GetData(), record.name.GetSize()), L"Orisca");
    EXPECT_EQ(record.classID.value, 0xC8710206u);
    EXPECT_EQ(record.classVersion, 0x2004123u);
    EXPECT_EQ(record.chunkVersion, 0x3004000u);
    EXPECT_EQ(std::wstring(record.extension.GetData(), record.extension.GetSize()), L"oz");
    EXPECT_EQ(rig.engine->OnGetClassID().value, 0xC8710206u);
    // The 128 voices are kept in 32 blocks, which makes four voices to a block.
    EXPECT_EQ(record.config.maxPolyphony, 128u);
    EXPECT_EQ(rig.Component().voiceManager.blockCount, 32u);
    EXPECT_EQ(record.config.defaultPolyphony, 32u);
    EXPECT_EQ(std::wstring(record.config.groupLabel.GetData(), record.config.groupLabel.GetSize()), L"Group");
    EXPECT_TRUE(rig.engine->IsKindOf(SamplerV3::Engine::kObjectType));
    bool registered = false;
    for (const Tessaline::Engine::Class* c = Tessaline::Engine::Class::GetFirst(); c; c = c->next)
        registered = registered || c == &record;
    EXPECT_TRUE(registered) << "the record is in the class list from start-up";

    // The module's colour and the region exchange are there from the start.
    const Tessaline::ColourObject* colour = Tessaline::GetColour(*rig.engine);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetValue(), Strova::RAZ::Colour(1.0f, 0.5176471f, 0.1294118f, 1.0f));
    // The cast gives the address of the iSampler part of the implementation, which may differ from
    // the address of the object itself; the lookup must return exactly that one.
    EXPECT_EQ(Quib::FindInterface<Tessaline::Engine::iSampler>(*rig.engine), static_cast<Tessaline::Engine::iSampler*>(&rig.Impl()));

    // Groups keep the engine's data and a "Glide" parameter (default 0.25) after the main page.
    Group& g = rig.NewGroup();
    ASSERT_TRUE(g.groupData->IsKindOf(OriscaX::GroupData::kObjectType));
    const auto& storage = g.parameters->GetStorage();
    // Stops the test here if there are too few parameters, since the lines below read index 6
    // directly.
    ASSERT_GT(storage.GetCount(), 6u);
    EXPECT_EQ(storage.keys[6], Strova::Key("Glide"));
    EXPECT_FLOAT_EQ(storage.GetProperties(6).def.AsFloat(), 0.25f);
    EXPECT_EQ(storage.GetProperties(6).GetFlags(), 3u);

    // Glide 0.25 sends 0.25 x 0.25 x 1000 ms.
    const DSP::Integral32 glide(0.25f);
    rig.Impl().OnSetCustomParameters(g, &glide);
    EXPECT_FLOAT_EQ(static_cast<SamplerV3::GroupImpl&>(g).glideTimeV4[0], 62.5f);
}

TEST(OriscaEngine, AKeyStruckAgainEndsItsHeldNoteThroughItsMapFirst)
{
    HandlerRig rig;
    rig.Event(Zove::kEventNoteOn, 60, 7);
    rig.Event(Zove::kEventNoteOn, 60, 8);
    SamplerV3::Processor* p = &rig.Processor();
    // The ending carries the id of the old note, 7, and comes before the new note starts. The
    // keyboard counts two changes, one for each strike: the ending in between adds none.
    EXPECT_EQ(Calls(), (std::vector<Call>{{'+', 2, 7, 60, p, &rig.first}, {'-', 5, 7, 60, p, &rig.first},
                                          {'+', 2, 8, 60, p, &rig.first}}));
    EXPECT_TRUE(rig.Impl().GetKeyboardMt().IsHeld(60));
    EXPECT_EQ(rig.Impl().GetKeyboardMt().changes, 2u);
}

TEST(OriscaEngine, NotesHeldByThePedalEndAtPedalUpUnlessStillHeld)
{
    HandlerRig rig;
    SamplerV3::Processor* p = &rig.Processor();
    // Controller 64 is the sustain pedal, down at 1 and up at 0. Key 60 is released while it is
    // down and key 62 is not, so raising it may end only the first.
    rig.Event(Zove::kEventController, 64, 0, 1.0f);
    rig.Event(Zove::kEventNoteOn, 60, 1);
    rig.Event(Zove::kEventNoteOn, 62, 2);
    rig.Event(Zove::kEventNoteOff, 60, 1);
    EXPECT_EQ(Calls().size(), 2u) << "a note-off under the pedal keeps the note";
    // The keyboard shows the key as up at once, although the note goes on sounding until the pedal
    // is raised.
    EXPECT_FALSE(rig.Impl().GetKeyboardMt().IsHeld(60));
    rig.Event(Zove::kEventController, 64, 0, 0.0f, 9);
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Calls()[2], (Call{'-', 4, 1, 60, p, &rig.first}));
    rig.Event(Zove::kEventNoteOff, 62, 2);
    ASSERT_EQ(Calls().size(), 4u);
    EXPECT_EQ(Calls()[3], (Call{'-', 4, 2, 62, p, &rig.first}));
    // The keys kept by the pedal are bits in two words. Both must be clear, or a later pedal-up
    // would end notes that are already over.
    EXPECT_EQ(rig.Impl().sustained[0] | rig.Impl().sustained[1], 0u);
}

TEST(OriscaEngine, ANoteEndsThroughTheMapAndProcessorThatStartedIt)
{
    HandlerRig rig;
    SamplerV3::Processor& old = rig.Processor();
    const u32 held = old.GetRetainCount();
    rig.Event(Zove::kEventNoteOn, 60, 3);
    EXPECT_EQ(old.GetRetainCount(), held + 1) << "the key slot holds the processor";
    // Map and processor change while the note is held, as after a rebuild. Its note-off must still
    // go to the old pair, and only then may the key slot give up its hold on the old processor.
    rig.Use(rig.second, *rig.other);
    rig.Event(Zove::kEventNoteOff, 60, 3);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1], (Call{'-', 4, 3, 60, &old, &rig.first}));
    EXPECT_EQ(old.GetRetainCount(), held);
    // A new note goes to the current map.
    rig.Event(Zove::kEventNoteOn, 61, 4);
    EXPECT_EQ(Calls()[2], (Call{'+', 2, 4, 61, rig.other.Get(), &rig.second}));
}

TEST(OriscaEngine, ANoteOnOfValueZeroIsStillReleased)
{
    HandlerRig rig;
    // MIDI treats a note-on of velocity 0 as a note-off, but here it starts a note and takes the
    // key's slot like any other. The note-off that follows must therefore reach the map and empty
    // the slot.
    rig.Event(Zove::kEventNoteOn, 60, 5, 0.0f);
    rig.Event(Zove::kEventNoteOff, 60, 5);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].kind, '-');
    EXPECT_EQ(rig.Impl().slots[60].processor, nullptr);
}

TEST(OriscaEngine, PanicEndsHeldNotesAndThoseThePedalKeeps)
{
    for (bool pedal : {false, true})
    {
        HandlerRig rig;
        rig.Event(Zove::kEventNoteOn, 40, 1);
        // With the pedal, key 40 is released but kept sounding while key 100 is still held down,
        // so the panic has to end both kinds. Without it both are simply held.
        if (pedal) rig.Event(Zove::kEventController, 64, 0, 1.0f);
        rig.Event(Zove::kEventNoteOn, 100, 2);
        if (pedal) rig.Event(Zove::kEventNoteOff, 40, 1);
        rig.Event(SamplerV3::ComponentImpl::kPanic, 0, 0, 0.0f, 17);
        std::vector<Call> offs;
        for (const Call& c : Calls())
            if (c.kind == '-') offs.push_back(c);
        ASSERT_EQ(offs.size(), 2u) << pedal;
        // The notes are ended in order of their keys, lowest first.
        EXPECT_EQ(offs[0].key, 40u);
        EXPECT_EQ(offs[0].type, 5u);
        EXPECT_EQ(offs[1].key, 100u);
        EXPECT_EQ(rig.Impl().sustained[0] | rig.Impl().sustained[1], 0u);
        EXPECT_EQ(rig.Impl().GetKeyboardMt().held[0] | rig.Impl().GetKeyboardMt().held[1], 0u);
        EXPECT_EQ(rig.Impl().sustain, pedal ? 1u : 0u) << "the pedal itself stays down";
    }
}

TEST(OriscaEngine, ControllersReachTheProcessorByTheirGlobalIndex)
{
    HandlerRig rig;
    float* global = rig.Component().globalControllers;
    // Pairs of controller number and index. Each gets a value of its own, 0.25, 1.25 and 2.25, so
    // one written to the wrong index would show.
    const std::pair<u16, u32> mapped[] = {{0, 0}, {1, 1}, {128, 2}};
    for (const auto& [number, index] : mapped)
    {
        rig.Event(Zove::kEventController, number, 0, 0.25f + float(index));
        EXPECT_FLOAT_EQ(global[index], 0.25f + float(index)) << number;
    }
    for (u16 number : {2, 63, 65, 127})
        rig.Event(Zove::kEventController, number, 0, 0.9f);
    // The sum is still 0.25 + 1.25 + 2.25 = 3.75, so none of the unmapped controllers, each sent
    // with 0.9, has changed a global value.
    EXPECT_FLOAT_EQ(global[0] + global[1] + global[2], 0.75f + 3.0f);
    EXPECT_TRUE(Calls().empty());
}

TEST(OriscaEngine, EventsOutsideTheHandlerTableAreIgnored)
{
    HandlerRig rig;
    for (u8 type : {u8(0), u8(3), u8(7), u8(9), u8(10), u8(12), u8(200), u8(255)})
        rig.Event(type, 60, 1);
    // A bare event that claims to be a note-on but has no id, key or value. The dispatcher must
    // not go by the type alone, or it would read fields the event does not have.
    Zove::Event shortNote;
    shortNote.type = Zove::kEventNoteOn;
    rig.Impl().DispatchRt(shortNote);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(rig.Impl().GetKeyboardMt().changes, 0u);
}

TEST(OriscaEngine, HandlersAllocateNothing)
{
    HandlerRig rig;
    Testing::AllocationGuard guard;
    for (u16 k = 0; k < 128; ++k)
        rig.Event(Zove::kEventNoteOn, k, k);
    rig.Event(Zove::kEventController, 64, 0, 1.0f);
    for (u16 k = 0; k < 128; k += 2)
        rig.Event(Zove::kEventNoteOff, k, k);
    rig.Event(Zove::kEventController, 64, 0, 0.0f);
    rig.Event(Zove::kEventController, 1, 0, 0.5f);
    rig.Event(SamplerV3::ComponentImpl::kPanic, 0);
    EXPECT_EQ(guard.GetCount(), 0u);
    // 128 starts, then 64 endings when the pedal is raised, for the even keys released under it,
    // then 64 from the panic for the odd keys: 256. The controller event adds none.
    EXPECT_EQ(Calls().size(), 256u);
}

TEST(OriscaEngine, TheClockSetsTheSongPositionOfLaterSpans)
{
    Voices voices;
    Rig rig;
    rig.Run();
    Strova::Reference<Zove::EventStream, false> stream(new (Heap()) Zove::EventStream());
    stream->Insert(Zove::ClockEvent(10, 2.0f, 1234));
    SamplerV3::ProcessorImpl& p = rig.Processor();
    // The Run above has already moved the processor on, so its position is set back to 0 to let
    // the check at the end read the length of this block alone.
    p.renderPosition = 0;
    p.clientProcess(rig.Component(), p, *p.clientData, 64, *stream);
    EXPECT_EQ(rig.Impl().songPosition, 1234u);
    // The component takes over the song position from the clock event at frame 10, while the
    // processor goes on counting frames: 10 before the event and 54 after it make 64.
    EXPECT_EQ(rig.Component().renderPosition, 1234u);
    EXPECT_EQ(p.renderPosition, 64u) << "the spans add up to the block";
}
} // namespace OriscaTest
