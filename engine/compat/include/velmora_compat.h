// Extensions of this project's compat layer, absent from the real library: which families
// this layer has a driver for.
#ifndef VELMORA_COMPAT_H
#define VELMORA_COMPAT_H

#include <libdivecomputer/common.h>

bool velmora_compat_family_supported(dc_family_t family);

#endif
