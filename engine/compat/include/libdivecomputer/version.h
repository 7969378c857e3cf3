// Library version (libdivecomputer 0.9 API subset).
#ifndef DC_VERSION_H
#define DC_VERSION_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dc_version_t {
  unsigned int major;
  unsigned int minor;
  unsigned int micro;
} dc_version_t;

// version may be NULL when only the text is wanted; the returned string is static and must not be
// freed.
const char* dc_version(dc_version_t* version);

#ifdef __cplusplus
}
#endif
#endif
