/*
 * Backs the tests with a throwaway home folder and a scripted audio host. SetUp points the support
 * and desktop paths into that folder, so a library opened through OpenLibrary reads and writes its
 * settings there, and TearDown checks that the test has let the library go. The host's methods
 * read and change plain public members, which lets a test set up devices and ports first and look
 * at the outcome afterwards. In its two-element arrays, index 0 stands for inputs and index 1 for
 * outputs.
 */
#include "quib/tests/library_fixture.h"

#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"

namespace QuibTest
{
using namespace Strova;

namespace
{
Array<wchar_t> Wide(const std::string& text) { return ToWString(ArrayViewOfType<const char>(text.c_str())); }
} // namespace

void LibraryFixture::SetUp()
{
    AppFixture::SetUp();
    System::Detail::SetPath(System::kPathUserSupport, Wide(home.Native("support/")).GetView());
    System::Detail::SetPath(System::kPathDesktop, Wide(home.Native("desktop/")).GetView());
}

void LibraryFixture::TearDown()
{
    EXPECT_EQ(Quib::Library::Get(), nullptr) << "a test left the library alive";
    AppFixture::TearDown();
}

Reference<Quib::Library> LibraryFixture::OpenLibrary()
{
    return Quib::Library::Acquire(kProductID, Quib::kMorvaine, L"Tessaline", Key("Standard"));
}

TestInstance::TestInstance(System::Instance& host, bool hasEditor)
    : Quib::Instance(host, kProductID, Quib::kMorvaine, L"Tessaline", Key("Standard"), hasEditor)
{
}

void FakeHost::EnableMidiPort(bool output, u32 index, bool enable)
{
    if (index >= midi[output].GetSize()) return;
    Array<Array<wchar_t>>& open = openPorts[output];
    // Remove shifts the following names down, so i-- makes the loop look at the same slot again;
    // at slot 0 the unsigned index wraps and ++i brings it back to 0. Clearing first means a port
    // enabled twice is still listed once.
    for (u32 i = 0; i < open.GetSize(); ++i)
        if (open[i] == midi[output][index]) open.Remove(i--);
    if (enable) open.Push(midi[output][index]);
}

bool FakeHost::MidiPortEnabled(bool output, u32 index) const
{
    if (index >= midi[output].GetSize()) return false;
    for (const Array<wchar_t>& name : openPorts[output])
        if (name == midi[output][index]) return true;
    return false;
}

void FakeHost::SetAudioDevice(const Array<wchar_t>& name)
{
    device = name;
    // A new device starts with nothing enabled.
    enabled[0] = enabled[1] = 0;
}

FakeHost::Names FakeHost::GetAudioChannels(bool output) const
{
    Names names;
    for (u32 i = 0; i < channels[output]; ++i)
        names.Push(ToWString(i));
    return names;
}

void FakeHost::EnableAudioChannel(bool output, u32 index, bool enable)
{
    // Counted before the range check, so calls for channels the mask cannot hold count too.
    ++channelCalls;
    // The mask has 64 bits, and a shift by 64 or more would be undefined.
    if (index >= 64) return;
    enabled[output] = enable ? enabled[output] | (u64(1) << index) : enabled[output] & ~(u64(1) << index);
}

bool FakeHost::AudioChannelEnabled(bool output, u32 index) const
{
    return index < 64 && ((enabled[output] >> index) & 1);
}

void FakeHost::OnGetProperty2(Address address, void* value)
{
    // On any other address the caller's value stays as it was.
    if (hasControlPanel && value && address == ControlPanelAddress(kHasControlPanel)) *static_cast<bool*>(value) = true;
}

void FakeHost::OnSetProperty2(Address address, const void* value)
{
    if (hasControlPanel && value && address == ControlPanelAddress(kShowControlPanel) && *static_cast<const bool*>(value))
        ++controlPanelShown;
}
} // namespace QuibTest
