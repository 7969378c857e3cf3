// The download run: descriptor look-up, custom stream over the caller's transport, device,
// events, dives and their samples, each turned into record lines.
#include <libdivecomputer/context.h>
#include <libdivecomputer/custom.h>
#include <libdivecomputer/descriptor.h>
#include <libdivecomputer/device.h>
#include <libdivecomputer/iterator.h>
#include <libdivecomputer/parser.h>
#include <libdivecomputer/version.h>

#include <chrono>
#include <cstdio>

#include "engine.h"
#include "records.h"
#include "samples.h"
#include "stream.h"

namespace velmora {
namespace {

// The library's initial maximum, before a total is known; a percentage of it would mean nothing.
constexpr unsigned kUnknownMaximum = 0xFFFFFFFF;

// State shared by the library's callbacks, which receive it as userdata. It lives in RunEngine's
// frame and must outlast the device and the context.
struct Run {
  EngineOutput* output;
  dc_device_t* device = nullptr;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  bool progress_shown = false;
  unsigned last_percent = 0;
  unsigned dives = 0;
  unsigned errors = 0;
};

void OnLog(dc_context_t*, dc_loglevel_t level, const char* file, unsigned int line,
           const char* function, const char* message, void* userdata) {
  auto* run = static_cast<Run*>(userdata);
  static const char* const kNames[] = {"NONE", "ERROR", "WARNING", "INFO", "DEBUG", "ALL"};
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - run->started)
                           .count();
  char head[64];
  // Microseconds are split into seconds and a padded remainder: 1500000 prints as [1.500000].
  std::snprintf(head, sizeof head, "[%lld.%06lld] ", static_cast<long long>(elapsed / 1000000),
                static_cast<long long>(elapsed % 1000000));
  std::string text = std::string(head) + kNames[level <= DC_LOGLEVEL_ALL ? level : 0] + ": " +
                     (message ? message : "");
  if (level == DC_LOGLEVEL_ERROR || level == DC_LOGLEVEL_WARNING) {
    text += std::string(" [in ") + (file ? file : "?") + ":" + std::to_string(line) + " (" +
            (function ? function : "?") + ")]";
  }
  run->output->Diagnostic(text);
}

void OnEvent(dc_device_t*, dc_event_type_t event, const void* data, void* userdata) {
  auto* run = static_cast<Run*>(userdata);
  if (event == DC_EVENT_DEVINFO) {
    const auto* info = static_cast<const dc_event_devinfo_t*>(data);
    run->output->Record(DevinfoRecord(info->model, info->firmware, info->serial));
  } else if (event == DC_EVENT_PROGRESS) {
    const auto* progress = static_cast<const dc_event_progress_t*>(data);
    // A zero maximum must also leave here, before the division below.
    if (progress->maximum == kUnknownMaximum || progress->maximum == 0) return;
    const auto percent =
        static_cast<unsigned>(uint64_t{progress->current} * 100 / progress->maximum);
    // One record per change of whole percent: 10 and 19 of 1000 are both 1, so the second is
    // dropped. progress_shown lets a first value of 0 through, which last_percent alone would hold
    // back.
    if (run->progress_shown && percent == run->last_percent) return;
    run->progress_shown = true;
    run->last_percent = percent;
    run->output->Record(ProgressRecord(progress->current, progress->maximum));
  }
}

// Writes one dive's records. A failure before the start record leaves no trace of the dive here;
// one during the samples comes after the start record and some waypoints. In both cases the caller
// writes the error record, which then stands in place of the end record.
bool ParseDive(Run* run, const unsigned char* data, unsigned int size, DiveSummary& dive) {
  dc_parser_t* parser = nullptr;
  if (dc_parser_new(&parser, run->device, data, size) != DC_STATUS_SUCCESS) return false;
  dive.n = run->dives;
  // A missing time does not fail the dive. It is read before the required fields so that the error
  // record can still name the dive when they fail.
  dive.has_datetime = dc_parser_get_datetime(parser, &dive.datetime) == DC_STATUS_SUCCESS;
  // Dive time and maximum depth are required; the gas further down is optional, and just the first
  // mix is reported.
  dc_status_t rc = dc_parser_get_field(parser, DC_FIELD_DIVETIME, 0, &dive.divetime);
  if (rc == DC_STATUS_SUCCESS)
    rc = dc_parser_get_field(parser, DC_FIELD_MAXDEPTH, 0, &dive.maxdepth);
  unsigned gases = 0;
  if (rc == DC_STATUS_SUCCESS &&
      dc_parser_get_field(parser, DC_FIELD_GASMIX_COUNT, 0, &gases) == DC_STATUS_SUCCESS &&
      gases > 0) {
    dc_gasmix_t mix{};
    if (dc_parser_get_field(parser, DC_FIELD_GASMIX, 0, &mix) == DC_STATUS_SUCCESS) {
      dive.has_gas = true;
      dive.o2 = mix.oxygen;
      dive.he = mix.helium;
    }
  }
  if (rc != DC_STATUS_SUCCESS) {
    dc_parser_destroy(parser);
    return false;
  }
  run->output->Record(DiveStartRecord(dive));
  EngineOutput* output = run->output;
  SampleWriter writer([output](const std::string& line) { output->Record(line); });
  rc = dc_parser_samples_foreach(parser, SampleWriter::Callback, &writer);
  // Flushed before the result is checked, so this also happens when the samples broke off, and
  // before the end record so that no sample line follows it.
  writer.Flush();
  dc_parser_destroy(parser);
  if (rc != DC_STATUS_SUCCESS) return false;
  run->output->Record(DiveEndRecord());
  return true;
}

int OnDive(const unsigned char* data, unsigned int size, const unsigned char* fingerprint,
           unsigned int fsize, void* userdata) {
  auto* run = static_cast<Run*>(userdata);
  // The library delivers the newest dive first, so the first fingerprint is the one to pass in
  // next time. Counting before parsing numbers dives from 1 and includes those that fail.
  if (++run->dives == 1) run->output->Record(FingerprintRecord(ToHex(fingerprint, fsize)));
  DiveSummary dive;
  if (!ParseDive(run, data, size, dive)) {
    ++run->errors;
    run->output->Record(DiveErrorRecord(run->dives, dive.has_datetime, dive.datetime));
  }
  // Nonzero asks the library for the next dive; an unreadable dive does not stop the download.
  return 1;
}

dc_descriptor_t* FindDescriptor(dc_context_t* context, const EngineArgs& args) {
  dc_iterator_t* iterator = nullptr;
  if (dc_descriptor_iterator_new(&iterator, context) != DC_STATUS_SUCCESS) return nullptr;
  dc_descriptor_t* descriptor = nullptr;
  while (dc_iterator_next(iterator, &descriptor) == DC_STATUS_SUCCESS) {
    // Both names must match exactly, including case. The match leaves the loop unfreed and belongs
    // to the caller.
    if (args.vendor == dc_descriptor_get_vendor(descriptor) &&
        args.product == dc_descriptor_get_product(descriptor)) {
      break;
    }
    dc_descriptor_free(descriptor);
    // Without this reset, a search that finds nothing would return the last freed descriptor.
    descriptor = nullptr;
  }
  dc_iterator_free(iterator);
  return descriptor;
}

}  // namespace

