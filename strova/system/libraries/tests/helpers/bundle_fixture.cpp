// The library that the bundle tests load from each layout.
extern "C" __attribute__((visibility("default"))) int TessalineFixtureAnswer(int x) { return x * 2 + 1; }
