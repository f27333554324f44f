#pragma once
// The instrument the program's tests and benchmark play: an SFZ over a 2 s, 441 Hz sine
// (24 bits, 44.1 kHz) that sox writes, key centre 69, looped in whole cycles (441 Hz is 100
// frames a cycle: the loop holds 838), with a 50 ms release; opened in a new sampler engine and
// wired root event input -> engine -> root output 1, as importing it in the editor does.
#include "app/instance.h"
#include "engine/groups/factory_table.h"
#include "engine/utilities.h"
#include "strova/core/convert.h"
#include "zove/event_stream.h"
#include "zove/stream.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace SoundTest
{
// The sox command that writes the sample, to run without a shell.
inline std::vector<std::string> SineCommand(const std::string& sox, const std::string& wav)
{
    return {sox, "-n", "-r", "44100", "-b", "24", wav, "synth", "2", "sine", "441"};
}

// Writes a.sfz into the folder (made when missing) beside the a.wav that `writeSample` makes
// from the sox command; answers the .sfz's path, or empty when that failed.
template <class F> std::string WriteSineInstrument(const std::string& folder, F&& writeSample)
{
    std::filesystem::create_directories(folder);
    const std::string wav = folder + "/a.wav", sfz = folder + "/a.sfz";
    if (!writeSample(wav)) return {};
    std::ofstream(sfz) << "<group> ampeg_release=0.05\n"
                          "<region> sample=a.wav pitch_keycenter=69 loop_mode=loop_continuous "
                          "loop_start=4400 loop_end=88199\n";
    return sfz;
}

// Opens the file in a new sampler engine on the root; false when a pin to wire is missing.
inline bool AddInstrument(Tessaline::Instance& instance, const std::string& sfz)
{
    Tessaline::Engine::Root& root = instance.GetRoot();
    Strova::Reference<Tessaline::Engine::Module, false> engine(
        Tessaline::Engine::CreateModule(instance.GetNetwork(), Strova::Key("Orisca")));
    if (engine.IsNull()) return false;
    engine->Initalise(Strova::ToWString(Strova::ArrayViewOfType<const char>(sfz.c_str())).GetView());
    root.AddModule(*engine);
    const Strova::ObjectClass& events = Zove::EventStream::kObjectType;
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    const auto rootIn = Tessaline::Engine::CollectPins(root, true, events);
    const auto engineIn = Tessaline::Engine::CollectPins(*engine, true, events);
    const auto engineOut = Tessaline::Engine::CollectPins(*engine, false, stereo);
    const auto rootOut = Tessaline::Engine::CollectPins(root, false, stereo);
    if (rootIn.Empty() || engineIn.Empty() || engineOut.Empty() || rootOut.Empty()) return false;
    return root.AddDestination(*rootIn[0], *engineIn[0]) && root.AddDestination(*engineOut[0], *rootOut[0]);
}
} // namespace SoundTest
