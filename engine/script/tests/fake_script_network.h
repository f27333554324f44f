#pragma once
#include "strova/vm/library/binders.h"
#include "zove/core_module.h"
#include "zove/script_events.h"

namespace Testing
{
// What the network's script names give a processor script, as far as the script module's
// tests need them: "Play(Zove::Access, Zove::ProcessData, Int32 key)" starts a note on the first
// event output of the block (held in the access record's keyboard state, as the real event
// natives record it) and "Frames(Zove::Access)" is the block's frame count. Header only; the
// user links zove and strova_vm.
struct FakeScriptNetwork
{
    static void Play(ZoveVM::AccessData* access, ZoveVM::ProcessData& data, Strova::s32 key)
    {
        if (key < 0 || key > 127) return;
        for (Strova::u32 i = 0; i < data.outputs->count; ++i)
        {
            Zove::Core::Stream* stream = data.outputs->streams[i];
            if (!stream->IsKindOf(Zove::EventStream::kObjectType)) continue;
            const Strova::u16 id = Zove::Detail::NewPacketID();
            static_cast<Zove::EventStream*>(stream)->Insert(
                Zove::ControlEvent(Zove::kEventNoteOn, 0, id, static_cast<Strova::u16>(key), 1.0f));
            access->keyboard->Hold(static_cast<Strova::u32>(key), id);
            return;
        }
    }
    static Strova::s32 Frames(ZoveVM::AccessData* access) { return static_cast<Strova::s32>(access->frames); }

    static void Bind(Strova::VM::TBindings& environment)
    {
        Strova::VM::Detail::BindFast<&Play>(*environment, "Play");
        Strova::VM::Detail::BindFast<&Frames>(*environment, "Frames");
    }
};
} // namespace Testing
