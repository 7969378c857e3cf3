// Dive parser (libdivecomputer 0.9 API subset). Sample times are in milliseconds and sample
// values are passed by pointer, as in 0.9.
#ifndef DC_PARSER_H
#define DC_PARSER_H

#include <stddef.h>

#include "datetime.h"
#include "device.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dc_parser_t dc_parser_t;

// The field asked for decides what dc_parser_get_field writes through its void pointer: an
// unsigned int for the dive time and the mix count, a double for the depths, a dc_gasmix_t for a
// mix and a dc_field_string_t for a text. A variable of the wrong type would be overwritten with
// no warning from the compiler.
typedef enum dc_field_type_t {
  DC_FIELD_DIVETIME,
  DC_FIELD_MAXDEPTH,
  DC_FIELD_AVGDEPTH,
  DC_FIELD_GASMIX_COUNT,
  DC_FIELD_GASMIX,
  DC_FIELD_STRING
} dc_field_type_t;

// DC_FIELD_STRING's value: a named text the dive carries (serial, firmware, model…).
typedef struct dc_field_string_t {
  const char* desc;
  const char* value;
} dc_field_string_t;

// Event samples (DC_SAMPLE_EVENT), numbered as in the full library.
typedef enum parser_sample_event_t {
  SAMPLE_EVENT_NONE = 0,
  SAMPLE_EVENT_SAFETYSTOP = 10,
  SAMPLE_EVENT_DEEPSTOP = 14
} parser_sample_event_t;
// Flags for an event that lasts: one sample opens it and a later one closes it.
#define SAMPLE_FLAGS_BEGIN (1 << 0)
#define SAMPLE_FLAGS_END (1 << 1)

typedef enum dc_sample_type_t {
  DC_SAMPLE_TIME,
  DC_SAMPLE_DEPTH,
  DC_SAMPLE_PRESSURE,
  DC_SAMPLE_TEMPERATURE,
  DC_SAMPLE_EVENT,
  DC_SAMPLE_RBT,
  DC_SAMPLE_HEARTBEAT,
  DC_SAMPLE_BEARING,
  DC_SAMPLE_VENDOR,
  DC_SAMPLE_SETPOINT,
  DC_SAMPLE_PPO2,
  DC_SAMPLE_CNS,
  DC_SAMPLE_DECO,
  DC_SAMPLE_GASMIX
} dc_sample_type_t;

// These are the values found in the type member of a deco sample.
typedef enum dc_deco_type_t {
  DC_DECO_NDL,
  DC_DECO_SAFETYSTOP,
  DC_DECO_DECOSTOP,
  DC_DECO_DEEPSTOP
} dc_deco_type_t;

typedef enum dc_usage_t { DC_USAGE_NONE, DC_USAGE_OXYGEN, DC_USAGE_DILUENT } dc_usage_t;

// Shares are fractions of one, not percentages: air is about 0.21 oxygen and 0.79 nitrogen.
typedef struct dc_gasmix_t {
  double helium;
  double oxygen;
  double nitrogen;
  dc_usage_t usage;
} dc_gasmix_t;

// The dc_sample_type_t passed beside the value tells which member is set; reading another one
// reinterprets unrelated bytes.
typedef union dc_sample_value_t {
  unsigned int time;  // milliseconds
  double depth;
  struct {
    unsigned int tank;
    double value;
  } pressure;
  double temperature;
  struct {
    unsigned int type;
    unsigned int time;
    // SAMPLE_FLAGS_BEGIN or SAMPLE_FLAGS_END, for events that have a start and an end.
    unsigned int flags;
    unsigned int value;
  } event;
  unsigned int rbt;
  unsigned int heartbeat;
  unsigned int bearing;
  struct {
    unsigned int type;
    unsigned int size;
    // Untyped bytes whose length is size; type says how to read them.
    const void* data;
  } vendor;
  double setpoint;
  struct {
    unsigned int sensor;
    double value;
  } ppo2;
  double cns;
  // For DC_DECO_NDL, time is the no-stop time left; for a stop, depth and time describe that stop.
  struct {
    unsigned int type;
    unsigned int time;  // seconds
    double depth;
    unsigned int tts;
  } deco;
  // Index of the mix breathed from here on, matching the index used to fetch a DC_FIELD_GASMIX.
  unsigned int gasmix;
} dc_sample_value_t;

// Called once per value, not once per moment: a DC_SAMPLE_TIME opens a moment, and the values
// after it belong to that time until the next one.
typedef void (*dc_sample_callback_t)(dc_sample_type_t type, const dc_sample_value_t* value,
                                     void* userdata);

dc_status_t dc_parser_new(dc_parser_t** parser, dc_device_t* device, const unsigned char data[],
                          size_t size);
dc_status_t dc_parser_get_datetime(dc_parser_t* parser, dc_datetime_t* datetime);
// For mixes and texts, flags is the zero-based index of the item wanted; ask for
// DC_FIELD_GASMIX_COUNT first to know how many mixes there are.
dc_status_t dc_parser_get_field(dc_parser_t* parser, dc_field_type_t type, unsigned int flags,
                                void* value);
dc_status_t dc_parser_samples_foreach(dc_parser_t* parser, dc_sample_callback_t callback,
                                      void* userdata);
dc_status_t dc_parser_destroy(dc_parser_t* parser);

#ifdef __cplusplus
}
#endif
#endif
