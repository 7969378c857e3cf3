/* Forced into every file of a real libdivecomputer tree built for WebAssembly: emscripten's
 * <sys/ioctl.h> defines the serial ioctls without the structures behind them, and the
 * library's serial code compiles only when it believes they are absent. */
#include <sys/ioctl.h>
#undef TIOCGSERIAL
#undef TIOCSSERIAL
