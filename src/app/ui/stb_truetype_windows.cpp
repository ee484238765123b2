// stb_truetype's functions for the font file check. Debian's libstb exports
// them on Linux; the toolkit built from source for Windows keeps its own copy
// static, so they are compiled here, once.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