int RunEngine(const EngineArgs& args, EngineTransport& transport, EngineOutput& output) {
  output.Diagnostic("velmora engine: libdivecomputer " + std::string(dc_version(nullptr)) +
                    ", target " + args.vendor + " " + args.product);
  Run run;
  run.output = &output;
  dc_context_t* context = nullptr;
  // Nothing else exists yet, so this early return skips the clean-up at the end.
  if (dc_context_new(&context) != DC_STATUS_SUCCESS) return 1;
  dc_context_set_loglevel(context, DC_LOGLEVEL_WARNING);
  dc_context_set_logfunc(context, OnLog, &run);

  int result = 1;
  dc_descriptor_t* descriptor = FindDescriptor(context, args);
  dc_iostream_t* iostream = nullptr;
  // The stream's callbacks work on this object, so it must stay in scope until the iostream is
  // closed.
  TransportStream stream{&transport, {}};
  const dc_custom_cbs_t callbacks = TransportCallbacks();
  dc_status_t rc = DC_STATUS_SUCCESS;
  // Each condition opens the next resource and is tried only when the ones before it succeeded;
  // the pointers not reached stay null for the clean-up.
  if (!descriptor) {
    output.Diagnostic("descriptor not found: " + args.vendor + " " + args.product);
  } else if (dc_custom_open(&iostream, context, DC_TRANSPORT_BLE, &callbacks, &stream) !=
             DC_STATUS_SUCCESS) {
    output.Diagnostic("custom_open failed");
  } else if ((rc = dc_device_open(&run.device, context, descriptor, iostream)) !=
             DC_STATUS_SUCCESS) {
    output.Diagnostic("device_open failed: " + std::to_string(static_cast<int>(rc)));
    // A build without the full library knows the family but cannot speak it:
    // say so plainly rather than leave a bare status number.
    if (rc == DC_STATUS_UNSUPPORTED) {
      output.Diagnostic(args.vendor + " " + args.product + ": not supported by this build");
    }
    // The caller tells the diver why nothing came: a family this build cannot
    // speak is not a computer that stayed silent.
    output.Record(EndRecord(rc, 0, 0));
    result = 0;
  } else {
    std::vector<uint8_t> fingerprint;
    if (!args.fingerprint.empty()) {
      // A fingerprint that cannot be read or set does not stop the run; the download goes on
      // without it.
      if (!FromHex(args.fingerprint, fingerprint)) {
        output.Diagnostic("malformed incoming fingerprint hex, ignoring: " + args.fingerprint);
      } else {
        rc = dc_device_set_fingerprint(run.device, fingerprint.data(),
                                       static_cast<unsigned>(fingerprint.size()));
        output.Diagnostic("set_fingerprint(" + ToHex(fingerprint.data(), fingerprint.size()) +
                          ", " + std::to_string(fingerprint.size()) +
                          " bytes) rc=" + std::to_string(static_cast<int>(rc)));
      }
    }
    // Registered before the download starts, since device information and progress are reported
    // while it runs.
    dc_device_set_events(run.device, DC_EVENT_PROGRESS | DC_EVENT_DEVINFO, OnEvent, &run);
    rc = dc_device_foreach(run.device, OnDive, &run);
    output.Diagnostic("foreach rc=" + std::to_string(static_cast<int>(rc)) +
                      " dives=" + std::to_string(run.dives));
    // DONE is an ordinary finish and is reported as "ok". Dives that failed to parse show up in
    // the error count, not in the status.
    output.Record(EndRecord(rc == DC_STATUS_DONE ? DC_STATUS_SUCCESS : rc, run.dives, run.errors));
    dc_device_close(run.device);
    // Zero even when the download failed: the end record carries the status, and 1 means that no
    // end record was written.
    result = 0;
  }
  // The device is already closed at this point; it uses the iostream, so the stream must go after
  // it, and the context last.
  if (iostream) dc_iostream_close(iostream);
  if (descriptor) dc_descriptor_free(descriptor);
  dc_context_free(context);
  return result;
}

}  // namespace velmora
