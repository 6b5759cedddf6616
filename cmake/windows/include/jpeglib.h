// JUCE includes jpeglib.h inside a namespace of its own and refers to `boolean` there. With
// the Windows headers read first, libjpeg leaves `boolean` to rpcndr.h (unsigned char), so
// declare the same type in the including scope before the real header.
typedef unsigned char boolean;
#define HAVE_BOOLEAN
#include_next <jpeglib.h>
