#pragma once
#include "engine/assignment_manager.h"
#include "engine/processing_load.h"
#include "strova/system/osx/audio_plugin.h"
#include "zove/ext_in.h"
#include "zove/ext_out.h"
#include "zove/network.h"

namespace Tessaline::Engine
{
// The network's external modules and the assignments that the host's blocks enter through.
struct HostPorts
{
    Zove::Network& network;
    Zove::ExtIn& in;
    Zove::ExtOut& out;
    AssignmentManager& assignments;
    // Where the block's load goes; none, nothing is measured.
    ProcessingLoad* load;
};

// The host's entry into the network, once per block on the audio thread: hands the host's
// events and channel buffers to the external input and output modules (left alone while the
// network's channel tables are being resized), applies the host's parameter and controller
// events through the assignments, runs the network and sends the controller feedback, then
// stores the time that took, in milliseconds times the block's frames, in the load record.
void ProcessHostBlock(const HostPorts& ports, Strova::u32 frames, const Strova::System::AudioPlugin::EventBuffer& input,
                      Strova::System::AudioPlugin::EventBuffer& output, const float** inputs, float** outputs);
} // namespace Tessaline::Engine
