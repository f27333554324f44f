# The device host's stand-ins: audio devices and MIDI ports.
target_link_libraries(strova_system PUBLIC platform_audio platform_midi)
# The channel conversion kernels against a scalar loop and memcpy.
tessaline_bench(strova_system WHOLE strova_core)
# MIDI bytes through the read procedure into a block.
tessaline_fuzz(strova_system WHOLE strova_core)
