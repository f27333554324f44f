// The recording OpenGL this program links in place of libGL.
#define TESTING_FAKE_GL_SYMBOLS
#include "testing/fake_gl.h"
