// drenn_render: analyses raw 32-bit float audio and plays it back through the spectral player
// at 44.1 kHz in 512-sample blocks until the player reports its end.
//   drenn_render [-r rate] [-c channels] [-q quality] [-f frequency] [-s speed] [-d desmear] in.f32 out.f32
#include "drenn/fft_player.h"
#include "drenn/start_drenn.h"
#include "strova/system/base/thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Returns 2 so that a caller can tell a bad command line from a failed run, which exits with 1.
int Usage()
{
    std::fprintf(stderr, "usage: drenn_render [-r rate] [-c channels] [-q quality] [-f frequency] [-s speed] "
                         "[-d desmear] in.f32 out.f32\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    float rate = 44100.0f, frequency = 1.0f;
    double speed = 1.0;
    int channels = 1, quality = 0, desmear = 1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        // A flag is a dash and one character with another argument after it. The next argument is
        // taken whatever it looks like, so negative numbers work; a flag that comes last counts as
        // a file name and ends in the usage text when two files are already given.
        if (flag.size() == 2 && flag[0] == '-' && i + 1 < argc)
        {
            const char* value = argv[++i];
            switch (flag[1])
            {
            case 'r': rate = std::strtof(value, nullptr); break;
            // Text that is not a number gives 0, which the check on the channel count below turns
            // into the usage text.
            case 'c': channels = std::atoi(value); break;
            case 'q': quality = std::atoi(value); break;
            case 'f': frequency = std::strtof(value, nullptr); break;
            case 's': speed = std::strtod(value, nullptr); break;
            case 'd': desmear = std::atoi(value); break;
            default: return Usage();
            }
        }
        else
            files.push_back(argv[i]);
    }
    if (files.size() != 2 || (channels != 1 && channels != 2)) return Usage();

    std::FILE* in = std::fopen(files[0], "rb");
    if (!in)
    {
        std::perror(files[0]);
        return 1;
    }
    std::vector<float> interleaved;
    float buffer[4096];
    // fread counts whole floats, so one to three odd bytes at the end of the file are dropped.
    for (std::size_t got; (got = std::fread(buffer, sizeof(float), 4096, in)) > 0;)
        interleaved.insert(interleaved.end(), buffer, buffer + got);
    std::fclose(in);

    // Channels with the zero frames around them that a loaded sample has.
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    const std::size_t pad = Drenn::FftAnalysis::kPadding;
    std::vector<float> data[2];
    for (int c = 0; c < channels; ++c)
    {
        data[c].assign(frames + 2 * pad, 0.0f);
        for (std::size_t i = 0; i < frames; ++i)
            data[c][pad + i] = interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    }

    // The library has to be started before the first analysis or player is created.
    Tessaline::Engine::StartDrenn();
    Drenn::Sample sample;
    // The pointers skip the padding, so frame 0 is the first real sample and kPadding zero frames
    // can be read on either side. For mono, channels - 1 is 0 and both pointers lead to the same
    // data.
    sample.channels[0] = data[0].data() + pad;
    sample.channels[1] = data[channels - 1].data() + pad;
    sample.stereo = channels == 2;
    sample.frames = static_cast<Strova::u32>(frames);
    sample.sampleRate = rate;
    Drenn::Properties properties;
    properties.Insert(Drenn::kLoop.key, DSP::Integral32(0));
    properties.Insert(Drenn::kEnhance.key, DSP::Integral32(desmear));
    Strova::Reference<Drenn::Analysis> analysis(Drenn::Analysis::Create(sample, properties));
    // Create gives another type of analysis when the input is too short, so the type is tested
    // before anything is played.
    if (!analysis->Is<Drenn::FftAnalysis>())
    {
        std::fprintf(stderr, "drenn_render: %s is too short to analyse\n", files[0]);
        return 1;
    }
    while (!analysis->GetProgress().IsDone())
        Strova::System::SuspendThread(5);

    Strova::Reference<Drenn::Player> player(Drenn::Player::Create({}));
    const float outputRate = 44100.0f;
    // Values go in by address with a type tag, so each variable must have the type its tag names:
    // speed is a double, the other rates are floats.
    player->SetParameter(Strova::Key("SampleRate"), Drenn::kFloat32, &outputRate);
    player->SetParameter(Strova::Key("Quality"), Drenn::kInt32, &quality);
    player->SetSample(*analysis, 0.0, static_cast<double>(frames));
    player->SetParameter(Strova::Key("Frequency"), Drenn::kFloat32, &frequency);
    player->SetParameter(Strova::Key("Speed"), Drenn::kFloat64, &speed);
    Drenn::Player::Bindings bindings;
    player->Bind(bindings);
    bindings.SetPosition(*player, 0.0);

    // Opened this late because "wb" empties the file: a missing or too short input leaves an
    // earlier output as it was.
    std::FILE* out = std::fopen(files[1], "wb");
    if (!out)
    {
        std::perror(files[1]);
        return 1;
    }
    constexpr Strova::u32 kBlock = 512;
    float left[kBlock], right[kBlock], frame[2 * kBlock];
    // The block for which the player reports its end is still written whole, so the output holds
    // at least one block and its length is a multiple of 512 frames.
    for (bool sounding = true; sounding;)
    {
        if (channels == 2)
        {
            sounding = bindings.RenderStereo(*player, kBlock, left, right);
            for (Strova::u32 i = 0; i < kBlock; ++i)
            {
                frame[2 * i] = left[i];
                frame[2 * i + 1] = right[i];
            }
        }
        else
        {
            // One channel needs no interleaving, so it is rendered straight into the first half of
            // frame.
            sounding = bindings.RenderMono(*player, kBlock, frame);
        }
        const std::size_t count = kBlock * static_cast<std::size_t>(channels);
        if (std::fwrite(frame, sizeof(float), count, out) != count)
        {
            std::perror(files[1]);
            return 1;
        }
    }
    // fclose writes out what stdio still holds, so a full disk may show up only here.
    if (std::fclose(out) != 0)
    {
        std::perror(files[1]);
        return 1;
    }
    return 0;
}
